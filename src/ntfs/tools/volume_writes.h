#pragma once
// The write side of the volume: raw bytes at a device offset, whole
// clusters, MFT records with their update-sequence protection renewed, and
// the data of a record's first $DATA attribute (CNtfs members declared with
// the volume). Every write needs a device its caller opened writable; a
// write never touches cluster 0, a sparse cluster or a cluster outside the
// volume, and a resident write stays inside its attribute's value.
#include <cstdint>

class RAW_DISK_IO;

// Renews the update-sequence protection of a FILE (header test), INDX, RCRD
// or RSTR buffer of `length` bytes at `stride`: the update sequence number
// is incremented and every sector tail is saved in the array and replaced by
// it. False, nothing changed, when the array does not lie inside the buffer
// or length is not (count - 1) x stride. Other signatures: true, unchanged.
bool protect_update_sequence(uint8_t* record, uint32_t length, uint32_t stride);

// Writes *length bytes at base + offset; *length out: bytes written. False
// for a null or read-only device.
bool write_volume_bytes(RAW_DISK_IO* device, int64_t base, int64_t offset, const uint8_t* buffer, uint32_t* length);
