// Security descriptor text.
#include "ntfs/security/sd_text.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include "util/bytes/le_read.h"
#include "ntfs/security/sid_names.h"
#include "util/text/number_text.h"

namespace {

// Turns a self-relative security descriptor into text, as indented lines or as one compact line.
// Both forms read the four header offsets first and then resolve each nonzero one to a SID or an
// ACL. ACLs go through parse_acl, which merges ACEs into a map sorted by SID text and type name
// and records in acl_damage what it could not read, so that the writers can note it. This enum is
// the verdict on one SID, and the writers and parse_acl consult it before converting the SID.
enum class sid_fit { absent, ok, out_of_range };

// The SID at offset `at` of a buffer of `size` bytes: its length when its
// header and all its sub-authorities lie inside.
sid_fit sid_at(uint32_t size, const uint8_t* base, uint32_t at, uint32_t& length) {
    length = 0;
    if (at == 0) return sid_fit::absent;
    // Testing at > size first keeps the subtraction from wrapping. Eight bytes must fit before the
    // sub-authority count at at + 1 may be read.
    if (at > size || size - at < 8) return sid_fit::out_of_range;
    length = 8 + 4 * uint32_t(base[at + 1]);
    // With size 100 and at 72 there are 28 bytes left: a count of 5 needs exactly 28 and fits, a
    // count of 6 needs 32 and does not.
    if (length > size - at) {
        length = 0;
        return sid_fit::out_of_range;
    }
    return sid_fit::ok;
}

// These types carry a flags word and up to two GUIDs between the mask and the SID, so
// ace_sid_offset must compute where the SID starts.
bool is_object_ace(uint8_t type) {
    return (type >= 5 && type <= 8) || type == 0x0B || type == 0x0C || type == 0x0F || type == 0x10;
}

// Descriptor header fields; a descriptor shorter than its 20-byte header has
// none of them.
struct sd_offsets {
    uint32_t owner = 0, group = 0, sacl = 0, dacl = 0;
    bool whole = false;
};

// Only the header's presence is checked here. The offsets are returned as stored, and whoever
// follows one must test it against the size.
sd_offsets read_offsets(const uint8_t* d, uint32_t size) {
    sd_offsets o;
    if (!d || size < 20) return o;
    o.owner = le::u32(d + 4);
    o.group = le::u32(d + 8);
    o.sacl = le::u32(d + 12);
    o.dacl = le::u32(d + 16);
    o.whole = true;
    return o;
}

std::string damage_note(const acl_damage& damage) {
    std::ostringstream os;
    os << "(" << damage.aces_skipped << " of " << damage.ace_count << " ACEs out of range)";
    return os.str();
}

// A SID that does not fit still gets its line, with empty brackets and the note, so the reader
// sees that the descriptor named one.
void write_sid_line(std::ostream& out, const std::string& indent, const char* label, const uint8_t* d,
                    uint32_t size, uint32_t at) {
    uint32_t length = 0;
    const sid_fit fit = sid_at(size, d, at, length);
    std::string text;
    if (fit == sid_fit::ok) sid_to_string(text, d + at, length);
    out << indent << label << " [" << text << "]";
    if (fit == sid_fit::out_of_range) out << " (out of range)";
    out << "\n";
}

void write_acl_block(std::ostream& out, const std::string& indent, const char* heading, const uint8_t* d,
                     uint32_t size, uint32_t at) {
    acl_entries entries;
    acl_damage damage;
    parse_acl(entries, d, at, size, &damage);
    // An intact ACL without ACEs prints nothing, not even its heading; a damaged one gets the
    // heading and the notes even when no ACE was read.
    if (entries.empty() && !damage.any()) return;
    out << "\n" << indent << heading;
    if (damage.header_out_of_range) out << " (out of range)";
    out << "\n";
    out.fill(' ');
    // Lines come in key order, by SID text and then type, not in the order of the ACEs in the
    // list.
    for (const auto& [key, ace] : entries) out << indent << ace_line(ace) << "\n";
    if (damage.size_out_of_range) out << indent << "(ACL size out of range)\n";
    if (damage.aces_skipped) out << indent << damage_note(damage) << "\n";
}

void compact_sid(std::ostream& os, const char* key, const uint8_t* d, uint32_t size, uint32_t at) {
    uint32_t length = 0;
    const sid_fit fit = sid_at(size, d, at, length);
    os << "\"" << key << "\":\"";
    if (fit == sid_fit::out_of_range) {
        os << "(out of range)\"";
        return;
    }
    std::string text;
    sid_to_string(text, d + at, length);
    os << text;
    std::string name;
    // Only a SID with two sub-authorities is looked up. Its second one lies at byte 8 + 4 = 12,
    // inside the 16 bytes sid_at has confirmed; for S-1-5-32-544 that is 544.
    if (d[at + 1] == 2 && rid_name(int32_t(le::u32(d + at + 12)), name)) os << " (" << name << ")";
    os << "\"";
}

void compact_acl(std::ostream& os, const char* label, const uint8_t* d, uint32_t size, uint32_t at) {
    acl_entries entries;
    acl_damage damage;
    parse_acl(entries, d, at, size, &damage);
    if (entries.empty() && !damage.any()) return;
    std::string list;
    for (const auto& [key, ace] : entries)
        list += "\"" + ace.ace_type + "|" + ace.account_name + "|" + ace.access_mask + "\";";
    if (damage.header_out_of_range) list += "\"(out of range)\";";
    else if (damage.size_out_of_range) list += "\"(ACL size out of range)\";";
    if (damage.aces_skipped) list += "\"" + damage_note(damage) + "\";";
    // Each item ends in ";", and the last one turns into the closing bracket. The list cannot be
    // empty here: without entries some damage flag is set, and each adds an item.
    list.back() = ']';
    os << ";\"" << label << "\"=[" << list << ";";
}

}  // namespace

