#include "app/collect/record_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "app/collect/trash_inodes.h"
#include "disk/data_run.h"
#include "frame/console/status_line.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/attribute_framing.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "util/text/uni.h"

namespace {

constexpr uint32_t end_marker = 0xFFFFFFFFu;
// Record flags: in use, folder, and the two that files of $Extend carry.
constexpr uint16_t known_record_flags = 0x0F;
// Smallest place of the first attribute: past the header up to the record
// number (the update sequence array may lie between).
constexpr size_t header_end = 48;
// The first record past the volume's own files (records 0 to 15).
constexpr uint64_t first_user_record = 16;

const char* attribute_name(uint32_t type) {
    switch (type) {
    case ntfs_attr::standard_information: return "$STANDARD_INFORMATION";
    case ntfs_attr::attribute_list: return "$ATTRIBUTE_LIST";
    case ntfs_attr::file_name: return "$FILE_NAME";
    case ntfs_attr::data: return "$DATA";
    case ntfs_attr::index_root: return "$INDEX_ROOT";
    case ntfs_attr::index_allocation: return "$INDEX_ALLOCATION";
    case ntfs_attr::bitmap: return "$BITMAP";
    default: return nullptr;
    }
}

// "the $DATA attribute header of record N is damaged (why)", or of a type
// by its number.
std::string header_text(uint32_t type, uint64_t number, const char* why) {
    std::string text;
    if (const char* name = attribute_name(type)) {
        text = std::string("the ") + name + " attribute header";
    } else {
        char hex[48];
        std::snprintf(hex, sizeof hex, "the attribute header of type 0x%X", type);
        text = hex;
    }
    return text + " of record " + std::to_string(number) + " is damaged (" + why + ")";
}

// Damage to the run of attributes as a whole, not to one of them.
std::string headers_text(uint64_t number, const char* why) {
    return "the attribute headers of record " + std::to_string(number) + " are damaged (" + why + ")";
}

// Whether a run list places exactly the VCNs its header gives, each run at
// a cluster the volume can hold: a header byte the damage changed places a
// run elsewhere or reads the bytes after it as runs. An empty list is an
// empty attribute's only.
bool runs_place_vcns(const attribute_view& a) {
    const byte_view b = a.bytes();
    mapping_pairs_cursor cursor(b.data(), uint32_t(b.size()), a.runs_offset(), a.start_vcn());
    mapping_run r;
    bool any = false;
    uint64_t end = a.start_vcn();
    while (cursor.next(r)) {
        const mapping_pair& e = r.entry;
        if (e.length_bytes == 0 || e.length_bytes > 8 || e.offset_bytes > 8 || e.length == 0 || !r.lcn_signed_ok)
            return false;
        if (e.offset_bytes != 0 && static_cast<int64_t>(r.lcn) < 0) return false;
        any = true;
        end = r.vcn + e.length;
    }
    if (!any) return !cursor.cut() && a.start_vcn() == 0 && a.allocated_size() == 0;
    return !cursor.cut() && end == a.last_vcn() + 1;
}

// Whether a name holds only units a name may hold: no namespace allows a
// NUL or a slash, so one there is a byte the damage changed.
bool name_units_allowed(const file_name_view& f) {
    byte_view name;
    if (!f.name(name)) return false;
    // Four units at a time: a unit of 0 in the units or in the units
    // with '/' taken out of each sets its lane's top bit.
    const uint8_t* p = name.data();
    const uint8_t* end = p + name.size() / 2 * 2;
    constexpr uint64_t ones = 0x0001000100010001ull, tops = 0x8000800080008000ull, slashes = ones * '/';
    auto zero_lane = [](uint64_t v) { return (v - ones) & ~v & tops; };
    for (; end - p >= 8; p += 8) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if (zero_lane(v) | zero_lane(v ^ slashes)) return false;
    }
    for (; p != end; p += 2)
        if (p[1] == 0 && (p[0] == 0 || p[0] == '/')) return false;
    return true;
}

