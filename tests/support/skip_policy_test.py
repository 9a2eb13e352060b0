#!/usr/bin/env python3
"""The skip rule of the tests written in Python: the damage sweep with a
fixture taken from a present fixture folder fails in a CI run and skips
outside one; an absent folder may skip anywhere; a facility may skip in CI
only where .ci/run said it is missing; scripts/facilities.sh names the
Python tests that declare a facility."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import skip_policy  # noqa: E402

SWEEP = os.path.join(REPO, "tests", "vok_damage_sweep_test.py")


def sweep(env, volumes="winvol"):
    """The sweep over a volume made from a fixture; no vok runs before the
    volume is made, so any file stands for it."""
    clean = {k: v for k, v in os.environ.items() if k not in ("CI", "VOK_ABSENT_FACILITIES", "VOK_FIXTURES_DIR")}
    clean.update(env)
    return subprocess.run([sys.executable, SWEEP, sys.executable, "--volumes", volumes, "--roads", "image"],
                          capture_output=True, text=True, env=clean, timeout=120)


class SweepSkips(unittest.TestCase):
    def test_a_fixture_missing_from_a_present_folder(self):
        with tempfile.TemporaryDirectory() as present:
            os.mkdir(os.path.join(present, "images"))
            cases = (  # environment, status, what it says
                ({"CI": "true", "VOK_FIXTURES_DIR": present, "VOK_ABSENT_FACILITIES": ""}, 1,
                 skip_policy.REFUSED_SKIP_HEADING),
                ({"CI": "1", "VOK_FIXTURES_DIR": present}, 1, skip_policy.REFUSED_SKIP_HEADING),
                ({"VOK_FIXTURES_DIR": present}, 77, "SKIPPED winvol: "),
            )
            for env, status, said in cases:
                with self.subTest(env=env):
                    run = sweep(env)
                    self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                    self.assertIn(said, run.stdout)
                    self.assertIn("windows_volume.qcow2 is absent", run.stdout)

    def test_an_absent_fixture_folder_may_skip_in_ci(self):
        with tempfile.TemporaryDirectory() as parent:
            run = sweep({"CI": "true", "VOK_FIXTURES_DIR": os.path.join(parent, "fixtures")})
            self.assertEqual(run.returncode, 77, run.stdout + run.stderr)
            self.assertIn("SKIPPED winvol: ", run.stdout)
            self.assertNotIn(skip_policy.REFUSED_SKIP_HEADING, run.stdout)


class FacilityRule(unittest.TestCase):
    def setUp(self):
        self.saved = {k: os.environ.get(k) for k in ("CI", skip_policy.ABSENT_FACILITIES_VARIABLE)}

    def tearDown(self):
        for k, v in self.saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v

    def test_when_a_facility_may_skip(self):
        var = skip_policy.ABSENT_FACILITIES_VARIABLE
        needs = {"fuse": "always"}
        cases = (  # CI, VOK_ABSENT_FACILITIES (None: unset), skip refused, why fuse is absent
            ("true", None, True, None),
            ("true", "", False, ""),
            ("true", "loop: not root\n", False, ""),
            ("true", "fuse: no /dev/fuse\n", False, "no /dev/fuse"),
            ("true", "all: scripts/facilities.sh failed\n", False, "scripts/facilities.sh failed"),
            (None, "fuse: not root\n", False, "not root"),
        )
        for ci, absent, refused, why in cases:
            with self.subTest(ci=ci, absent=absent):
                os.environ.pop("CI", None)
                os.environ.pop(var, None)
                if ci is not None:
                    os.environ["CI"] = ci
                if absent is not None:
                    os.environ[var] = absent
                self.assertEqual(skip_policy.skip_fails(skip_policy.FACILITY), refused)
                if why is not None:
                    self.assertEqual(skip_policy.absent_facility("fuse", needs), why)

    def test_a_word_the_test_does_not_declare(self):
        with self.assertRaises(KeyError):
            skip_policy.absent_facility("loop", {"fuse": "always"})
        with self.assertRaises(KeyError):
            skip_policy.absent_facility("floppy", {"floppy": "always"})

    def test_a_test_that_cannot_run_skips_or_fails_for_its_cause(self):
        var = skip_policy.ABSENT_FACILITIES_VARIABLE
        needs = {"fuse": "always"}
        cases = (  # CI, VOK_ABSENT_FACILITIES, facilities, failed, what is said
            (None, "fuse: no /dev/fuse\n", ("fuse",), False, "fuse: no /dev/fuse"),
            (None, "", ("fuse",), False, "tool missing"),
            ("true", "fuse: no /dev/fuse\n", ("fuse",), False, "fuse: no /dev/fuse"),
            ("true", "", ("fuse",), True, skip_policy.REFUSED_SKIP_HEADING + "\n  tool missing"),
            ("true", "", (), True, skip_policy.REFUSED_SKIP_HEADING + "\n  tool missing"),
        )
        for ci, absent, facilities, failed, said in cases:
            with self.subTest(ci=ci, absent=absent, facilities=facilities):
                os.environ.pop("CI", None)
                os.environ[var] = absent
                if ci is not None:
                    os.environ["CI"] = ci
                probe = unittest.TestCase()
                expected = probe.failureException if failed else unittest.SkipTest
                with self.assertRaises(expected) as caught:
                    skip_policy.cannot_run(probe, "tool missing", facilities, needs)
                self.assertEqual(str(caught.exception), said)

    def test_facilities_script_names_the_python_tests(self):
        listed = subprocess.run(["bash", os.path.join(REPO, "scripts", "facilities.sh"), "--needed-by", "fuse"],
                                capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertIn("tests/vok_damage_sweep_test.py (when it sweeps winvol or vsstest, the volumes made from "
                      "fixtures)", listed)
        loop = subprocess.run(["bash", os.path.join(REPO, "scripts", "facilities.sh"), "--needed-by", "loop"],
                              capture_output=True, text=True, check=True).stdout
        self.assertNotIn("vok_damage_sweep_test.py", loop)


if __name__ == "__main__":
    unittest.main()
