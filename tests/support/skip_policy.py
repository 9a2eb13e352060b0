"""Whether a test written in Python may skip: the rule of skip_policy.h for
the scripts run as tests, so that a CI run never passes a test that did not
run for a fixable reason.

A test that may skip for a facility of the machine declares it in a line of
its own, `VOK_NEEDS = {"word": "when …"}`, where scripts/facilities.sh finds
it to say which tests a missing facility stops.
"""
import os
import subprocess

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ABSENT_FACILITIES_VARIABLE = "VOK_ABSENT_FACILITIES"
REFUSED_SKIP_HEADING = ("Skipped in a CI run (CI=true): only an absent fixture folder, or a facility "
                        ".ci/run said is missing, may skip")
FIXTURES, FACILITY, OTHER = "fixtures", "facility", "other"


def fixtures_root():
    """The folder of real evidence samples (VOK_FIXTURES_DIR in the environment wins)."""
    return os.environ.get("VOK_FIXTURES_DIR") or os.path.join(os.path.dirname(REPO), "shared", "fixtures")


def ci_run():
    return os.environ.get("CI") in ("true", "1")


def skip_fails(cause):
    """True when a skip of this cause must fail instead: in a CI run, every
    skip but one for an absent fixture folder (a file missing from a present
    folder is a broken checkout) and one for a facility .ci/run said is
    missing."""
    if not ci_run():
        return False
    if cause == FACILITY:
        return ABSENT_FACILITIES_VARIABLE not in os.environ
    if cause != FIXTURES:
        return True
    return os.path.isdir(fixtures_root())


def absent_facility(word, needs):
    """Why the machine lacks the facility `word` ("" when it has it), as .ci/run
    found it, else as scripts/facilities.sh finds it now. `needs` is the
    test's VOK_NEEDS: asking for a word it does not declare is a fault of the
    test, as is a word the probe does not know."""
    if word not in needs:
        raise KeyError("facility %s is not declared in the test's VOK_NEEDS" % word)
    if word not in ("namespace", "fuse", "loop", "other-user", "proc", "sys"):
        raise KeyError("no such facility: %s" % word)
    absent = os.environ.get(ABSENT_FACILITIES_VARIABLE)
    if absent is None:
        absent = subprocess.run(["bash", os.path.join(REPO, "scripts", "facilities.sh")], capture_output=True,
                                text=True).stdout
    for line in absent.splitlines():
        name, _, why = line.partition(":")
        if name in (word, "all"):
            return why.strip()
    return ""


def cannot_run(test, why, facilities=(), needs=None):
    """Skips `test`: for the first of `facilities` (declared in `needs`, the
    test's VOK_NEEDS) that the machine lacks, else for `why`; fails it
    instead where a CI run may not skip for that cause."""
    for word in facilities:
        absent = absent_facility(word, needs or {})
        if absent:
            if skip_fails(FACILITY):
                test.fail("%s\n  %s: %s" % (REFUSED_SKIP_HEADING, word, absent))
            test.skipTest(word + ": " + absent)
    if skip_fails(OTHER):
        test.fail("%s\n  %s" % (REFUSED_SKIP_HEADING, why))
    test.skipTest(why)
