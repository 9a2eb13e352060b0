"""What CTest says of a test that runs several GoogleTest suites at once
(cmake/suite_tests.cmake), on the probe's folder of the build tree
(grouping_probe_test.cpp, two suites to a test, its cases passing, skipping
and failing as VOK_GROUPING_PROBE asks).

Outside CI a group with a skipped case reads "Skipped", even beside passing
cases, never "Passed"; a skip beside a failure, or a suite whose set-up
failed, reads "Failed"; disabled cases do not run. In a CI run (CI=true) a
skip fails its group.

    suite_grouping_test.py PROBE_BUILD_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

GROUPS = ['GroupedPasses.*:GroupedAlsoPasses.*', 'GroupedPassesBesideASkip.*:GroupedSkips.*',
          'GroupedSkipsBesideAFailure.*:GroupedFails.*', 'GroupedSkipsAlone.*:GroupedSkipsToo.*',
          'GroupedSetUpFails.*:GroupedPassesAfterAFailedSetUp.*']
OUTSIDE_CI = ['passed', 'skipped', 'failed', 'skipped', 'failed']
IN_CI = ['passed', 'failed', 'failed', 'failed', 'failed']


def outcomes(folder, ci):
    """Each group's outcome by CTest's JUnit report, with the probe on."""
    env = {k: v for k, v in os.environ.items() if k != 'CI'}
    env['VOK_GROUPING_PROBE'] = '1'
    if ci:
        env['CI'] = 'true'
    with tempfile.TemporaryDirectory() as scratch:
        report = os.path.join(scratch, 'junit.xml')
        done = subprocess.run(['ctest', '--test-dir', folder, '--output-junit', report], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        if not os.path.exists(report):
            sys.exit('ctest wrote no report (%d):\n%s' % (done.returncode, done.stdout.decode(errors='replace')))
        # CTest's words in its report for "Passed", "Skipped" and "Failed".
        words = {'run': 'passed', 'notrun': 'skipped', 'fail': 'failed'}
        got = {case.get('name'): words.get(case.get('status'), case.get('status'))
               for case in ElementTree.parse(report).getroot().iter('testcase')}
        return got, done.stdout.decode(errors='replace')


def main():
    folder = sys.argv[1]
    problems = []
    for ci, want in ((False, OUTSIDE_CI), (True, IN_CI)):
        got, log = outcomes(folder, ci)
        if sorted(got) != sorted(GROUPS):
            problems.append('CI=%s: groups %s, not %s\n%s' % (ci, sorted(got), sorted(GROUPS), log))
            continue
        for group, outcome in zip(GROUPS, want):
            if got[group] != outcome:
                problems.append('CI=%s: %s reads %s, not %s' % (ci, group, got[group], outcome))
        if problems:
            problems.append(log)
    if problems:
        sys.exit('\n'.join(problems))
    print('%d groups read as they should, outside CI and in it' % len(GROUPS))


main()
