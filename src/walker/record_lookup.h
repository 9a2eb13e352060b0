#pragma once
// The record of a file named by its path, on the context's volume or in its
// extracted $MFT.
#include <cstdint>
#include <string>

class mft_entries_ctx;

// Opens the source first. On a volume the sequence is not written. On an
// $MFT file "/" and "\" both separate, names match in any case, "." and a
// drive alone ("C:") name the root (record 5, whatever its sequence), and
// the last component must name a file. tree_root_path(_utf8) keep the path
// resolved. With close_after the source is closed again.
bool resolve_path_to_record(uint64_t* record, uint16_t* sequence, const std::wstring& path, mft_entries_ctx& context,
                            bool close_after);
