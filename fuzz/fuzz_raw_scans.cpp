// Scans of raw bytes: printable tests, text searches, TAB expansion, hex
// dumps and the byte-buffer range writer, all over an exact-size copy.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "util/hexview/hex_view.h"
#include "util/hexview/qe_hex_view.h"
#include "util/text/printable.h"
#include "util/text/tab_expand.h"
#include "util/text/text_search.h"

#include "fuzz_check.h"

// Takes four steering bytes off the front and runs the text, search and dump helpers over the
// rest. The buffer is kept both as bytes and as a string of the same length, and the results are
// checked against that length. The dump calls at the end have no checks of their own and rely on a
// bad read being caught.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly four bytes are allowed and give an empty buffer, passed on as a null pointer with
    // length 0.
    if (size < 4 || size > 65536) return 0;
    // The first four bytes steer the calls; the rest is the buffer.
    const uint8_t width = data[0] % 12, min_len = data[1] % 8, flags = data[2] & 0xF;
    const uint32_t start = data[3];
    std::vector<uint8_t> bytes(data + 4, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const uint32_t n = uint32_t(bytes.size());

    std::string text(bytes.begin(), bytes.end()), out;
    is_printable_text(text);
    is_printable_bytes(bytes);
    check(printable_prefix_length(bytes) <= int32_t(n));
    filter_printable(out, p, int32_t(n), flags & 1, flags & 2 ? '.' : 0);
    check(out.size() <= n);
    to_identifier(out, text);
    check(out.size() <= n);
    std::string serial, base, sep;
    parse_device_serial(serial, base, sep, text);

    std::vector<uint64_t> offsets;
    // At most seven bytes, and empty when min_len is 0 or the buffer is.
    std::string needle = text.substr(0, min_len);
    find_utf16_text_offsets(needle, p, n, offsets, 0, false);
    // Each needle character takes two bytes in UTF-16, so with "ab" and a 10-byte buffer the last
    // valid offset is 6.
    for (uint64_t o : offsets) check(o + 2 * needle.size() <= n);
    find_ascii_text_offsets(needle, p, n, offsets, 0, false);
    for (uint64_t o : offsets) check(o + needle.size() <= n);
    uint64_t pos = 0;
    find_after(pos, text, start, needle);
    // The first and last min_len bytes serve as the two parts to find, cut to the buffer's length;
    // in a short buffer they overlap.
    contains_in_order(bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (min_len < n ? min_len : n)),
                      std::vector<uint8_t>(bytes.end() - (min_len < n ? min_len : n), bytes.end()));

    out.clear();
    // Without flag 4 the output may not be shorter than the input rounded down to an even length;
    // with it no lower bound holds.
    if (expand_tabs(p, n, width, out, flags & 4)) check(out.size() >= n - n % 2 || (flags & 4));

    std::ostringstream os;
    hex_dump(os, p, n, flags & 8, min_len, "|");
    qe::binary_data view(bytes, false);
    view.set_display_flags(flags);
    write_binary_data_range(view, os, start, uint32_t(data[1]) << 4, 0x1000);
    write_binary_data(os, view);
    std::string hex;
    // Asks for 64 more than the buffer holds, so the end of the data has to be handled by the
    // callee.
    hex_view_to_string(hex, view, start, n + 64, 0, true);
    return 0;
}