// Why one attribute's header cannot be read whole; null when it can: the
// library's framing rule, then what vok reads of the attribute beyond it
// (the types past NTFS's, the run list's places and the sizes, a name's
// units).
const char* attribute_header_problem(const attribute_view& a) {
    const uint32_t type = a.type();
    if (type > 0x100) return "its type";
    if (const char* why = attribute_framing_problem(a)) return why;
    if (a.non_resident()) {
        // VCNs run forward; the first piece holds sizes of which the
        // allocation is the largest (later pieces hold none).
        if (a.start_vcn() > a.last_vcn() + 1) return "its VCNs";
        if (!runs_place_vcns(a)) return "its run list";
        if (a.start_vcn() == 0 && (a.data_size() > a.allocated_size() || a.initialized_size() > a.data_size()))
            return "its sizes";
        return nullptr;
    }
    byte_view value;
    a.value(value);
    if (type == ntfs_attr::file_name && file_name_view(value).name_length() == 0) return "its value's name is empty";
    if (type == ntfs_attr::file_name && !name_units_allowed(file_name_view(value)))
        return "its value's name holds a NUL or a slash";
    return nullptr;
}

// Whether every short name (namespace 2) among the attributes of `area`
// from `first` on (walked whole before) stands beside a long name (namespace
// 1) in its folder. Each short name looks through the names again: a record
// holds a few, and however many it holds, each is judged.
bool short_names_beside_long(byte_view area, size_t first) {
    auto each_name = [&](auto&& visit) {
        for (size_t at = first; area.holds(at, 8) && area.u32_or(at) != end_marker; at += area.u32_or(at + 4)) {
            const uint32_t length = area.u32_or(at + 4);
            if (length == 0) return;
            if (area.u32_or(at) != ntfs_attr::file_name) continue;
            byte_view value;
            if (!attribute_view(area.tail(at).head(length)).value(value)) continue;
            if (!visit(file_name_view(value))) return;
        }
    };
    bool beside = true;
    each_name([&](const file_name_view& alias) {
        if (alias.name_space() != 2) return true;
        bool found = false;
        each_name([&](const file_name_view& name) {
            found = name.name_space() == 1 && name.parent_reference() == alias.parent_reference();
            return !found;
        });
        beside = found;
        return beside;
    });
    return beside;
}

}  // namespace

