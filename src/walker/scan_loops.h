#pragma once
// The walker's record loops: each opens the context's source, walks a set of
// MFT records, decodes each into one reused entry and hands every accepted
// entry to the dispatcher of the chosen output form. At the end the source is
// closed again (an attached volume the context does not own stays alive).
#include <cstdint>
#include <ostream>
#include <string>

class mft_entries_ctx;

// The range and filtered scans count into context.unread_records the
// records below the record total whose bytes the source did not give.

// Records "-mftstart" to "-mftstart" + "-mftrange" (to the record total when
// the range is 0, which then stores the total into mft_range), each through
// analyze_mft_entry. True only when the scan met a directory.
bool scan_inode_range(std::ostream& out, mft_entries_ctx& context);

// The same range decoded in place: no filters, time window, time warnings or
// header capture, no debug-log lines. True only when it met a directory.
bool scan_entries_inline(std::ostream& out, mft_entries_ctx& context);

// The records named by the inode filters, in ascending order.
bool scan_filtered_inodes(std::ostream& out, mft_entries_ctx& context);

// FILE and BAAD records lying in the volume's free clusters. False with only
// an $MFT file or when $Bitmap cannot be read.
bool scan_unallocated_clusters(std::ostream& out, mft_entries_ctx& context);

// Records of the source from $MFT's own $DATA size, never more than the
// source maps; 0 on failure.
uint64_t count_mft_records(mft_entries_ctx& context);

// Records 1 to 11 ($MFTMirr to $Extend, the root folder among them) are in
// every volume: the number of them whose bytes the source gave but which
// hold no FILE (or BAAD) record, so that a run list leading elsewhere is not
// taken for a volume of free slots. Records the source did not give are left
// to the scans' count. Reads through an open source; 0 without one.
uint64_t missing_system_records(mft_entries_ctx& context);

// With an $MFT file as the source that is shorter than its record 0 says
// $MFT is: "the file holds N bytes of the $MFT's M; read as far as it goes".
// Empty otherwise. Reads through an open source.
std::string cut_mft_file_text(mft_entries_ctx& context);
