// Line splitters, line-end markers and text decoders over arbitrary bytes
// (Zone.Identifier streams and other texts come from evidence).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "util/cell/line_ends.h"
#include "util/cell/text_escapes.h"
#include "util/cell/text_lines.h"

// Feeds the same bytes to each splitter and decoder in turn. Most calls only have to return
// without a fault; the aborts mark the results that must hold for any input, such as the
// quoted-printable round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Some of the calls take a signed 32-bit length, so larger sizes are clamped before the cast
    // could turn negative.
    const int32_t n = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    const uint32_t n32 = static_cast<uint32_t>(n);

    std::vector<std::string> lines;
    std::vector<std::wstring> wlines;
    uint32_t count = 0;
    buffer_to_lines(bytes, lines);
    // A successful split may not report more lines than there are input bytes: three bytes give at
    // most three.
    if (split_lines(count, lines, data, n32, true, true) && count > size) std::abort();
    split_buffer_lines(data, n, lines);
    split_buffer_at(data, n, ',', lines, count, true);
    split_buffer_at_pair(data, n32, 0x0A0D, lines, false);
    split_text_lines(data, n32, wlines);
    utf16_buffer_to_lines(bytes, wlines);
    find_prefixed_lines(data, n32, "zoneid", lines, true);

    // Every LF becomes a marker.
    std::string marked = text;
    show_line_endings(marked);
    if (marked.find('\n') != std::string::npos) std::abort();

    std::string crlf;
    // An LF at index 0 has no room for a CR before it, so it fails too; "a\nb" has to come out as
    // "a\r\nb".
    if (lf_to_crlf(data, n32, crlf))
        for (size_t i = 0; i < crlf.size(); ++i)
            if (crlf[i] == '\n' && (i == 0 || crlf[i - 1] != '\r')) std::abort();

    std::string out;
    percent_decode(out, text, ',', ";");
    std::string enc, dec;
    quoted_printable_encode(enc, text);
    if (quoted_printable_decode(dec, enc) != text) std::abort();

    std::vector<std::string> pieces;
    std::multimap<int, int> by_number;
    std::multimap<char, int> by_letter;
    split_template(pieces, by_number, by_letter, text);
    // Each mapped value is an index into pieces: with three pieces, only 0 to 2 pass.
    for (const auto& [k, v] : by_number)
        if (v < 0 || static_cast<size_t>(v) >= pieces.size()) std::abort();
    return 0;
}
