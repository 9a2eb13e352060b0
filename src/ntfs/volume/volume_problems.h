#pragma once
// Why a volume could not be opened, and what of an opened volume its source
// lacks, as texts for the front ends to say on standard error (the library
// itself writes no message).
#include <cstdint>
#include <string>
#include <vector>

class CNtfs;
class RAW_DISK_IO;

// Why no NTFS volume opens at `offset` of the image or device at `path`,
// judged from the source as read: "cannot be opened", "the source is empty",
// "offset lies beyond the end of the source", "boot sector cannot be read",
// "no NTFS boot sector at this offset", else "$MFT record 0 cannot be read or
// is damaged".
std::string volume_open_problem(const std::string& path, uint64_t offset);
// The same for a device already made (a VMware chain, a drive).
std::string volume_open_problem(RAW_DISK_IO& device, uint64_t offset);
// The line a front end writes when it takes no volume from the image at
// `path`, naming the item and why: "prob opening image: PATH: REASON\n" when
// the system finds nothing by that name (its reason, or "empty path"), else
// "prob opening volume: PATH at offset 0xN: " and volume_open_problem's text.
std::string image_open_line(const std::string& path, uint64_t offset);
// Its forms alone: the first empty when the system finds the path.
std::string image_missing_line(const std::string& path);
std::string volume_open_line(const std::string& path, uint64_t offset);
// For the files of a VMware chain: what the chain check says of them (a
// child without its parent, a parent of another CID), else as above.
std::string vmdk_volume_open_problem(const std::vector<std::wstring>& files, uint64_t offset);

// For a volume whose source ends before the size its boot sector gives (a
// cut image): "the source holds N bytes of the volume's M; read as far as it
// goes". Empty when the source holds the whole volume.
std::string cut_volume_text(const CNtfs& volume);

// Bytes of the source from the volume's start on; 0 without an open device.
uint64_t bytes_on_source(const CNtfs& volume);

// Clusters of the volume that begin on its source (the last may be cut); 0
// without an open device. A cut image or a forged run list names clusters
// past them, which no read can give.
uint64_t clusters_on_source(const CNtfs& volume);

// Record numbers a walk of the $MFT may visit: as many as the clusters its
// runs place on the source hold, each run counted with its part on the
// source only (sparse runs and runs past the source count nothing), and at
// least record 0, which the boot sector places. However long a forged run,
// and wherever it stands in the list, a walk so bounded reads no more than
// the source holds; the records past the bound cannot be read. The record
// count itself for a volume read from an $MFT file or an image in memory.
uint64_t mft_records_on_source(const CNtfs& volume);

// Records the $MFT's own $DATA headers say it holds, apart from its runs:
// the smaller of its data size and its VCN span, in records. More than its
// runs place means a run list cut short: those records are missing. The
// record count for a volume read from an $MFT file or an image in memory.
uint64_t mft_records_claimed(const CNtfs& volume);

// The $MFT's records, those a walk reads and counts lost when they do not
// read: what its runs map or, when its run list is cut short, what its
// headers claim (the records past the cut are missing), never more than its
// data size holds unless the $MFT's own bitmap calls records past the size in
// use (the size is then the damaged witness). Past the data size there are
// no records: a run list that claims more clusters than the size needs (a
// long sparse or forged run) adds none, read or lost. Reads record 0 and the
// $MFT's bitmap when the runs or headers claim more than the size.
uint64_t mft_records_in_size(CNtfs& volume);

// Bytes [from, from + count) of the $MFT's own $BITMAP (one bit per record,
// bit 0 of byte 0 for record 0), fewer where the bitmap ends; false when
// none read. Record 0 is read again for its $BITMAP attribute.
bool read_mft_bitmap(CNtfs& volume, uint64_t from, uint64_t count, std::vector<uint8_t>& bits);
// Records numbered `records` and up (past a $MFT of that many records) that
// its own bitmap calls in use: a $MFT cut short of records still in use.
// Read a piece at a time, never past the records the volume's clusters
// could hold.
uint64_t mft_records_in_use_past(CNtfs& volume, uint64_t records);
// The bytes the $MFT's data must hold for the records its own bitmap calls
// in use (up to the last of them among the records walked); 0 when the
// bitmap calls none so or does not read.
uint64_t mft_bytes_in_use(CNtfs& volume);
