#!/usr/bin/env python3
"""Compares the walker's report rows of an NTFS volume with sleuthkit's view.

usage: check_walker_rows.py PART WALKER_DRIVER IMAGE [NAME...]

PART is one of the checks below, each a test of its own: "rows", "digests",
"csv_forms" ("-csv" and "-csvperpath") or "other_forms" (the table and
"-hashfile md5").

"-csvperpath", "-csv" and the default table (split on " | "): record,
sequence, parent and its sequence, $STANDARD_INFORMATION and $FILE_NAME
times (to the millisecond the rows show), the unnamed stream's size, its
cluster runs and the "security_id: " equal istat's of the record (some 150
records spread over the volume); a record named in two folders gives a row
per path, each with "multiroots [N]". "-hashfile md5,sha1,sha256": digests
equal md5sum, sha1sum and sha256sum of icat's bytes of each NAME (and of
some files spread over the volume); an empty stream shows "no data". Every
form, alone and with each display option, exits 0 and each row has the
header's cell count ("-hashfile md5": 25, 17 with "-pair_datetime").
Prints "ok" and the counts, or each difference.
"""
import csv
import hashlib
import io
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import reader_cache  # noqa: E402

part, driver, image = sys.argv[1], sys.argv[2], sys.argv[3]
wanted_names = set(sys.argv[4:])
problems = []
counts = {}


def count(what, n=1):
    counts[what] = counts.get(what, 0) + n


def run(args, check=True):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={'TZ': 'UTC', 'PATH': '/usr/bin:/bin'})
    if check and done.returncode != 0:
        problems.append('%s failed (%d): %s' % (' '.join(args[1:]), done.returncode, done.stderr.decode()[:400]))
    return done.stdout


def reader_out(args, answer):
    """A reader's output (tests/support/reader_cache.py); its failure is a
    problem of its own, never an empty output to compare."""
    if answer.status != 0:
        problems.append('%s failed (%d): %s' % (' '.join(args[1:]), answer.status, answer.err.decode()[:400]))
    return answer.out


istat_texts = {}


def istat_args(record):
    return ['istat', '-z', 'UTC', image, str(record)]


def istat_many(records):
    """istat's views of many records, read at once (kept for other tests
    reading this volume)."""
    wanted = [r for r in sorted({r for r in records if r is not None}) if r not in istat_texts]
    asked = [istat_args(r) for r in wanted]
    for record, args, answer in zip(wanted, asked, reader_cache.outputs(asked, image)):
        istat_texts[record] = reader_out(args, answer).decode('utf-8', 'surrogateescape')


def istat_text(record):
    """istat's view of a record (kept for other tests reading this volume)."""
    if record not in istat_texts:
        args = istat_args(record)
        istat_texts[record] = reader_out(args, reader_cache.output(args, image)).decode('utf-8', 'surrogateescape')
    return istat_texts[record]


def walk(*options):
    return run([driver, '-image', image, '-quiet'] + list(options)).decode('utf-8', 'surrogateescape')


# sleuthkit shows a zero FILETIME as this instant (its 32-bit wrap of the
# 1601 epoch) or as zeros, by volume; the walker leaves such a cell empty.
TSK_ZERO = ('2076-11-29 08:54:34.000', '0000-00-00 00:00:00')
TIME_KEYS = {'File Modified': 'm', 'Accessed': 'a', 'MFT Modified': 'c', 'Created': 'b'}
time_line = re.compile(r'^(Created|File Modified|MFT Modified|Accessed):\s+(\S+ \S+) \(UTC\)$')


def ms(stamp):
    """istat's nanosecond stamp cut to the walker's milliseconds."""
    day, clock = stamp.split(' ')
    cut = day + ' ' + clock[:12]
    return '' if cut in TSK_ZERO else cut


class Record:
    def __init__(self):
        self.sequence = None
        self.base = None       # of an extension record
        self.security_id = 0
        self.si = {}
        self.names = []       # (name, parent, parent sequence, times)
        self.data_size = None  # the unnamed $DATA's
        self.clusters = []     # its clusters, in stream order
        self.resident = True


istat_cache = {}


