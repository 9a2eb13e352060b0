// Address and hex-byte text readers over arbitrary text: no crash, no read
// outside the text, and what they accept has the promised shape.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/text/address_text.h"
#include "util/text/hex_parse.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;

    std::string v6 = text;
    if (parse_ipv6_text(v6, bytes)) {
        check(bytes.size() % 2 == 0 && !bytes.empty());
        if (bytes.size() == 16) {
            // Our own text of the 16 bytes reads back to them.
            std::string t;
            check(ipv6_to_text(bytes.data(), 16, t));
            std::vector<uint8_t> again;
            check(parse_ipv6_text(t, again) && again == bytes);
        }
    }
    uint32_t v4 = 0;
    if (parse_ipv4_text(text.c_str(), v4, false)) {
        uint32_t swapped = 0;
        check(parse_ipv4_text(text.c_str(), swapped, true) && swapped == __builtin_bswap32(v4));
    } else {
        check(v4 == 0);
    }
    if (parse_hex_bytes(text, bytes)) check(!bytes.empty());
    if (parse_hex_digits(text, bytes)) check(bytes.size() <= text.size() / 2 + 1);
    if (parse_hex_list(text.c_str(), bytes)) check(std::strlen(text.c_str()) <= 80);
    uint8_t exact[4];
    parse_hex_list_exact(text.c_str(), exact, 4);
    if (parse_hex_dump_text(bytes, text)) check(!bytes.empty());
    hex_pairs_to_bytes(bytes, text);
    check(bytes.size() == (text.size() + 1) / 2);
    guid_record g;
    std::string g32 = text;
    parse_guid_hex32(g, g32);
    check(text.size() == 32 ? g32.size() == 35 : g32 == text);
    return 0;
}
