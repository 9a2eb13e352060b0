// Security descriptor dumps.
#include "ntfs/security/sd_dump.h"

#include <cstring>
#include <iomanip>

#include "util/bytes/le_read.h"
#include "ntfs/security/sd_text.h"
#include "ntfs/security/sid_names.h"
#include "util/hexview/hex_view.h"
#include "util/text/number_text.h"

namespace {

// label, then the value in `digits` hex digits; no line break.
std::ostream& field(std::ostream& out, const char* label, uint64_t value, int digits) {
    // The value parameter is uint64_t, so a single byte prints as a number and not as a character.
    // setw holds for one insertion only and so comes right before the value: 0x14 in 8 digits
    // gives 00000014.
    return out << label << std::setfill('0') << std::right << std::hex << std::setw(digits) << value;
}

std::ostream& out_of_range(std::ostream& out) { return out << "(out of range)\n"; }

// Appends in table order, which need not be bit order. The size on entry is kept so that the trim
// of three characters removes only a separator added here; with no named bit set the string stays
// as it was.
void join_names(std::string& out, uint32_t bits, const std::pair<int, const char*>* names, size_t count) {
    const size_t before = out.size();
    for (size_t i = 0; i < count; ++i)
        if (bits & (1u << names[i].first)) {
            out += names[i].second;
            out += " | ";
        }
    if (out.size() > before) out.resize(out.size() - 3);
}

}  // namespace

void sd_control_text(uint16_t control, std::string& out) {
    static const std::pair<int, const char*> names[] = {
        {0, "SE_OWNER_DEFAULTED"},        {1, "SE_GROUP_DEFAULTED"},        {2, "SE_DACL_PRESENT"},
        {3, "SE_DACL_DEFAULTED"},         {4, "SE_SACL_PRESENT"},           {5, "SE_SACL_DEFAULTED"},
        {8, "SE_DACL_AUTO_INHERIT_REQ"},  {9, "SE_SACL_AUTO_INHERIT_REQ"},  {10, "SE_DACL_AUTO_INHERITED"},
        {11, "SE_SACL_AUTO_INHERITED"},   {12, "SE_DACL_PROTECTED"},        {13, "SE_SACL_PROTECTED"},
        {14, "SE_RM_CONTROL_VALID"},      {15, "SE_SELF_RELATIVE"}};
    join_names(out, control, names, std::size(names));
}

void ace_flags_text(uint8_t flags, std::string& out) {
    // Table order is output order: flags 0x88 give FAILED_ACCESS_ACE_FLAG before INHERIT_ONLY_ACE.
    // Bit 5 has no name and adds nothing.
    static const std::pair<int, const char*> names[] = {
        {0, "OBJECT_INHERIT_ACE"}, {1, "CONTAINER_INHERIT_ACE"}, {2, "NO_PROPAGATE_INHERIT_ACE"},
        {7, "FAILED_ACCESS_ACE_FLAG"}, {3, "INHERIT_ONLY_ACE"}, {4, "INHERITED_ACE"},
        {6, "SUCCESSFUL_ACCESS_ACE_FLAG"}};
    // join_names appends, and dump_ace passes a string that still holds the ACE type name.
    out.clear();
    join_names(out, flags, names, std::size(names));
}

std::ostream& dump_sd_header(std::ostream& out, const uint8_t* d, uint32_t length) {
    out << "- Security Descriptor -\n";
    // The last field read is the four bytes at 16, so this one test covers all the reads below.
    if (!d || length < 20) return out_of_range(out);
    field(out, "rev:                0x", d[0], 2) << "\n";
    field(out, "pad:                0x", d[1], 2) << "\n";
    std::string control;
    sd_control_text(le::u16(d + 2), control);
    field(out, "control:            0x", le::u16(d + 2), 4) << " [ " << control << " ] \n";
    field(out, "owner:              0x", le::u32(d + 4), 8) << "\n";
    field(out, "group:              0x", le::u32(d + 8), 8) << "\n";
    field(out, "sacl:               0x", le::u32(d + 12), 8) << "\n";
    field(out, "dacl:               0x", le::u32(d + 16), 8) << "\n";
    return out;
}

std::ostream& dump_acl_header(std::ostream& out, const uint8_t* acl, uint32_t length) {
    if (!acl || length < 8) return out_of_range(out);
    field(out, "rev:                0x", acl[0], 2) << "\n";
    field(out, "pad:                0x", acl[1], 2) << "\n";
    field(out, "size:               0x", le::u16(acl + 2), 4) << "\n";
    field(out, "count:              0x", le::u16(acl + 4), 4) << "\n";
    field(out, "unk:                0x", le::u16(acl + 6), 4) << "\n";
    return out;
}

