#pragma once
// The MFT MACB table: for each distinct timestamp of one MFT entry, one row
// per name of the entry with the entry's numbers and texts, the timestamp
// and the si / fn / fn 8.3 MACB flags that fall on it. Rendered by the
// option object's table writer (text table, delimited or multi-line).
#include <cstdint>
#include <ostream>

#include "frame/timeline/bodyfile.h"
#include "frame/timeline/l2t_writer.h"

// Title and width of the SHA-256 column.
inline constexpr const char* sha256_column_title = "SHA256 hash";
inline constexpr uint64_t sha256_column_width = 64;

// With the header pending (the flag is cleared) the column set is registered
// anew in the context's option object, process-wide, and the header line
// written; rows go out only with an option object and for stamps inside the
// context's window (a window start of 0 admits every stamp). Long names
// first, then short names; empty names write no row. Returns 1.
int write_mft_macb_csv(uint8_t& header_pending, std::ostream& out, macb_context_map& stamps,
                       log2timeline_context& context);