// Every attribute of every record on the road passes here: its helpers are
// taken in rather than called.
__attribute__((flatten)) std::string record_attribute_problem(const uint8_t* record, size_t size, uint64_t number,
                                                              bool& in_data) {
    in_data = false;
    const record_header_view header(byte_view(record, size));
    const size_t in_use = header.bytes_in_use();
    const size_t first = header.first_attribute();
    if (in_use > size || in_use < header_end) return "its record is damaged (its bytes in use)";
    if (first < header_end || first % 8 != 0 || first >= in_use) return "its record is damaged (its first attribute)";
    if ((header.flags() & ~known_record_flags) != 0) return "its record is damaged (its flags)";
    // Only the bytes in use hold attributes: a length past them is damage.
    const byte_view area = header.bytes().head(in_use);
    size_t at = first;
    bool names = false;
    bool times = false;
    bool folder_index = false;
    size_t short_names = 0;
    bool listed = false;
    bool unnamed_data = false;
    bool name_sizes_disagree = false;
    uint32_t last_type = 0;
    while (true) {
        if (!area.holds(at, 4)) return headers_text(number, "their end marker is missing");
        const uint32_t type = area.u32_or(at);
        if (type == end_marker) break;
        const uint32_t length = area.u32_or(at + 4);
        const bool whole = area.holds(at, 8) && length >= attribute_view::resident_header && length % 8 == 0 &&
                           area.holds(at, length);
        if (!whole) {
            in_data = type == ntfs_attr::data;
            return header_text(type, number, "its length");
        }
        const attribute_view a(area.tail(at).head(length));
        if (const char* why = attribute_header_problem(a)) {
            in_data = type == ntfs_attr::data;
            return header_text(type, number, why);
        }
        // A record keeps its attributes in the order of their types: one
        // below the type before it is a type the damage changed.
        if (type < last_type) {
            in_data = type == ntfs_attr::data;
            return header_text(type, number, "its type, out of the types' order");
        }
        last_type = type;
        // A record holds one $STANDARD_INFORMATION and one attribute list.
        if ((type == ntfs_attr::standard_information && times) || (type == ntfs_attr::attribute_list && listed))
            return header_text(type, number, "a second one");
        if (type == ntfs_attr::attribute_list) listed = true;
        // One unnamed $DATA starts at VCN 0: a second is a named stream or
        // another attribute that lost its name or type.
        if (type == ntfs_attr::data && attribute_unnamed(a) && (!a.non_resident() || a.start_vcn() == 0)) {
            if (unnamed_data) {
                in_data = true;
                return header_text(type, number, "a second unnamed one");
            }
            unnamed_data = true;
        }
        if (type == ntfs_attr::file_name) {
            names = true;
            // A short name (namespace 2) stands beside its long name (1) in
            // the same folder; one alone, or in another folder, is a long
            // name or a parent reference the damage changed.
            byte_view value;
            a.value(value);
            const file_name_view fn(value);
            if (fn.name_space() == 2) ++short_names;
            if (fn.name_space() != 2 && fn.real_size() > fn.allocated_size()) name_sizes_disagree = true;
        }
        if (type == ntfs_attr::standard_information) times = true;
        byte_view index_name;
        if (type == ntfs_attr::index_root && a.name(index_name) && index_name.size() == 8 &&
            index_name.equals(0, "$\0I\0" "3\0" "0\0", 8)) {
            folder_index = true;
        }
        at += length;
    }
    // The end marker closes the bytes in use: one met before their end
    // stands where an attribute's type was.
    if (at + 8 < in_use) return headers_text(number, "an end marker before their end");
    const bool base = header.base_reference() == 0;
    // A record with an attribute list, or an extension record, may have its
    // long name in another record.
    if (base && !listed && short_names != 0 && !short_names_beside_long(area, first))
        return header_text(ntfs_attr::file_name, number, "a short name with no long name in its folder");
    // A record without an unnamed $DATA (a folder) shows the sizes of its
    // long name: a size past the room allocated is one the damage changed.
    if (base && !listed && !unnamed_data && name_sizes_disagree)
        return header_text(ntfs_attr::file_name, number, "its value's sizes");
    // $STANDARD_INFORMATION stands in the base record only.
    if (!base && times) return "its record is damaged (its base record reference)";
    // A record with an attribute list may keep its names and its folder
    // index in extension records: their absence here is no damage.
    if (base && !names && !listed) return header_text(ntfs_attr::file_name, number, "none is left");
    // Every base record holds its $STANDARD_INFORMATION: without it a row
    // takes no times from the record.
    if (base && !times) return header_text(ntfs_attr::standard_information, number, "none is left");
    if (base && (folder_index ? !header.is_directory() : header.is_directory() && !listed))
        return "its record is damaged (its flags)";
    return std::string();
}

std::string record_problem(uint8_t* record, size_t size, uint64_t place, bool check_number, bool& in_data) {
    in_data = false;
    const record_header_view header(byte_view(record, size));
    if (!header.is_file()) return "its record is damaged (no FILE signature)";
    // The update sequence covers every sector, and the attributes follow it.
    const size_t usa_end = header.usa_offset() + 2 * size_t(header.usa_count());
    if (header.usa_offset() < 40 || header.usa_offset() % 2 != 0 ||
        !fixup_sectors(record, static_cast<uint32_t>(size), fixup_stride)) {
        return "its record is damaged (its update sequence)";
    }
    if (usa_end > header.first_attribute()) return "its record is damaged (its first attribute)";
    if (check_number && header.usa_offset() >= header_end && header.record_number() != place)
        return "its record holds the number " + std::to_string(header.record_number());
    return record_attribute_problem(record, size, place, in_data);
}