std::ostream& dump_ace(std::ostream& out, const uint8_t* ace, uint32_t length, uint32_t base) {
    out << "- ACE -\n";
    if (!ace || length < 4) return out_of_range(out) << "\n";
    std::string text;
    ace_type_name(ace[0], text, true);
    field(out, "type:               0x", ace[0], 2) << " (" << text << ")\n";
    ace_flags_text(ace[1], text);
    field(out, "flags:              0x", ace[1], 2) << " ( " << text << " )\n";
    const uint32_t size = le::u16(ace + 2);
    field(out, "size:               0x", size, 4) << "\n";
    // The ACE's own size and the caller's bytes both bound what is read.
    const uint32_t have = size < length ? size : length;
    // Types 0 to 3 share one layout, the mask at byte 4 and the SID at byte 8. The rest are shown
    // as raw bytes after the 4-byte ACE header.
    if (ace[0] <= 3) {
        // A small stored size fails here even when the caller has plenty of bytes, as with a size
        // of 4.
        if (have < 8) return out_of_range(out) << "\n";
        access_mask_text(le::u32(ace + 4), text);
        field(out, "access_mask:        0x", le::u32(ace + 4), 8) << " ( " << text << ") \n";
        dump_sid(out, ace + 8, have - 8);
    } else if (have > 4) {
        // The view begins behind the ACE header, hence base + 4; widening base first keeps the sum
        // from wrapping at 32 bits.
        hex_view_buffer(ace + 4, have - 4, out, 0, uint64_t(base) + 4);
    }
    // The readable part has been dumped by now: a size of 0x24 with 20 bytes given shows those 20,
    // then this note.
    if (size > length) out_of_range(out);
    return out << "\n";
}

std::ostream& dump_sid(std::ostream& out, const uint8_t* sid, uint32_t length) {
    std::string text;
    // A SID takes 8 bytes plus 4 per sub-authority, so a count of 5 needs 28. With fewer the text
    // stays empty, but the fields below are still dumped as far as they reach.
    if (sid && length >= 8 && 8 + 4 * uint32_t(sid[1]) <= length) sid_to_string(text, sid, 8 + 4 * uint32_t(sid[1]));
    out << "sid [" << text << "]\n";
    if (!sid || length < 8) return out_of_range(out);
    field(out, "SID rev:            0x", sid[0], 2) << "\n";
    field(out, "subauthority count: 0x", sid[1], 2) << "\n";
    out << "ident authority:    0x";
    // Hex and the '0' fill are still set from field; only the width must be repeated for each
    // byte. Authority 5 comes out as 000000000005.
    for (int i = 2; i < 8; ++i) out << std::setw(2) << unsigned(sid[i]);
    out << ": " << identifier_authority_name(sid[7]) << "\n";
    const uint32_t count = sid[1];
    for (uint32_t i = 0; i < count; ++i) {
        // Tested per sub-authority so that the readable ones still appear. With 24 bytes and a
        // count of 5, index 3 passes (16 against 16) and index 4 stops (16 against 20).
        if (length - 8 < 4 * (i + 1)) return out_of_range(out);
        const uint32_t value = le::u32(sid + 8 + 4 * i);
        out << "sub_authority[" << std::hex << i;
        field(out, "]:   0x", value, 8) << ": " << sub_authority_name(sid[7], i, value) << "\n";
    }
    return out;
}

// All or nothing, unlike dump_sid: a SID that does not fit whole gives empty brackets and a note.
// The names loop has no bounds test of its own and depends on that early return.
std::ostream& sid_to_text(std::ostream& out, const uint8_t* sid, uint32_t length, bool with_names) {
    std::string text;
    const bool fits = sid && length >= 8 && 8 + 4 * uint32_t(sid[1]) <= length;
    if (fits) sid_to_string(text, sid, 8 + 4 * uint32_t(sid[1]));
    out << "sid [" << text << "]";
    if (!fits) return out << " (out of range)";
    if (with_names) {
        out << " : ";
        for (uint32_t i = 0; i < sid[1]; ++i) {
            if (i) out << ", ";
            out << sub_authority_name(sid[7], i, le::u32(sid + 8 + 4 * i));
        }
    }
    return out;
}
