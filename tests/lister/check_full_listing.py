#!/usr/bin/env python3
"""Compares a full-depth listing of an NTFS volume with sleuthkit's view.

usage: check_full_listing.py LISTER_DRIVER IMAGE [istat]

Every allocated path fls -r -p names (streams as name:stream) is a row of the
lister's CSV listing with the same record number, and the other way round;
the path list form gives the same paths (link rows aside); Python reads the
XML listing, one record per CSV row, and every CSV variant with the header's
column count. With "istat", each row's size, sequence number and
$STANDARD_INFORMATION times are checked against istat of its record (sizes of
non-resident streams, index streams included: clusters times the cluster
size). Prints "ok" and the counts, or each difference.
"""
import csv
import io
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import reader_cache  # noqa: E402

driver, image = sys.argv[1], sys.argv[2]
with_istat = len(sys.argv) > 3 and sys.argv[3] == 'istat'
problems = []


def run_bytes(args):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        problems.append('%s failed (%d): %s' % (' '.join(args[:6]), done.returncode, done.stderr.decode()[:400]))
    return done.returncode, done.stdout


def run(args):
    return run_bytes(args)[1].decode('utf-8', 'surrogateescape')


def listing(form, *options):
    return run([driver, image, '0', '\\', '100000', form, '-dateformat', 'yyyy-mm-dd', '-timeformat',
                'hh:mm:ss.xxx'] + list(options))


index_named = set()


def fls_paths():
    out = {}
    for line in run(['fls', '-r', '-p', image]).splitlines():
        head, _, path = line.partition(':\t')
        if not path or ' * ' in head + ' ' or path.startswith('$OrphanFiles'):
            continue
        kind, address = head.split()[:2]
        # An extension record holding a file's $FILE_NAME ("-/r 16:" beside
        # $MFT's own line): fls names it as a file of its own.
        if kind == '-/r' and '-' not in address:
            continue
        # Streams fls names by an $INDEX_ROOT ($Extend's $O, $Q, $R; $Secure's
        # $SDH, $SII): the lister names $INDEX_ALLOCATION streams only, and
        # such a file's own row (it has no $DATA) fls does not write.
        if address.split('-')[1:2] == ['144'] and ':' in path:
            index_named.add(int(address.split('-')[0]))
            continue
        # fls names a directory's own streams "dir/.:stream".
        out[path.replace('/.:', ':')] = (kind, int(address.split('-')[0]))
    return out


def as_fls(path):
    # fls shows a control character as '^'; the lister marks CR and LF.
    for mark, caret in (('[CRLF]', '^^'), ('[CR]', '^'), ('[LF]', '^')):
        path = path.replace(mark, caret)
    return path.replace('\\', '/').strip('/')


# ---- CSV rows: type, path, link, size, attributes, record, sequence, flags,
# then date and time of creation, modification, MFT change and access.
text = listing('csv', '-base10', '-with_index_streams')
rows = list(csv.reader(io.StringIO(text, newline='')))
header, rows = rows[0], rows[1:]
mine = {}
links, link_texts = set(), set()
for r in rows:
    kind, path = r[0], as_fls(r[1])
    # fls names no $I30 index stream.
    if not path or path.endswith('<dir data entry>') or (kind == 'indx' and path.lower().endswith(':$i30')):
        continue
    mine.setdefault(path, []).append(r)
    if r[2]:
        links.add(path)
        link_texts.add(r[2])
fls = fls_paths()
# The CSV form writes the delimiter in a name as a blank.
fls_csv = dict((p.replace(',', ' '), v) for p, v in fls.items())
for path in sorted(set(fls_csv) - set(mine)):
    problems.append('fls only: %s %s' % (path, fls_csv[path]))
for path in sorted(set(mine) - set(fls_csv)):
    if not (path.lower().endswith('$i30') or int(mine[path][0][5]) in index_named):
        problems.append('listing only: %s' % path)
for path in sorted(set(mine) & set(fls_csv)):
    for r in mine[path]:
        if int(r[5]) != fls_csv[path][1]:
            problems.append('record of %s: %s, fls %d' % (path, r[5], fls_csv[path][1]))
        if (r[0] == 'dir') != (fls_csv[path][0] == 'd/d'):
            problems.append('kind of %s: %s, fls %s' % (path, r[0], fls_csv[path][0]))

# ---- path list: the same paths, link rows aside
path_lines = set()
for line in listing('paths').splitlines():
    # A link row is its link text.
    if line in link_texts or line == '\\' or not line:
        continue
    path_lines.add(as_fls(line))
expected = set(p for p in fls if p not in links)
for p in sorted(expected - path_lines):
    problems.append('path list lacks %s' % p)
for p in sorted(path_lines - set(fls) - links):
    if p not in mine or int(mine[p][0][5]) not in index_named:
        problems.append('path list has %s' % p)

# ---- readers: XML and CSV variants
# The XML form lists the same rows as the CSV rows above, in the same order
# and with the same index streams: a row of a directory (its own row, its
# index streams) is a directory record "." with an empty size, any other row
# a file record with its size in hexadecimal.
try:
    root = ET.fromstring(listing('xml', '-with_index_streams').encode('utf-8', 'surrogateescape'))
    records = root.findall('data_entry')
    if len(records) != len(rows):
        problems.append('xml: %d records for %d rows' % (len(records), len(rows)))
    for record, r in zip(records, rows):
        size = record.findtext('size')
        got = (record.findtext('dir') == 'true', int(size, 16) if size else None)
        want = (True, None) if int(r[7]) & 2 else (False, int(r[3]))
        if got != want:
            problems.append('xml record of %s: %s, csv %s' % (r[1], got, want))
            break
    # Without index streams, only the index stream rows go.
    plain = len(ET.fromstring(listing('xml').encode('utf-8', 'surrogateescape')).findall('data_entry'))
    if plain != sum(r[0] != 'indx' for r in rows):
        problems.append('xml without index streams: %d records for %d rows' %
                        (plain, sum(r[0] != 'indx' for r in rows)))