namespace {

uint32_t le_u32_at(const uint8_t* bytes, size_t at) { return byte_view(bytes + at, 4).u32_or(0); }
uint64_t le_u64_at(const uint8_t* bytes, size_t at) { return byte_view(bytes + at, 8).u64_or(0); }

bool ascii_prefix(const std::string& name, const char* lowered) {
    size_t i = 0;
    for (; lowered[i]; ++i) {
        if (i >= name.size()) return false;
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowered[i]) return false;
    }
    return true;
}

// A payload of the old layout: "D", a drive letter, the record's number.
bool old_payload_name(const std::string& name) {
    if (name.size() < 3 || (name[0] != 'D' && name[0] != 'd')) return false;
    const char drive = static_cast<char>(name[1] | 0x20);
    if (drive < 'a' || drive > 'z' || name[2] < '0' || name[2] > '9') return false;
    size_t i = 3;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    return i == name.size() || name[i] == '.';
}

// A payload of the new layout: "$R", six capitals or digits, an extension.
bool new_payload_name(const std::string& name) {
    if (name.size() < 8 || name[0] != '$' || name[1] != 'R') return false;
    for (size_t i = 2; i < 8; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return name.size() == 8 || name[8] == '.';
}

// The first three UTF-16 units of a name that may be a recycle folder's,
// an index file's or a payload's; most names are passed over here unread.
bool recycle_name_start(const uint8_t* units) {
    if (units[1] != 0 || units[3] != 0 || units[5] != 0) return false;
    const char a = static_cast<char>(units[0]);
    const char b = static_cast<char>(units[2] | 0x20);
    const char c = static_cast<char>(units[4]);
    if (a == '$') return b == 'i' || b == 'r';
    if (a == 'I') return b == 'n';        // INFO2
    if (a == 'R' || a == 'r') return b == 'e';  // RECYCLER
    if (a == 'S' || a == 's') return units[2] == '-' && c == '1';
    if (a == 'D' || a == 'd') return b >= 'a' && b <= 'z' && c >= '0' && c <= '9';
    return false;
}

}  // namespace

bool long_name_parent(const uint8_t* record, size_t size, uint64_t& parent) {
    attribute_cursor attributes = attribute_cursor::of_record(byte_view(record, size), attribute_rules::whole_header);
    attribute_view a;
    while (attributes.next(a)) {
        byte_view value;
        if (a.type() != ntfs_attr::file_name || !a.value(value)) continue;
        const file_name_view fn(value);
        if (!fn.whole() || fn.name_space() == 2) continue;
        parent = reference_record(fn.parent_reference());
        return true;
    }
    return false;
}

bool probe_recycle_name(const uint8_t* record, size_t size, std::string& name, bool& folder, bool& own_name,
                        uint64_t own_number, bool long_first) {
    return probe_name(record, size, name, folder, own_name, own_number, long_first, nullptr);
}

