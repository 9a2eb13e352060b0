"""Where the damage sweeps cut an image short (scripts/vok_sweep_cases.py
and scripts/ntfs_sweep_families.py): the points they share, each byte
once, and what of a volume's reads a cut takes."""

SECTOR = 512
# Inside the boot region: nothing left, a part of the boot sector, the boot
# sector alone, and two more sectors of the region.
BOOT_CUTS = (0, 1, SECTOR - 1, SECTOR, 4096, 8191)
MFT_EXTENTS = 6  # extents of the $MFT's data cut at their start, inside their first record and at their last byte


def spread(items, count):
    """At most `count` of the items, evenly spread, in order."""
    items = list(items)
    if len(items) <= count:
        return items
    return [items[i * len(items) // count] for i in range(count)]


class CutPoints:
    """(region, byte) of the cuts of an image of `size` bytes, in order, each byte once."""

    def __init__(self, size):
        self.size, self.points, self.seen = size, [], set()

    def add(self, region, at):
        if 0 <= at < self.size and at not in self.seen:
            self.seen.add(at)
            self.points.append((region, at))

    def boot_and_mft(self, boot, mft, mft_pieces):
        """The boot region's cuts, then those of the $MFT's extents ((byte, length) pieces)."""
        for at in BOOT_CUTS:
            self.add(boot, at)
        for at, n in spread(mft_pieces, MFT_EXTENTS):
            for x in (at, at + SECTOR, at + n - 1):
                self.add(mft, x)

    def past(self, region, reads, cluster):
        """Just past everything read (reads: kind -> (byte, length) pieces), and a cluster further."""
        end = max(at + n for pieces in reads.values() for at, n in pieces)
        self.add(region, end)
        self.add(region, end + cluster)


def taken(reads, cut):
    """The kinds of reads (kind -> (byte, length) pieces) a cut at byte `cut` takes."""
    return {kind for kind, pieces in reads.items() if any(at + n > cut for at, n in pieces)}
