#!/usr/bin/env python3
"""Compares the lister and the walker with sleuthkit over one whole NTFS volume
whose folders, names and streams are spread over records (the big volume of
scripts/make_vok_big_folder_images.sh --big, or any other). Too slow for CI on
a large volume (an icat per file): run by hand, its result reported.

usage: check_spread_volume.py BUILD IMAGE

BUILD holds lister_driver and walker_driver. Checks, each printed with its
counts or its differences:
  lister   tests/lister/check_full_listing.py: every allocated path of
           fls -r -p is a row with its record number and the other way round
           (so every folder's entries and names are fls's), every form of the
           listing of the whole volume exits 0 and says nothing;
  paths    the walker's path-only lines of records in use are fls's
           allocated files, each once (beyond them only short names), and a
           path-only scan exits 0 and says nothing;
  rows     tests/walker/check_walker_rows.py rows, digests, csv_forms and
           other_forms (istat's sizes, times and runs of records over the
           volume);
  digests  the walker's "-hashfile md5" digest of every allocated file's
           unnamed stream is md5 of icat's bytes, and the scan says nothing.
Exit 0 when all hold.
"""
import hashlib
import os
import re
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build, image = sys.argv[1], sys.argv[2]
lister = os.path.join(build, 'lister_driver')
walker = os.path.join(build, 'walker_driver')
env = {'TZ': 'UTC', 'PATH': '/usr/bin:/bin'}
failed = False


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def report(check, problems, counts):
    global failed
    if problems:
        failed = True
        print('%s: %d differences' % (check, len(problems)))
        for p in problems[:40]:
            print('  ' + p)
    else:
        print('%s: ok %s' % (check, counts))
    sys.stdout.flush()


def quiet(args, problems):
    done = run(args)
    if done.returncode != 0 or done.stderr:
        problems.append('%s: status %d, said %r' % (' '.join(args[1:]), done.returncode, done.stderr[:400]))
    return done.stdout.decode('utf-8', 'surrogateescape')


# fls -r -p: (type, deleted, address, record, path); a name with a line feed
# spans lines, joined with the walker's "[LF]".
FLS_LINE = re.compile(r'^([-a-zA-Z]/[-a-zA-Z]) (\* )?((\d+)(-\d+-\d+)?)(\(realloc\))?:\t(.*)$')
entries = []
for line in run(['fls', '-r', '-p', image]).stdout.decode('utf-8', 'surrogateescape').split('\n'):
    m = FLS_LINE.match(line)
    if m:
        entries.append([m.group(1), bool(m.group(2)), m.group(3), int(m.group(4)), m.group(7)])
    elif entries and line:
        entries[-1][4] += '[LF]' + line


def is_stream(path):
    return ':' in path[path.rfind('/') + 1:]


# -- lister
problems = []
done = run([sys.executable, os.path.join(REPO, 'tests/lister/check_full_listing.py'), lister, image])
if done.returncode != 0 or not done.stdout.startswith(b'ok '):
    problems.append(done.stdout.decode()[-2000:] + done.stderr.decode()[-400:])
for form in ('compact', 'csv', 'paths'):
    quiet([lister, image, '0', '\\', '100000', form], problems)
report('lister', problems, done.stdout.decode().strip())

# -- paths
problems = []
all_lines = quiet([walker, '-image', image, '-filepath_only'], problems).split('\n')
deleted = quiet([walker, '-image', image, '-filepath_only', '-filter_deleted_files'], problems).split('\n')
in_use = {}
for line in all_lines:
    if line:
        in_use[line] = in_use.get(line, 0) + 1
for line in deleted:
    if line and in_use.get(line):
        in_use[line] -= 1
shown = {}
for line, n in in_use.items():
    if n:
        key = line.replace('[CR]', '^').replace('[LF]', '^')
        shown[key] = shown.get(key, 0) + n
expected = set()
for kind, gone, address, record, path in entries:
    if gone or len(kind) != 3 or kind[0] == 'd' or kind[2] != 'r' or path.startswith('$OrphanFiles'):
        continue
    if is_stream(path):
        path = path[:path.rfind(':')]
    expected.add('\\' + path.replace('/', '\\'))
for path in sorted(expected):
    if shown.get(path, 0) != 1:
        problems.append('%s: %d lines' % (path, shown.get(path, 0)))
for line in sorted(shown):
    if line not in expected and '~' not in line:
        problems.append('not fls\'s: ' + line)
quiet([walker, '-image', image, '-filepath_only', '-quiet'], problems)
report('paths', problems, '%d files' % len(expected))

# -- rows
problems = []
counts = []
for part in ('rows', 'digests', 'csv_forms', 'other_forms'):
    done = run([sys.executable, os.path.join(REPO, 'tests/walker/check_walker_rows.py'), part, walker, image])
    if done.returncode != 0 or not done.stdout.startswith(b'ok'):
        problems.append('%s: %s' % (part, done.stdout.decode()[-1500:] + done.stderr.decode()[-400:]))
    else:
        counts.append('%s %s' % (part, done.stdout.decode().strip()))
report('rows', problems, '; '.join(counts))

# -- digests
problems = []
rows = quiet([walker, '-image', image, '-hashfile', 'md5', '-quiet'], problems).split('\n')
by_record = {}
for row in rows[1:]:
    cells = row.split('|')
    if len(cells) > 20 and cells[1].startswith('0x'):
        # The $MFT's row names its record in its comment.
        named = re.search(r'refinode=\[0x([0-9a-f]+)\]', cells[-1])
        by_record.setdefault(int(named.group(1) if named else cells[1], 16), set()).add(cells[0])
checked = set()
for kind, gone, address, record, path in entries:
    if gone or kind != 'r/r' or is_stream(path) or '-128-' not in address or record in checked or record == 8:
        continue
    checked.add(record)
    data = run(['icat', image, address]).stdout
    want = hashlib.md5(data).hexdigest() if data else 'no data'
    if want not in by_record.get(record, set()):
        problems.append('%s %s: icat %s, walker %s' % (address, path, want, sorted(by_record.get(record, set()))))
report('digests', problems, '%d files' % len(checked))
sys.exit(1 if failed else 0)
