// $SDS entries decoded to text.
#include "ntfs/security/security_descriptor.h"

#include <cstring>

#include "util/bytes/le_read.h"
#include "ntfs/security/sd_text.h"
#include "util/text/number_text.h"

namespace {

// The SID at offset `at` of the descriptor, "" when absent or not inside it.
std::string sid_text_at(const uint8_t* d, uint32_t size, uint32_t at) {
    // Testing at against size first keeps the subtraction from wrapping; the 8 bytes are the fixed
    // part of a SID.
    if (at == 0 || at >= size || size - at < 8) return std::string();
    std::string text;
    sid_to_string(text, d + at, size - at);
    return text;
}

// No damage record is requested and the result is ignored: readable ACEs still give lines, and
// skipped ones leave no note.
void acl_lines(const uint8_t* d, uint32_t size, uint32_t at, std::vector<std::string>& lines) {
    acl_entries entries;
    parse_acl(entries, d, at, size);
    for (const auto& [key, ace] : entries) lines.push_back(ace_line(ace));
}

}  // namespace

void _SECURITY_IDENTIFIER::clear() {
    sds_offset = 0;
    security_id = 0;
    owner_sid.clear();
    group_sid.clear();
    sacl_lines.clear();
    dacl_lines.clear();
}

bool _SECURITY_IDENTIFIER::init(const SDS_RECORD_HEADER* header, uint32_t length) {
    return init(reinterpret_cast<const uint8_t*>(header), length);
}

bool _SECURITY_IDENTIFIER::init(const uint8_t* entry, uint32_t length) {
    clear();
    if (!entry || length < sds_header_size) return false;
    SDS_RECORD_HEADER h;
    // Copied out because the entry is a plain byte pointer with no promise of alignment.
    std::memcpy(&h, entry, sizeof h);
    // The lower bound keeps the subtraction for size from wrapping; a stored length of 60 leaves a
    // 40-byte descriptor.
    if (h.length > length || h.length < sds_header_size) return false;
    sds_offset = h.offset;
    security_id = h.security_id;
    const uint8_t* d = entry + sds_header_size;
    const uint32_t size = h.length - sds_header_size;
    // The ids are already set at this point, so a false result can still carry them.
    if (size < 20) return false;
    const uint32_t owner = le::u32(d + 4), group = le::u32(d + 8), sacl = le::u32(d + 12), dacl = le::u32(d + 16);
    owner_sid = sid_text_at(d, size, owner);
    group_sid = sid_text_at(d, size, group);
    if (sacl) acl_lines(d, size, sacl, sacl_lines);
    if (dacl) acl_lines(d, size, dacl, dacl_lines);
    // Judged by the stored offsets, not the texts: an owner offset out of range leaves owner_sid
    // empty and still gives true.
    return owner != 0 || group != 0;
}