def istat(record):
    if record in istat_cache:
        return istat_cache[record]
    out = istat_text(record)
    r = Record()
    section = None
    in_data = False
    # Split on line feeds alone: a name may hold a CR.
    for line in out.split('\n'):
        m = re.match(r'^Entry: (\d+)\s+Sequence: (\d+)', line)
        if m:
            r.sequence = int(m.group(2))
        m = re.match(r'^Base File Record: (\d+)', line)
        if m:
            r.base = int(m.group(1))
        if line.startswith('$STANDARD_INFORMATION Attribute Values'):
            section = r.si
        elif line.startswith('$FILE_NAME Attribute Values'):
            r.names.append(['', None, None, {}])
            section = r.names[-1][3]
        elif line.startswith('Attributes:'):
            section = None
        elif line.startswith('Security ID:') and section is r.si:
            r.security_id = int(line.split()[2])
        elif line.startswith('Name: ') and section is not None and section is not r.si:
            # As the walker shows it: line ends marked.
            r.names[-1][0] = line[len('Name: '):].replace('\r', '[CR]')
        elif line.startswith('Parent MFT Entry:') and section is not None:
            m = re.match(r'^Parent MFT Entry: (\d+)\s+Sequence: (\d+)', line)
            r.names[-1][1], r.names[-1][2] = int(m.group(1)), int(m.group(2))
        m = time_line.match(line)
        if m and section is not None:
            section[TIME_KEYS[m.group(1)]] = ms(m.group(2))
        if line.startswith('Type: '):
            in_data = False
            m = re.match(r'^Type: \$DATA \(128-\d+\)\s+Name: N/A\s+(Resident|Non-Resident)[^s]*size: (\d+)', line)
            if m and r.data_size is None:
                r.data_size = int(m.group(2))
                r.resident = m.group(1) == 'Resident'
                in_data = not r.resident
        elif in_data and re.match(r'^[\d ]+$', line):
            r.clusters += [int(c) for c in line.split()]
    istat_cache[record] = r
    return r


def si_times(r):
    """An extension record's names are shown with its base record's times."""
    return istat(r.base).si if r.base is not None and not r.si else r.si


def sampled(records, most=150):
    records = sorted(records)
    stride = len(records) // most + 1
    return set(records[::stride])


def number(text):
    return int(text, 0) if text.strip() else None


def read_rows(text, form):
    if form == 'table':
        return [[c.strip() for c in line.split(' | ')] for line in text.splitlines()]
    rows = list(csv.reader(io.StringIO(text, newline=''), delimiter='|' if form == 'pipe' else ','))
    return [[c.strip() for c in row] for row in rows]


def find_name(r, name, parent, scrub=None):
    """scrub: the delimiter a form writes otherwise inside a name, and what
    it writes instead ("-csvperpath": '|' as ';'; "-csv": ',' as ' ')."""
    for n in r.names:
        if (n[0].replace(*scrub) if scrub else n[0]) == name and n[1] == parent:
            return n
    return None


def check_per_path():
    rows = read_rows(walk('-csvperpath', '-pair_datetime', '-no_whitespace'), 'pipe')
    head = rows[0]
    at = {name: head.index(name) for name in head}
    by_record = {}
    for row in rows[1:]:
        if row[at['type']] in ('file', 'dir'):
            by_record.setdefault(number(row[at['MFT entry']]), []).append(row)
    fields = [('SI', 'si'), ('FN', 'fn')]
    kinds = {'m': 'modify', 'a': 'access', 'c': 'MFTchanged', 'b': 'created'}
    istat_many(sampled(by_record))
    for record in sampled(by_record):
        r = istat(record)
        for row in by_record[record]:
            what = 'per path %d %s' % (record, row[at['name']])
            count('per-path rows')
            if number(row[at['mft seqnum']]) != r.sequence:
                problems.append('%s: sequence %s, istat %s' % (what, row[at['mft seqnum']], r.sequence))
            for key, word in kinds.items():
                got = row[at['SI %s-UTC' % word]]
                if got != si_times(r).get(key):
                    problems.append('%s: SI %s %r, istat %r' % (what, word, got, si_times(r).get(key)))
            parent = number(row[at['parent MFT']])
            n = find_name(r, row[at['name']], parent, ('|', ';'))
            if n is None:
                problems.append('%s: no $FILE_NAME with parent %s in istat' % (what, parent))
                continue
            if number(row[at['par seqnum']]) != n[2]:
                problems.append('%s: parent sequence %s, istat %s' % (what, row[at['par seqnum']], n[2]))
            for key, word in kinds.items():
                got = row[at['FN %s-UTC' % word]]
                if got != n[3].get(key):
                    problems.append('%s: FN %s %r, istat %r' % (what, word, got, n[3].get(key)))
            if row[at['type']] == 'file' and r.data_size is not None and number(row[at['size']]) != r.data_size:
                problems.append('%s: size %s, istat %s' % (what, row[at['size']], r.data_size))
    # A record named in two folders: a row per path, each saying so.
    for record, found in by_record.items():
        parents = {number(row[at['parent MFT']]) for row in found}
        if len(parents) < 2:
            continue
        count('records with several parents')
        istat_parents = {n[1] for n in istat(record).names}
        if parents != istat_parents:
            problems.append('record %d: parents %s, istat %s' % (record, sorted(parents), sorted(istat_parents)))
        for row in found:
            if 'multiroots [%d]' % len(parents) not in row[at['sym link']]:
                problems.append('record %d: no "multiroots [%d]" in %r' % (record, len(parents), row[at['sym link']]))


