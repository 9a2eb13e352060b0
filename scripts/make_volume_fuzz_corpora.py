#!/usr/bin/env python3
"""Writes the seeds of the whole-volume fuzz targets, which lay their input
over fuzz/seed/volume.img.xz as sectors (u32 sector number, then 512 bytes,
repeated; some read a head first, see HEADED):

  records         the boot sector, records 0, 5, 64, 98 and 99 (an attribute
                  list and its extension), 120 (a $I file) and the first
                  sector of the docs index block, as they are
  cycle           \\a and \\a\\b name each other as parent
  recycle_cycle   $Recycle.Bin and its SID folder name each other as parent
  forged_size     $MFT's data claims 2^40 bytes
  forged_runs     $MFT's data starts at a cluster past the volume's end
  mft_run_cut     $MFT's run list ends after its first run
  mft_zero_first_run  $MFT's first run is of no clusters
  mft_forged_run  a run of 2^23 clusters past the volume's end, then the real one
  mft_sparse_zero the real run, 2^29 sparse clusters and a run of no clusters
  mft_run_2_32    one run of 2^32 clusters from $MFT's cluster
  bitmap          the $Bitmap sectors, as they are

Usage: scripts/make_volume_fuzz_corpora.py
"""
import lzma
import os
import struct

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SECTOR = 512


def load():
    with lzma.open(os.path.join(REPO, 'fuzz', 'seed', 'volume.img.xz')) as f:
        return bytearray(f.read())


class Volume:
    def __init__(self, image):
        self.image = image
        cluster = struct.unpack_from('<H', image, 11)[0] * image[13]
        self.cluster = cluster
        self.mft = struct.unpack_from('<Q', image, 0x30)[0] * cluster

    def record_at(self, n):
        return self.mft + n * 1024

    def attributes(self, n):
        at = self.record_at(n)
        pos = at + struct.unpack_from('<H', self.image, at + 0x14)[0]
        while True:
            kind, length = struct.unpack_from('<II', self.image, pos)
            if kind == 0xFFFFFFFF or length == 0:
                return
            yield kind, pos
            pos += length

    def attribute(self, n, kind):
        return next(pos for k, pos in self.attributes(n) if k == kind)

    def sectors_of_record(self, n):
        first = self.record_at(n) // SECTOR
        return [first, first + 1]

    def runs(self, n, kind):
        """Clusters of the first run of a non-resident attribute."""
        pos = self.attribute(n, kind)
        runs = pos + struct.unpack_from('<H', self.image, pos + 0x20)[0]
        head = self.image[runs]
        size_len, off_len = head & 15, head >> 4
        length = int.from_bytes(self.image[runs + 1:runs + 1 + size_len], 'little')
        start = int.from_bytes(self.image[runs + 1 + size_len:runs + 1 + size_len + off_len], 'little', signed=True)
        return start, length, runs + 1 + size_len, off_len


def patch(image, offset, data):
    # The bytes at a sector's end hold the update sequence number: a patch there
    # would break the record instead of changing the field.
    for at in range(offset, offset + len(data)):
        assert at % SECTOR < SECTOR - 2, 'patch over a sector end'
    image[offset:offset + len(data)] = data


def overlay(image, sectors):
    out = b''
    for n in sectors:
        out += struct.pack('<I', n) + bytes(image[n * SECTOR:(n + 1) * SECTOR])
    return out


