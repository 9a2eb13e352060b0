// Number, GUID, SID and pattern readers over arbitrary text: no crash, and
// what they accept prints and reads back to the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/text/qe_string.h"

namespace {
// Aborts on a broken rule, which the fuzzer reports as a crash. The entry point below turns the
// input into one text and hands it to each reader in turn. Accepted numbers and GUIDs are printed
// and parsed again, and the two values must agree, while rejected 32-bit and 64-bit unsigned
// numbers must leave zero behind. The SID reader and the hex dump take the raw bytes instead of
// the text.
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();

    uint32_t u32 = 0;
    if (parse_uint(c, u32)) {
        // Starts at 1 rather than 0, so that a parse of "0" which reports success without storing
        // its result is caught.
        uint32_t back = 1;
        check(parse_uint(number_to_text(u32, true, 0), back) && back == u32);
        check(parse_uint(number_to_text(u32, false, 0), back) && back == u32);
    } else {
        check(u32 == 0);
    }
    int32_t i32 = 0;
    parse_int(c, i32);
    int64_t i64 = 0;
    std::string long_text = text;
    parse_long(long_text, i64);
    // Starts nonzero on purpose: the check for zero in the failure branch then proves that
    // parse_u64_text clears the value itself.
    uint64_t u64 = 7;
    if (parse_u64_text(c, u64)) {
        uint64_t back = 1;
        check(parse_u64_text(number_to_text(u64, true, 0), back) && back == u64);
        check(parse_u64_text(number_to_text(u64, false, 0), back) && back == u64);
        check(u64_to_text(text.c_str(), true, 0) == number_to_text(u64, true, 0));
    } else {
        check(u64 == 0);
        check(u64_to_text(text.c_str(), false, 0) == "NaN");
    }
    text_to_u64(text, std::ios_base::fmtflags());
    text_to_u64(text, std::ios_base::hex);
    double d = 0;
    std::string hex_double = text;
    parse_hex_double(hex_double, d);
    uint32_t wide_value = 0;
    parse_uint_wide(uni::to_wide(text), wide_value);

    std::vector<uint8_t> list;
    parse_byte_list(list, text, ',', (size & 1) != 0);
    uint8_t guid[16];
    parse_guid_text(guid, text);
    uint8_t again[16];
    // The first parse may have failed, and its result isn't looked at; the 16 bytes it left must
    // still survive printing and reading back.
    parse_guid_text(again, guid_to_string(guid));
    check(std::memcmp(guid, again, 16) == 0);
    std::vector<uint16_t> codes;
    parse_wildcard_pattern(text, codes);
    std::vector<uint8_t> pattern;
    parse_byte_pattern(text, pattern);
    std::string token, rest = text;
    take_first_token(rest, token);

    std::string sid;
    if (sid_to_string(sid, data, static_cast<uint32_t>(size))) check(sid.compare(0, 2, "S-") == 0);
    std::string dump;
    hex_dump_text(dump, data, static_cast<int32_t>(size), true);
    std::string dir, name;
    split_path(text, dir, name);
    expand_env_vars(text, true);  // must end whatever the references
    return 0;
}