def check_entry_rows(form, options):
    """"-csv" or the default table: each row's times against the MACB letters."""
    rows = read_rows(walk(*options), form)
    head = [c.lower() for c in rows[0]]
    at = {name: head.index(name) for name in head}
    by_record = {}
    for row in rows[1:]:
        if len(row) == len(head) and row[at['type']] in ('file', 'dir'):
            by_record.setdefault(number(row[at['mft entry']]), []).append(row)
    runs = re.compile(r'\[unnamed data : sz: (0x[0-9a-f]+) : start cluster/count: (0x[0-9a-f]+)/(\d+)\]')
    istat_many(sampled(by_record))
    for record in sampled(by_record):
        r = istat(record)
        for row in by_record[record]:
            what = '%s %d %s' % (form, record, row[at['name']])
            count(form + ' rows')
            if number(row[at['mft seqnum']]) != r.sequence:
                problems.append('%s: sequence %s, istat %s' % (what, row[at['mft seqnum']], r.sequence))
            stamp = (row[at['date']] + ' ' + row[at['time-utc']]).strip()
            parent = number(row[at['parent mft']])
            for tag, letters in re.findall(r'(si|fn):\[([macb.]{4})\]', row[at['macb']]):
                if tag == 'si':
                    times = si_times(r)
                else:
                    n = find_name(r, row[at['name']], parent, (',', ' ') if form == 'csv' else None)
                    if n is None:
                        problems.append('%s: no $FILE_NAME with parent %s in istat' % (what, parent))
                        continue
                    times = n[3]
                for key in letters.replace('.', ''):
                    if times.get(key) != stamp:
                        problems.append('%s: %s %s %r, istat %r' % (what, tag, key, stamp, times.get(key)))
            other = row[-1]
            m = re.search(r'security_id: (0x[0-9a-f]+)', other)
            if (int(m.group(1), 16) if m else 0) != r.security_id:
                problems.append('%s: security id %s, istat %d' % (what, m.group(1) if m else 'none', r.security_id))
            m = runs.search(other)
            if m and not r.resident:
                count('cluster runs')
                # istat lists a hole's clusters as 0, and so the allocated
                # clusters past the stream's size; $Boot's first one is 0.
                listed = r.clusters
                if listed[:1] == [0] and int(m.group(2), 16) == 0:
                    real, tail = listed, 0
                else:
                    real = [c for c in listed if c]
                    last = max(i for i, c in enumerate(listed) if c) if real else -1
                    tail = len(listed) - last - 1
                if int(m.group(1), 16) != r.data_size or not real or int(m.group(2), 16) != real[0] \
                        or int(m.group(3)) not in (len(real), len(real) + tail):
                    problems.append('%s: %s, istat size %s clusters %s' % (what, m.group(0), r.data_size, real[:4]))


mft_bytes = []