void ace_type_name(uint8_t type, std::string& out, bool short_form) {
    static const char* const long_names[9] = {
        "ACCESS_ALLOWED_ACE_TYPE",          "ACCESS_DENIED_ACE_TYPE",        "SYSTEM_AUDIT_ACE_TYPE",
        "SYSTEM_ALARM_ACE_TYPE",            "ACCESS_ALLOWED_COMPOUND_ACE_TYPE", "ACCESS_ALLOWED_OBJECT_ACE_TYPE",
        "ACCESS_DENIED_OBJECT_ACE_TYPE",    "SYSTEM_AUDIT_OBJECT_ACE_TYPE",  "SYSTEM_ALARM_OBJECT_ACE_TYPE"};
    static const char* const short_names[9] = {"access allowed", "access denied", "system audit",
                                               "system alarm",   "access allowed", "access allowed",
                                               "access denied",  "system audit",  "system alarm"};
    // Both tables end at type 8, so this test also guards the index below.
    if (type > 8) {
        out = "unknown";
        return;
    }
    // Short names repeat: types 0, 4 and 5 are all "access allowed". parse_acl builds its key from
    // this text, so such ACEs of one SID merge into one entry.
    out = short_form ? short_names[type] : long_names[type];
}

void access_mask_text(uint32_t mask, std::string& out) {
    static const struct {
        int bit;
        const char* name;
    } names[] = {{31, "GENERIC_READ"}, {30, "GENERIC_WRITE"}, {29, "GENERIC_EXECUTE"},
                 {28, "GENERIC_ALL"},  {16, "DELETE"},        {17, "READ_CONTROL"},
                 {18, "WRITE_DAC"},    {19, "WRITE_OWNER"},   {20, "SYNCHRONIZE"},
                 {24, "ACCESS_SYSTEM_SECURITY"}, {25, "MAXIMUM_ALLOWED"}};
    // Bits without a table entry, among them the low 16, leave no trace: 0x00120089 gives
    // "READ_CONTROL | SYNCHRONIZE", and a mask of 0x89 gives an empty text.
    out.clear();
    for (const auto& n : names)
        if (mask & (1u << n.bit)) {
            out += n.name;
            out += " | ";
        }
    if (!out.empty()) out.resize(out.size() - 3);
}

bool ace_sid_offset(const uint8_t* ace, uint32_t ace_size, uint32_t& offset) {
    offset = 8;
    if (!is_object_ace(ace[0])) return true;
    if (ace_size < 12) return false;
    const uint32_t flags = le::u32(ace + 8);
    // Each of the two low flag bits announces a 16-byte GUID after the flags word, so the SID
    // starts at 12 with none, 28 with one and 44 with both.
    offset = 12 + ((flags & 1) ? 16 : 0) + ((flags & 2) ? 16 : 0);
    return true;
}