bool probe_name(const uint8_t* record, size_t size, std::string& name, bool& folder, bool& own_name,
                uint64_t own_number, bool long_first, const std::set<uint64_t>* parents) {
    // A $FILE_NAME value starts 8-aligned; its name follows 0x42 bytes on.
    // The record's own names come first, in attributes of their type; a
    // folder's index holds its children's names too.
    constexpr size_t name_at = file_name_view::name_at;
    struct candidate {
        size_t at;
        uint64_t parent;
        bool folder, own, long_name;
    };
    // A record holds few names of a recycle folder's kind.
    std::array<candidate, 16> found{};
    size_t count = 0;
    std::string text;
    // Whether the value at p stands in an attribute of the $FILE_NAME type.
    auto own_at = [&](size_t p) {
        return p >= attribute_view::resident_header &&
               le_u32_at(record, p - attribute_view::resident_header) == ntfs_attr::file_name;
    };
    for (size_t p = header_end; p + name_at + 6 <= size && count < found.size(); p += 8) {
        const size_t units = record[p + 0x40];
        const uint8_t name_space = record[p + 0x41];
        // Among given folders any text is a name: only an attribute of the
        // $FILE_NAME type holds one there (another attribute's header, a
        // stream's run list, reads as a parent and a name of any folder), and
        // it counts even when the damage emptied it: its parent places it.
        // A namespace past the four is damage, to the name's own attribute
        // only: elsewhere the bytes are no name.
        if (parents ? !own_at(p) : (units < 3 || (name_space > 3 && !own_at(p)))) continue;
        if (p + name_at + 2 * units > size) continue;
        const uint64_t parent = le_u64_at(record, p) & mft_record_mask;
        if (parents ? !parents->count(parent) : !recycle_name_start(record + p + name_at)) continue;
        if (own_number != ~0ull && parent == own_number) continue;
        if (units == 0) {
            text.clear();
        } else if (!uni::utf16_to_utf8(text, record + p + name_at, static_cast<int32_t>(2 * units))) {
            continue;
        }
        bool is_folder = false;
        if ((ascii_prefix(text, "$recycle.bin") && text.size() == 12) ||
            (ascii_prefix(text, "recycler") && text.size() == 8) || (ascii_prefix(text, "s-1-") && text.size() > 6)) {
            is_folder = true;
        } else if (!parents && !(is_index_name(text) || new_payload_name(text) || old_payload_name(text))) {
            continue;
        }
        found[count++] = {p, parent, is_folder, own_at(p), name_space != 2};
    }
    // A long name out of its attribute (the attribute that held it may be
    // the damage) stands beside the record's own names in their folder:
    // elsewhere it is bytes that only look like a name.
    auto beside_own = [&](const candidate& c) {
        bool any_own = false;
        for (size_t i = 0; i < count; ++i) {
            if (!found[i].own) continue;
            any_own = true;
            if (found[i].parent == c.parent) return true;
        }
        return !any_own;
    };
    int best = -1;
    for (size_t i = 0; i < count; ++i) {
        const candidate& c = found[i];
        // A short alias (namespace 2) is the file's second choice.
        const int score = long_first ? (c.long_name && (c.own || beside_own(c)) ? 2 : 0) + (c.own ? 1 : 0)
                                     : (c.own ? 2 : 0) + (c.long_name ? 1 : 0);
        if (score > best) {
            best = score;
            name.clear();
            if (record[c.at + 0x40] != 0)
                uni::utf16_to_utf8(name, record + c.at + name_at, static_cast<int32_t>(2 * record[c.at + 0x40]));
            folder = c.folder;
            own_name = c.own;
        }
    }
    return best >= 0;
}

std::string named_slot_problem(const uint8_t* slot, uint32_t size, uint64_t number, std::string& name, bool& folder,
                               bool& in_data, std::vector<uint8_t>& copy, const std::set<uint64_t>* parents) {
    folder = false;
    in_data = false;
    bool own_name = false;
    // Records 0 to 15 are the volume's own files, in the root folder or
    // $Extend: none stands in a folder of the bin. Those without a name
    // (12 to 15) hold a security descriptor whose offsets, read as a
    // parent reference, name a folder of the road once the road's records
    // reach such numbers.
    if (parents && number < first_user_record) return std::string();
    // Most records name nothing of a recycle folder: passed over on their
    // bytes as stored.
    if (!probe_name(slot, size, name, folder, own_name, number, false, parents)) return std::string();
    // Without its signature a slot is taken for a record only by a name in
    // an attribute of its own (an index block's keys, which a forged run may
    // bring here, are the names of others), or by its header holding its
    // own number and the record size, where only the signature was lost.
    const record_header_view header(byte_view(slot, size));
    const bool own_header = header.holds_record_number() && header.record_number() == uint32_t(number) &&
                            header.bytes_allocated() == size;
    if (!header.is_file() && (!(own_name || own_header) || header.is_indx())) return std::string();
    copy.assign(slot, slot + size);
    // A record's own number the walk holds to its place already.
    std::string why = record_problem(copy.data(), size, number, false, in_data);
    if (why.empty()) return why;
    // Named from its fixed-up bytes where its update sequence still
    // applies: a name may cross a sector's end.
    copy.assign(slot, slot + size);
    if (fixup_sectors(copy.data(), size, fixup_stride)) probe_name(copy.data(), size, name, folder, own_name, number, false, parents);
    if ((header.flags() & ~known_record_flags) == 0 && header.is_directory()) folder = true;
    return why;
}