def base_record(record):
    """The base record of an extension record, from its header in the $MFT
    as icat reads it (istat shows no base of some); None for a base record."""
    if not mft_bytes:
        mft_bytes.append(run(['icat', image, '0']))
    mft = mft_bytes[0]
    size = struct.unpack_from('<I', mft, 0x1C)[0] if len(mft) >= 0x20 else 1024
    at = record * size + 0x20
    if at + 8 > len(mft) or mft[record * size:record * size + 4] != b'FILE':
        return istat(record).base
    base = struct.unpack_from('<Q', mft, at)[0] & 0xFFFFFFFFFFFF
    return base if struct.unpack_from('<Q', mft, at)[0] else None


def stream_address(record):
    """icat's address of the record's unnamed $DATA."""
    out = istat_text(record)
    m = re.search(r'^Type: \$DATA \((128-\d+)\)\s+Name: N/A', out, re.M)
    return '%d-%s' % (record, m.group(1)) if m else None


def check_hashes():
    rows = read_rows(walk('-hashfile', 'md5,sha1,sha256', '-pair_datetime'), 'pipe')
    head = rows[0]
    at = {name: head.index(name) for name in head}
    files = [row for row in rows[1:] if len(row) == len(head)]
    chosen = [row for row in files if row[at['filename']] in wanted_names]
    found = {row[at['filename']] for row in chosen}
    for name in sorted(wanted_names - found):
        problems.append('hash list: no row for %s' % name)
    stride = len(files) // 30 + 1
    chosen += files[::stride]
    istat_many(number(row[at['inode']]) for row in chosen)
    addresses = []
    for row in chosen:
        record = number(row[at['inode']])
        # A name held in an extension record stands for its base's data.
        base = base_record(record)
        addresses.append(stream_address(record if base is None else base))
    wanted = sorted({a for a in addresses if a})
    asked = [['icat', image, a] for a in wanted]
    answers = reader_cache.outputs(asked, image)
    streams = {a: reader_out(args, answer) for a, args, answer in zip(wanted, asked, answers)}
    for row, address in zip(chosen, addresses):
        record = number(row[at['inode']])
        what = 'hash list %d %s' % (record, row[at['filename']])
        data = streams[address] if address else b''
        if not data:
            if row[at['md5 hash']] != 'no data':
                problems.append('%s: %r where icat gives nothing' % (what, row[at['md5 hash']]))
            count('empty streams')
            continue
        count('digests')
        for column, digest in (('md5 hash', hashlib.md5), ('sha1 hash', hashlib.sha1),
                               ('sha256 hash', hashlib.sha256)):
            if row[at[column]] != digest(data).hexdigest():
                problems.append('%s: %s %s, icat %s' % (what, column, row[at[column]], digest(data).hexdigest()))


FORMS = [(('-csv',), 'csv'), (('-csvperpath',), 'pipe'), ((), 'table'), (('-hashfile', 'md5'), 'pipe')]
OPTIONS = ['-pair_datetime', '-hide_dos_fntimes', '-base10', '-no_whitespace', '-action_include_zoneinfo',
           '-action_include_ownersid', '-action_include_header', '-action_include_clusterinfo']


def check_columns(forms):
    for form, reader in forms:
        for option in [None] + OPTIONS:
            options = list(form) + ([option] if option else [])
            rows = read_rows(walk(*options), reader)
            count('forms run')
            if len(rows) < 2:
                problems.append('%s: %d rows' % (' '.join(options), len(rows)))
                continue
            widths = {len(row) for row in rows}
            if widths != {len(rows[0])}:
                problems.append('%s: cell counts %s, header %d' % (' '.join(options), sorted(widths), len(rows[0])))
            if form == ('-hashfile', 'md5'):
                expected = 17 if option == '-pair_datetime' else 25
                if len(rows[0]) != expected:
                    problems.append('%s: header of %d cells, not %d' % (' '.join(options), len(rows[0]), expected))


if part == 'rows':
    check_per_path()
    check_entry_rows('csv', ['-csv', '-action_include_clusterinfo'])
    check_entry_rows('table', ['-action_include_clusterinfo'])
elif part == 'digests':
    check_hashes()
elif part == 'csv_forms':
    check_columns(FORMS[:2])
elif part == 'other_forms':
    check_columns(FORMS[2:])
else:
    problems.append('no such part: %s' % part)
if problems:
    for p in problems[:80]:
        print(p)
    print('%d differences' % len(problems))
    sys.exit(1)
print('ok', ' '.join('%s: %d;' % item for item in sorted(counts.items())))