except ET.ParseError as e:
    problems.append('xml does not read: %s' % e)
for options in ([], ['-split_pathfile'], ['-pair_datetime'], ['-split_pathfile', '-pair_datetime']):
    table = list(csv.reader(io.StringIO(listing('csv', *options), newline='')))
    # Rows end in the delimiter: one empty field past the header's columns.
    widths = set(len(r) - (1 if r and r[-1] == '' else 0) for r in table[1:])
    if widths != {len(table[0]) - (1 if table[0][-1] == '' else 0)}:
        problems.append('csv %s: header %d, rows %s' % (options, len(table[0]), sorted(widths)))


# ---- istat: size, sequence and times of every row
def istat_facts(out, cluster):
    out = out.decode('utf-8', 'surrogateescape')
    # Sizes of the $DATA streams and of the $INDEX_ALLOCATION streams (an
    # index stream row's size is its allocation's).
    facts = {'streams': {}, 'indexes': {}}
    sparse_only = facts['sparse_only'] = set()
    m = re.search(r'Sequence: (\d+)', out)
    facts['sequence'] = int(m.group(1)) if m else None
    si = out.split('$STANDARD_INFORMATION Attribute Values:')[1].split('Attributes:')[0] if \
        '$STANDARD_INFORMATION Attribute Values:' in out else ''
    si = si.split('$FILE_NAME Attribute Values:')[0]
    for label, key in (('Created', 'c'), ('File Modified', 'm'), ('MFT Modified', 'e'), ('Accessed', 'a')):
        m = re.search(label + r':\s+(\S+ \S+)', si)
        facts[key] = m.group(1)[:23] if m else None
        # A zero time is an empty cell.
        if facts[key] and facts[key].startswith('0000-00-00'):
            facts[key] = ''
    attributes = out.split('\nAttributes:', 1)[1] if '\nAttributes:' in out else ''
    current = None
    for line in attributes.splitlines():
        m = re.match(r'Type: \$(DATA|INDEX_ALLOCATION) \((?:128|160)-\d+\)\s+Name: (.*?)\s+'
                     r'(Non-Resident|Resident)(, \w+)?\s+size: (\d+)', line)
        if m:
            sizes = facts['streams' if m.group(1) == 'DATA' else 'indexes']
            name = '' if m.group(2) == 'N/A' else m.group(2)
            if m.group(3) == 'Resident':
                sizes[name] = int(m.group(5))
                current = None
            elif m.group(4) == ', Compressed':
                # The header's allocated size spans whole compression units;
                # istat lists the clusters stored.
                sizes[name] = None
                current = None
            else:
                sizes[name] = 0
                current = (sizes, name)
                if sizes is facts['streams']:
                    sparse_only.add(name)
            continue
        if line.startswith('Type:'):
            current = None
        elif current is not None:
            current[0][current[1]] += cluster * len(line.split())
            if any(c != '0' for c in line.split()):
                sparse_only.discard(current[1])
    return facts


checked = 0
if with_istat:
    m = re.search(r'Cluster Size: (\d+)', run(['fsstat', image]))
    cluster = int(m.group(1))
    by_record = {}
    for path, rs in mine.items():
        if path.lower().endswith('$i30'):
            continue
        for r in rs:
            by_record.setdefault(int(r[5]), []).append((path, r))
    # Read at once, and kept for other tests reading this volume.
    records = sorted(by_record)
    answers = reader_cache.outputs([['istat', '-z', 'UTC', image, str(r)] for r in records], image)
    for record, answer in zip(records, answers):
        if answer.status != 0:
            problems.append('istat %d failed (%d): %s' % (record, answer.status, answer.err.decode()[:400]))
            continue
        out = answer.out
        items = by_record[record]
        facts = istat_facts(out, cluster)
        for path, r in items:
            checked += 1
            if int(r[6]) != facts['sequence']:
                problems.append('sequence of %s: %s, istat %s' % (path, r[6], facts['sequence']))
            got = dict(zip('cmea', ((r[i] + ' ' + r[i + 1].strip()).strip() for i in (8, 10, 12, 14))))
            # sleuthkit shows 2076-11-29 08:54:34 for the zero $STANDARD_INFORMATION
            # times mkntfs gives $MFT (icat of record 0 holds zeros there).
            # Nor can it show a time before 1970 (it wraps to 2033 and later).
            for k in ('' if record == 0 else 'cmea'):
                if got[k] != facts[k] and not got[k] < '1970':
                    problems.append('time %s of %s: %s, istat %s' % (k, path, got[k], facts[k]))
            stream = path.rsplit(':', 1)[1] if r[0] in ('ads', 'indx') else ''
            if r[0] == 'indx':
                want = facts['indexes'].get(stream, 0)
            elif r[0] == 'dir' and stream == '' and '' not in facts['streams']:
                want = 0
            else:
                want = facts['streams'].get(stream, 0)
            # A wholly sparse stream ($BadClus:$Bad) has no cluster to count.
            if want is not None and int(r[3]) != want and stream not in facts['sparse_only']:
                problems.append('size of %s: %s, istat %d' % (path, r[3], want))

for p in problems[:60]:
    print(p)
if not problems:
    print('ok %d paths %d checked' % (len(mine), checked))
sys.exit(1 if problems else 0)