namespace {

// Whether the index file the walk kept under `number` will be said as one
// whose data a damaged $DATA header hides.
bool kept_data_problem_said(_trash_inodes& c, uint64_t number) {
    const auto kept = c.m_inode_map.find(number);
    if (kept == c.m_inode_map.end() || kept->second >= c.m_entries.size()) return false;
    const _inode_attributes& e = c.m_entries[kept->second];
    return e.file_data.empty() && e.data_runs.empty() && !c.data_header_problem(e).empty();
}

// The folders on the road by their names (the recycle roots, the SID
// folders, the payloads) and the folders below payloads: a damaged record
// whose name is not of the road's kinds, or no longer is, is theirs by its
// parent.
std::set<uint64_t> road_folders(const _trash_inodes& c) {
    std::set<uint64_t> out;
    std::vector<uint64_t> open;
    std::multimap<uint64_t, uint64_t> below;  // parent -> folder
    for (const auto& [number, index] : c.m_dir_map) {
        if (index >= c.m_entries.size()) continue;
        const _inode_attributes& e = c.m_entries[index];
        const std::string& name = e.name;
        uint64_t parent = 0;
        if (new_payload_name(name) || old_payload_name(name)) {
            out.insert(number);
            open.push_back(number);
        } else if ((ascii_prefix(name, "$recycle.bin") && name.size() == 12) ||
                   (ascii_prefix(name, "recycler") && name.size() == 8)) {
            out.insert(number);
        } else if (e.first_parent(parent)) {
            below.emplace(parent, number);
        }
    }
    // The SID folders are those the recycle roots hold.
    for (const auto& [parent, folder] : below) {
        if (!out.count(parent)) continue;
        const auto d = c.m_dir_map.find(folder);
        if (d == c.m_dir_map.end() || d->second >= c.m_entries.size()) continue;
        const std::string& name = c.m_entries[d->second].name;
        if (ascii_prefix(name, "s-1-") && name.size() > 6) out.insert(folder);
    }
    while (!open.empty()) {
        const uint64_t folder = open.back();
        open.pop_back();
        for (auto [at, end] = below.equal_range(folder); at != end; ++at) {
            if (out.insert(at->second).second) open.push_back(at->second);
        }
    }
    return out;
}

}  // namespace

bool _trash_inodes::mft_place(uint64_t offset, uint64_t& place) const {
    const uint64_t rs = m_record_size;
    if (rs == 0) return false;
    uint64_t before = 0;  // records in the spans before this one
    for (const auto& [start, bytes] : m_mft_spans) {
        if (offset >= start && offset - start < bytes) {
            if ((offset - start) % rs != 0) return false;
            place = before + (offset - start) / rs;
            return true;
        }
        before += bytes / rs;
    }
    return false;
}

bool _trash_inodes::mirror_copy(uint64_t offset, const _inode_attributes& e, uint64_t record) {
    bool inside = false;
    for (const auto& [start, bytes] : m_mirror_spans) inside = inside || (offset >= start && offset - start < bytes);
    // A boot sector may place the mirror over the $MFT itself: a record
    // of the $MFT is never a copy.
    for (const auto& [start, bytes] : m_mft_spans) inside = inside && !(offset >= start && offset - start < bytes);
    if (!inside) return false;
    // The $MFT's own record of that number, as stored: a copy is dropped
    // only where the $MFT still holds the same file, never in its stead.
    thread_local std::vector<uint8_t> own;
    if (!read_numbered_record(record, own, false) || !holds_record_signature(own.data(), uint32_t(own.size())))
        return false;
    const byte_view b(own.data(), own.size());
    return b.u32_or(44, ~0u) == record && b.u16_or(16, 0) == e.sequence;
}

