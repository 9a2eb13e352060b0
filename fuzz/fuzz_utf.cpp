// UTF-8, UTF-16LE and wide-text conversions and the UTF-16 framing helpers
// over arbitrary bytes: no crash, no read past the given length, and the
// round trips that must hold do hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/text/qe_string.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> vec(data, data + size);
    const auto len = static_cast<int32_t>(size);

    // UTF-8 decoding: the all-or-nothing and the prefix-keeping forms agree.
    std::wstring w;
    bool ok8 = uni::utf8_to_wide(w, bytes);
    std::wstring all = uni::to_wide(bytes);
    check(ok8 ? all == w : all.empty());
    check(uni::utf8_length(bytes) == (ok8 ? static_cast<int32_t>(w.size()) : 0));
    std::vector<uint32_t> cps;
    check(uni::utf8_to_code_points(cps, bytes) == ok8);
    check(cps.size() == w.size());
    std::vector<uint16_t> u16;
    uni::utf8_to_utf16(u16, bytes);
    std::string latin;
    uni::latin1_to_utf8(latin, bytes);
    check(latin.empty() || uni::to_wide(latin).size() == size);

    // UTF-16LE decoding: the decoded text survives a trip through UTF-8, and
    // well-formed UTF-16 encodes back to the same units.
    std::string s8;
    bool ok16 = uni::utf16_to_utf8(s8, data, len);
    std::wstring w16;
    bool okw = uni::utf16_to_wide(w16, vec);
    check(size < 2 || okw == ok16);
    if (okw) check(uni::to_wide(uni::to_utf8(w16)) == w16);
    std::vector<uint16_t> units;
    uni::bytes_to_utf16_units(units, vec);
    check(units.size() == size / 2);
    std::vector<uint32_t> points;
    if (uni::utf16_to_code_points(points, units)) {
        bool lone = false;
        for (uint32_t cp : points) lone |= (cp >= 0xD800 && cp <= 0xDFFF);
        std::vector<uint16_t> again;
        if (!lone) {
            check(uni::code_points_to_utf16(again, points));
            check(again == units);
        }
    }

    // Framing helpers take no more than the byte count allows.
    std::wstring ws;
    int32_t taken = utf16_to_wstring(data, ws, len);
    check(taken >= 0 && taken <= len && taken % 2 == 0);
    check(ws.size() <= static_cast<size_t>(taken / 2));
    std::string str;
    int32_t taken2 = utf16_to_string(data, str, len, true);
    check(taken2 <= len);
    if (!ws.empty()) check(uni::to_wide(str) == ws);
    std::vector<std::wstring> multi;
    check(utf16_multi_to_wstrings(data, multi, len) == static_cast<int32_t>(size / 2 * 2));
    std::vector<std::string> lines;
    split_text_lines_utf8(data, len, true, false, lines);
    std::vector<std::string> pieces;
    split_string(bytes, ',', pieces, true, true, false);
    std::vector<std::wstring> wpieces;
    split_wstring(ws, L'\\', wpieces, true, true);

    std::vector<uint16_t> aligned(units);
    const uint16_t* cur = aligned.data();
    auto left = static_cast<int32_t>(aligned.size());
    for (int guard = 0; left > 0 && guard <= static_cast<int>(aligned.size()); ++guard) {
        int32_t before = left;
        read_utf16_line(cur, left, (size & 1) != 0);
        if (left == before) break;  // no further line end
        check(left < before && left >= 0);
    }

    std::vector<wchar_t> wbuf(ws.begin(), ws.end());
    if (!wbuf.empty()) {
        auto bytes_in = static_cast<int32_t>(wbuf.size() * 4);
        check(filter_xml_element_wide(wbuf.data(), bytes_in, L"b"));
        check(bytes_in >= 0 && static_cast<size_t>(bytes_in) <= wbuf.size() * 4);
    }

    _UNICODE_STRING_EX counted(static_cast<uint16_t>(4));
    std::string z(bytes.c_str());
    counted.append(z.c_str());
    counted.append(std::wstring(ws.c_str()).c_str());
    check(counted.Length <= counted.MaximumLength);
    return 0;
}