def seeds():
    base = load()
    vol = Volume(base)
    made = {}

    records = [0]
    for n in (0, 5, 64, 98, 99, 120):
        records += vol.sectors_of_record(n)
    docs_block, _, _, _ = vol.runs(68, 0xA0)
    records.append(docs_block * vol.cluster // SECTOR)
    made['records'] = overlay(base, records)

    def parent_cycle(a, b):
        image = bytearray(base)
        for child, parent in ((a, b), (b, a)):
            fn = vol.attribute(child, 0x30)
            value = fn + struct.unpack_from('<H', image, fn + 0x14)[0]
            sequence = struct.unpack_from('<H', image, vol.record_at(parent) + 0x10)[0]
            patch(image, value, struct.pack('<Q', parent | sequence << 48))
        return overlay(image, vol.sectors_of_record(a) + vol.sectors_of_record(b))

    made['cycle'] = parent_cycle(64, 65)
    made['recycle_cycle'] = parent_cycle(74, 75)

    image = bytearray(base)
    data = vol.attribute(0, 0x80)
    patch(image, data + 0x30, struct.pack('<Q', 1 << 40))
    made['forged_size'] = overlay(image, vol.sectors_of_record(0))

    image = bytearray(base)
    data = vol.attribute(0, 0x80)
    runs = data + struct.unpack_from('<H', image, data + 0x20)[0]
    _, length, _, _ = vol.runs(0, 0x80)
    past = len(base) // vol.cluster + 64
    # One run of the first run's length, in the attribute's room.
    assert runs + 6 <= data + struct.unpack_from('<I', image, data + 4)[0]
    patch(image, runs, b'\x22' + struct.pack('<Hh', length, past) + b'\0')
    made['forged_runs'] = overlay(image, vol.sectors_of_record(0))

    # $MFT's own run list replaced in its room (16 bytes from the list's
    # offset) by damaged ones; the record's sizes stay.
    room = struct.unpack_from('<I', base, data + 4)[0] - struct.unpack_from('<H', base, data + 0x20)[0]
    first_lcn, first_length, _, _ = vol.runs(0, 0x80)
    past = len(base) // vol.cluster + 0x10000

    def mft_run_list(pairs):
        assert len(pairs) < room, 'no room for the run list'
        image = bytearray(base)
        patch(image, runs, pairs + b'\0' * (room - len(pairs)))
        return overlay(image, vol.sectors_of_record(0))

    placed = struct.pack('<BHB', 0x12, first_length, first_lcn)
    made['mft_run_cut'] = mft_run_list(placed)
    made['mft_zero_first_run'] = mft_run_list(struct.pack('<BHB', 0x12, 0, first_lcn) + bytes(base[runs + 4:runs + 9]))
    made['mft_forged_run'] = mft_run_list(b'\x33' + (1 << 23).to_bytes(3, 'little') + past.to_bytes(3, 'little') +
                                          b'\x32' + struct.pack('<H', first_length) +
                                          (first_lcn - past).to_bytes(3, 'little', signed=True))
    made['mft_sparse_zero'] = mft_run_list(placed + b'\x04' + (1 << 29).to_bytes(4, 'little') + b'\x11\x00\x01')
    made['mft_run_2_32'] = mft_run_list(b'\x15' + (1 << 32).to_bytes(5, 'little') + bytes([first_lcn]))

    start, length, _, _ = vol.runs(6, 0x80)
    first = start * vol.cluster // SECTOR
    made['bitmap'] = overlay(base, range(first, first + length * vol.cluster // SECTOR))
    return made


MFT_RUN_LISTS = ['mft_run_cut', 'mft_zero_first_run', 'mft_forged_run', 'mft_sparse_zero', 'mft_run_2_32']
TARGETS = {
    'mft_categories': ['records', 'cycle', 'forged_runs'] + MFT_RUN_LISTS,
    'ntfs_volume': ['records', 'forged_size', 'forged_runs'] + MFT_RUN_LISTS,
    'volume_handle': ['records', 'cycle', 'recycle_cycle'],
    'scan_walks': ['records', 'forged_size', 'bitmap'] + MFT_RUN_LISTS,
    'dir_children': ['records', 'cycle', 'recycle_cycle'],
    'mft_regen': ['records', 'forged_runs'],
}
# Targets that read a head before the sectors: the pattern target a byte
# choosing the kind of walk and a pattern line, the listing a byte choosing
# the listing, the "-image" road a byte choosing the form (1 CSV), "-rawscan"
# (4) and the free-cluster pass (8).
HEADED = {
    'pattern_walks': {'records': b'\x01*.exe\n', 'cycle': b'\x00\\walk\\*\\deeper\\*\n',
                      'recycle_cycle': b'\x02S-1-5-*\n', 'forged_size': b'\x03note.txt\n'},
    'lister_run': {'records': b'\x00', 'cycle': b'\x84', 'recycle_cycle': b'\x28', 'forged_size': b'\x81'},
    'image_road': dict({'records': b'\x00', 'cycle': b'\x01', 'recycle_cycle': b'\x04', 'forged_size': b'\x0c'},
                       **{name: b'\x08' for name in MFT_RUN_LISTS}),
}


def main():
    made = seeds()
    corpus = os.path.join(REPO, 'fuzz', 'corpus')
    for target, names in TARGETS.items():
        for name in names:
            with open(os.path.join(corpus, target, 'seed_' + name), 'wb') as f:
                f.write(made[name])
    for target, heads in HEADED.items():
        os.makedirs(os.path.join(corpus, target), exist_ok=True)
        for name, head in heads.items():
            with open(os.path.join(corpus, target, 'seed_' + name), 'wb') as f:
                f.write(head + made[name])


if __name__ == '__main__':
    main()