bool slot_needs_second_look(const uint8_t* slot, uint32_t size, uint8_t* scratch) {
    if (!holds_record_signature(slot, size) || torn_sector(slot, size, fixup_stride) >= 0) return true;
    std::memcpy(scratch, slot, size);
    bool in_data = false;
    return !record_problem(scratch, size, 0, false, in_data).empty();
}

void _trash_inodes::say_damaged_records() {
    m_damaged_records.clear();
    const uint32_t rs = m_record_size;
    if (!m_source || !m_source->opened || rs < 512 || m_mft_spans.empty()) return;
    constexpr uint32_t slots_per_read = 64;
    std::vector<uint8_t> block(size_t(slots_per_read) * rs);
    std::vector<uint8_t> copy(rs);
    std::string name;
    // A file of a folder on the road is on the road whatever its name.
    const std::set<uint64_t> road_dirs = road_folders(*this);
    const uint64_t device_end = m_source->disk_size();
    auto judge = [&](const uint8_t* slot, uint64_t number) {
        if (m_mft_records == 0 || number < m_mft_records) {
            if (!holds_record_signature(slot, rs)) add_headerless(number);
            m_torn.note(number, slot, rs);
        }
        bool folder = false;
        bool in_data = false;
        std::string why = named_slot_problem(slot, rs, number, name, folder, in_data, copy);
        if (why.empty() && !road_dirs.empty())
            why = named_slot_problem(slot, rs, number, name, folder, in_data, copy, &road_dirs);
        if (why.empty()) return;
        if (name.empty()) name = "no name read";
        // The damaged $DATA header of an index file the walk kept is
        // said where its data is read, as every road says it.
        if (in_data && is_index_name(name) && kept_data_problem_said(*this, number)) return;
        print_error("prob reading %s record %llu (%s): %s\n", folder ? "folder" : "file",
                    static_cast<unsigned long long>(number), name.c_str(), why.c_str());
        m_damaged_records.insert(number);
        ++m_unread_records;
    };
    uint64_t place = 0;
    for (const auto& [start, bytes] : m_mft_spans) {
        const uint64_t records = bytes / rs;
        if (m_watch_done) {
            // A walk that tested the slots as it read them leaves only those
            // that may hold damage to be read again; slots that follow one
            // another are read together.
            auto at = std::lower_bound(m_watched_slots.begin(), m_watched_slots.end(), start);
            while (at != m_watched_slots.end() && *at - start < records * rs && *at < device_end) {
                const uint64_t offset = *at++;
                if ((offset - start) % rs != 0) continue;  // a slot of another span
                uint64_t count = 1;
                while (count < slots_per_read && at != m_watched_slots.end() && *at == offset + count * rs &&
                       *at - start < records * rs) {
                    ++count;
                    ++at;
                }
                uint32_t got = static_cast<uint32_t>(count * rs);
                if (!m_source->read(block.data(), got, offset, false)) continue;
                for (uint64_t s = 0; s < got / rs; ++s) judge(block.data() + s * rs, place + (offset - start) / rs + s);
            }
            place += records;
            continue;
        }
        for (uint64_t first = 0; first < records; first += slots_per_read) {
            const uint64_t offset = start + first * rs;
            if (offset >= device_end) break;
            const uint64_t count = std::min<uint64_t>(slots_per_read, records - first);
            uint32_t got = static_cast<uint32_t>(count * rs);
            if (!m_source->read(block.data(), got, offset, false)) continue;
            for (uint64_t s = 0; s < got / rs; ++s) judge(block.data() + s * rs, place + first + s);
        }
        place += records;
    }
}