bool parse_acl(acl_entries& out, const uint8_t* descriptor, uint32_t acl_offset, uint32_t descriptor_length,
                    acl_damage* damage) {
    acl_damage local;
    acl_damage& dmg = damage ? *damage : local;
    // Results of an earlier walk are reset, but out is not cleared, so entries already in it take
    // part in the merging.
    dmg = acl_damage{};
    if (!descriptor || acl_offset > descriptor_length || descriptor_length - acl_offset < 8) {
        dmg.header_out_of_range = true;
        return false;
    }
    const uint8_t* acl = descriptor + acl_offset;
    uint32_t acl_end = acl_offset + le::u16(acl + 2);
    if (acl_end > descriptor_length) {
        dmg.size_out_of_range = true;
        // Clipping to the descriptor lets the ACEs that do lie inside still be read, while the
        // flag keeps the result false.
        acl_end = descriptor_length;
    }
    dmg.ace_count = le::u16(acl + 4);
    uint32_t pos = acl_offset + 8;
    for (uint32_t k = 0; k < dmg.ace_count; ++k) {
        // pos can lie past the end from the start: an ACL at 20 with a stored size of 4 ends at 24
        // while pos is 28. Every ACE not yet visited is then counted as skipped.
        if (pos > acl_end || acl_end - pos < 8) {
            dmg.aces_skipped += dmg.ace_count - k;
            break;
        }
        const uint8_t* ace = descriptor + pos;
        const uint32_t ace_size = le::u16(ace + 2);
        // If the third of 5 ACEs has a size of 4, k is 2 and 5 - 2 = 3 ACEs are skipped.
        if (ace_size < 8 || ace_size > acl_end - pos) {
            // Where the next ACE would start is unknown from here on.
            dmg.aces_skipped += dmg.ace_count - k;
            break;
        }
        // Advanced before the SID is examined, so an ACE with a bad SID costs only itself and the
        // walk goes on with the next.
        pos += ace_size;
        uint32_t sid_offset = 0, sid_length = 0;
        if (!ace_sid_offset(ace, ace_size, sid_offset) ||
            sid_at(ace_size, ace, sid_offset, sid_length) != sid_fit::ok) {
            ++dmg.aces_skipped;
            continue;
        }
        WIN_ACE_PARSED parsed;
        ace_type_name(ace[0], parsed.ace_type, true);
        access_mask_text(le::u32(ace + 4), parsed.access_mask);
        sid_to_string(parsed.sid, ace + sid_offset, sid_length);
        parsed.account_name = sid_name_text(ace + sid_offset, sid_length);
        const std::string key = parsed.sid + parsed.ace_type;
        auto it = out.find(key);
        if (it == out.end()) {
            out.emplace(key, std::move(parsed));
        } else {
            // Mask texts are joined without removing repeats: two ACEs that both grant DELETE give
            // "DELETE | DELETE".
            it->second.access_mask += " | ";
            it->second.access_mask += parsed.access_mask;
        }
    }
    return !dmg.any();
}

std::string ace_line(const WIN_ACE_PARSED& ace) {
    std::ostringstream os;
    // The widths are minimums; a longer account name is not cut and pushes the mask to the right.
    os << std::left << std::setfill(' ') << std::setw(15) << ace.ace_type << " " << std::setw(15)
       << ace.account_name << " " << ace.access_mask;
    return os.str();
}

std::ostream& sd_to_text(std::ostream& out, const uint8_t* descriptor, uint32_t size, const char* indent) {
    const std::string in = indent ? indent : "";
    out << in << "Security Identifiers\n";
    const sd_offsets o = read_offsets(descriptor, size);
    // A null descriptor leaves just the heading, while one shorter than its header also gets the
    // note.
    if (!o.whole) {
        if (descriptor) out << in << "(descriptor header out of range)\n";
        return out;
    }
    if (o.owner) write_sid_line(out, in, "owner sid", descriptor, size, o.owner);
    if (o.group) write_sid_line(out, in, "group sid", descriptor, size, o.group);
    if (o.sacl) write_acl_block(out, in, "System Access Control List", descriptor, size, o.sacl);
    if (o.dacl) write_acl_block(out, in, "Discretionary Access Control List", descriptor, size, o.dacl);
    out << std::right;
    out.fill(' ');
    return out;
}

std::ostream& sd_to_compact_text(std::ostream& out, const uint8_t* descriptor, uint32_t size, bool braces,
                                 bool with_acls) {
    // Built in a stream of its own, so hex or fill settings on the caller's stream do not alter
    // the pieces.
    std::ostringstream os;
    if (braces) os << "{";
    const sd_offsets o = read_offsets(descriptor, size);
    if (o.whole) {
        if (o.owner) compact_sid(os, "owner_sid", descriptor, size, o.owner);
        if (o.group) {
            os << ";";
            compact_sid(os, "group_sid", descriptor, size, o.group);
        }
        if (with_acls) {
            // compact_acl writes its own leading ";" and nothing at all for an intact empty ACL,
            // so no separator belongs here.
            if (o.sacl) compact_acl(os, "sacl", descriptor, size, o.sacl);
            if (o.dacl) compact_acl(os, "dacl", descriptor, size, o.dacl);
        }
    } else if (descriptor) {
        os << "\"(descriptor header out of range)\"";
    }
    if (braces) os << "}";
    return out << os.str();
}
