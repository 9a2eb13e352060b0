#pragma once
// A disk cut into the stretches a raw scan reads apart, so that the records
// of one volume are joined only with records of the same volume: each
// partition its table names (MBR with its extended chain, GPT) or, on a disk
// without a table, each NTFS volume whose boot sector lies on it; and the
// stretches outside every volume between and around them.
#include <cstdint>
#include <vector>

class RAW_DISK_IO;

struct disk_stretch {
    uint64_t start = 0;   // byte offset on the device
    uint64_t end = 0;     // byte offset past its last byte
    bool volume = false;  // a volume; else bytes outside every volume
    bool ntfs = false;    // the volume begins with an NTFS boot sector
};

// The stretches of the device in order, covering it whole. Empty when the
// device is one stretch: a bare volume that fills it, or bytes that hold no
// partition table and no NTFS boot sector.
std::vector<disk_stretch> disk_stretches(RAW_DISK_IO& device);

// The first byte offset at or past `from`, on a 512-byte step, that holds an
// NTFS boot sector whose geometry is usable, and that volume's length in
// bytes (its sectors and the backup boot sector after them); false when
// none lies before the device's end.
bool find_ntfs_boot_sector(RAW_DISK_IO& device, uint64_t from, uint64_t& at, uint64_t& length);
