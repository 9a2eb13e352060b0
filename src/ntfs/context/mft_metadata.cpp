/*
 * Turns the bytes of one fixed-up FILE record into the maps of an MFT_metadata.
 * decode_record_attributes copies the record header, walks the attributes and passes each wanted
 * one to parse_mft_attribute, which checks its bounds into an attr_view and then decodes it by
 * type. The helpers between them build an entry and file it in the shared attributes map, joining
 * the run lists of a stream stored in pieces. Since held keys keep their first value, clear() has
 * to run before another record is decoded into the same object, while extension records are added
 * to it without clearing.
 */
#include "ntfs/context/mft_metadata.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/format/attribute_name_place.h"
#include "ntfs/format/cursors.h"
#include "ntfs/records/file_names.h"
#include "ntfs/security/sd_text.h"
#include "util/bytes/le_read.h"
#include "util/kv/key_values.h"
#include "util/text/case_trim.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

// Reads the head of a non-resident stream through the context's volume
// (defined with the volume reads of the context).
bool read_stream_head(mft_entries_ctx& context, const std::vector<LCN_RUN_EX>& runs, std::vector<uint8_t>& out);

// Also called by the constructor, which is how the digest vectors get their lengths. It empties
// the record bytes too, so it belongs before the record is read into the object, not between
// reading and decoding.
void MFT_metadata::clear()
{
    source_text.clear();
    entry_time_warning_text.clear();
    has_attribute_list = non_resident_list = spare_flag = entry_time_warning = 0;
    attributes_cut = list_unread = 0;
    record_number = 0;
    sequence_number = 0;
    std::memset(header, 0, sizeof header);
    record.clear();
    is_extension = 0;
    base_reference = 0;
    // keep_all leaves the map empty just as clear() would, but holds up to 64 nodes with their old
    // contents; whoever takes one has to overwrite both key and value.
    spare_standard_info.keep_all(standard_info);
    spare_file_names.keep_all(file_names);
    object_ids.clear();
    volume_names.clear();
    volume_info.clear();
    reparse_targets.clear();
    index_roots.clear();
    attributes.clear();
    has_unnamed_data = 0;
    zone_info.clear();
    spare_parents.keep_all(parents);
    spare_long_names.keep_all(long_names);
    // Left filled, this set would make the list merges skip an extension record of the next file
    // whenever its number had been merged for the previous one.
    merged_records.clear();
    digests_set = 0;
    clear_digests();
    match_value = match_extra = 0;
    match_note.clear();
    inode_match = deleted_match = time_match = name_match = ext_match = dir_match = wildcard_match = 0;
    inode_match_text.clear();
    name_match_text.clear();
    ext_match_text.clear();
    dir_match_text.clear();
    wildcard_match_text.clear();
}

void MFT_metadata::clear_digests()
{
    std::memset(md5_digest, 0, sizeof md5_digest);
    sha1_digest.assign(20, 0);
    sha256_digest.assign(32, 0);
}

// Reads the header copy, not the record bytes, so the flags are zero until copy_record_header has
// run and in_use() and is_directory() then answer false.
uint16_t MFT_metadata::header_flags() const { return le::u16(header + 0x16); }

// The exact pairs are tested before the open range: 3:1 gives "(WinXP)", while 3:2 and higher
// minors fall to "(Windows)". std::to_string widens the bytes to int, so they print as digits and
// not as characters.
std::string volume_version_text(uint8_t major, uint8_t minor)
{
    std::string t = "ver: " + std::to_string(major) + ":" + std::to_string(minor);
    if (major == 1 && minor == 2) t += " (WinNT)";
    else if (major == 3 && minor == 0) t += " (Win2k)";
    else if (major == 3 && minor == 1) t += " (WinXP)";
    else if (major == 3 && minor >= 2) t += " (Windows)";
    else t += "(Unk version)";
    return t;
}

namespace {

const char* other_label(uint32_t type)
{
    switch (type) {
    case 0xD0: return "extended attribs info";
    case 0xE0: return "extended attribs";
    case 0xF0: return "property set";
    default: return "unk";
    }
}

// Silent without a context or with the debug log off, so callers may pass a null context straight
// through.
void trace_skip(mft_entries_ctx* ctx, uint64_t record, uint32_t type, uint32_t offset, const char* why)
{
    if (ctx && ctx->debug_log_is_on())
        ctx->debug_trace("err: record %llx attribute 0x%x at 0x%x skipped: %s",
                         static_cast<unsigned long long>(record), type, offset, why);
}

// The facts of one attribute that passed its bounds checks.
struct attr_view {
    // Points into the caller's record buffer, as value does; nothing is copied, so a view must not
    // outlive that buffer.
    const uint8_t* a = nullptr;
    uint32_t len = 0;
    uint32_t type = 0;
    uint16_t id = 0;
    bool non_resident = false;
    const uint8_t* value = nullptr;  // resident value, null when absent
    uint32_t value_len = 0;
    uint32_t value_off = 0;
    std::string name;                // UTF-8
    std::wstring wname;              // the same name, one code point a character
    // Place in the attributes map, set only after the bounds checks pass.
    uint64_t key = 0;
    uint64_t source = 0;             // record the attribute lies in
    // An empty value counts as absent, and so does one with offset 0. In the latter case value_len
    // can still be nonzero, so test this before using the length.
    bool value_present() const { return value != nullptr; }
};

// Joins the runs of another piece of one non-resident attribute, each run
// at its own start VCN (the entry's run wins at an equal VCN). The pieces
// may arrive in any order, so the VCNs are kept, not renumbered.
void join_pieces(const std::vector<LCN_RUN_EX>& added, std::vector<LCN_RUN_EX>& into)
{
    for (const LCN_RUN_EX& r : added) {
        // Relies on the target list being sorted by VCN and keeps it so: adding a run at VCN 8 to
        // runs at 0 and 16 finds the 16 and inserts before it. The search is repeated for each run
        // because an insert invalidates the iterators.
        auto at = std::lower_bound(into.begin(), into.end(), r.vcn,
                                   [](const LCN_RUN_EX& x, uint64_t vcn) { return x.vcn < vcn; });
        if (at != into.end() && at->vcn == r.vcn) continue;
        into.insert(at, r);
    }
}

// Records one attribute entry. Under a free key it is inserted. Under a key
// held by an attribute of the same record the first value stays, and with
// `merge` a run list of the same name is joined (merge rule). Attribute ids
// are unique only inside one record, so a key held by an attribute of another
// record is either the same non-resident attribute continued (runs joined) or
// a different attribute, which gets a key of its own: the same type and id
// with a disambiguating count in bits 32-47.
void record_attribute(MFT_metadata& out, const attr_view& v, NTFS_ATTRIBUTE_HEADER_EX&& e, bool merge)
{
    // A piece starting past VCN 0 continues a stream that may be filed under another id or come
    // from another record, so it is looked for by type and name instead of key. With no match it
    // is recorded below like any other attribute.
    if (merge && v.non_resident && e.start_vcn() > 0) {
        for (auto& [key, x] : out.attributes)
            if (x.non_resident() && x.type() == v.type && x.name == e.name) {
                // Only the runs of the new piece survive; the label, header and source record stay
                // those of the entry already held.
                join_pieces(e.runs, x.runs);
                return;
            }
    }
    auto it = out.attributes.find(v.key);
    if (it == out.attributes.end()) {
        out.attributes.emplace(v.key, std::move(e));
        return;
    }
    NTFS_ATTRIBUTE_HEADER_EX& x = it->second;
    if (x.source_record == e.source_record) {
        if (merge && x.name == e.name) join_pieces(e.runs, x.runs);
        return;
    }
    // Reached only by a piece that starts at VCN 0, since a later piece would already have matched
    // in the loop above. This joins the start of a stream to a continuation that arrived first
    // under the same key.
    if (merge && v.non_resident && x.non_resident() && x.type() == v.type && x.name == e.name) {
        join_pieces(e.runs, x.runs);
        return;
    }
    // The first clash adds 0x100000000 to the key, the second 0x200000000, and so on to the first
    // free one. If all 65535 counts are taken, the entry is not recorded.
    for (uint64_t n = 1; n <= 0xFFFF; ++n) {
        const uint64_t key = v.key | (n << 32);
        if (!out.attributes.count(key)) {
            out.attributes.emplace(key, std::move(e));
            return;
        }
    }
}

void merge_or_insert(MFT_metadata& out, const attr_view& v, NTFS_ATTRIBUTE_HEADER_EX&& entry)
{
    record_attribute(out, v, std::move(entry), true);
}

// Used where an entry carries a decoded or copied value. It is not an unconditional insert: a key
// held by the same record leaves the new entry out, and one held by another record yields a
// separate key.
void insert_entry(MFT_metadata& out, const attr_view& v, NTFS_ATTRIBUTE_HEADER_EX&& entry)
{
    record_attribute(out, v, std::move(entry), false);
}

NTFS_ATTRIBUTE_HEADER_EX make_entry(const attr_view& v, const char* label, bool with_name = true)
{
    // The constructor works from the attribute's own bytes, including the run list of a
    // non-resident one. The source record is set here because record_attribute compares it to tell
    // a repeated id from an id reused in another record.
    NTFS_ATTRIBUTE_HEADER_EX e(v.a, v.len);
    e.source_record = v.source;
    if (with_name) e.name = v.wname;
    e.label = label;
    return e;
}

// Files an attribute in one of two forms: with a copy of its resident value when values are
// wanted, otherwise as header and runs alone.
void keep_or_merge(MFT_metadata& out, mft_entries_ctx* ctx, const attr_view& v, const char* label, uint8_t keep_values,
                   bool skip_check)
{
    if (keep_values && !v.non_resident && v.value_present()) {
        NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, label);
        e.resident_value.assign(v.value, v.value + v.value_len);
        insert_entry(out, v, std::move(e));
        return;
    }
    // Comes after the value branch, so the switch drops only entries without a copied value; a
    // value asked for through keep_values is recorded regardless.
    if (skip_check && ctx && ctx->attr_decode_switch_a) return;
    merge_or_insert(out, v, make_entry(v, label));
}

// On failure the target string is left untouched. The view of the target is measured in bytes,
// which is the unit the UTF-16 conversion takes.
bool reparse_target(const attr_view& v, std::wstring& target)
{
    if (!v.value) return false;
    byte_view units;
    if (!reparse_point_view(byte_view(v.value, v.value_len)).target(units)) return false;
    utf16_to_wstring(units.data(), target, static_cast<int32_t>(units.size()));
    return true;
}

void parse_data(MFT_metadata& out, mft_entries_ctx* ctx, const attr_view& v, uint8_t keep_values)
{
    NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, v.name.empty() ? "unnamed data" : "ads");
    e.is_data = 1;
    if (!v.name.empty()) e.named_stream = 1;
    // The name has to match exactly, case included. A true capture also implies a context, which
    // is why the read further down dereferences it without a test.
    const bool capture = ctx && ctx->include_zone_info && v.name == "Zone.Identifier";
    std::vector<uint8_t> captured;
    if ((capture || keep_values) && !v.non_resident && v.value_present()) {
        if (capture) captured.assign(v.value, v.value + v.value_len);
        // A captured stream keeps its entry too, so that listings still show it.
        if (keep_values) e.resident_value.assign(v.value, v.value + v.value_len);
        insert_entry(out, v, std::move(e));
    } else {
        // Done before the entry is moved away, as it needs the runs. read_stream_head fills its
        // buffer with 4096 zeros before reading, so a failed read is cleared to keep those zeros
        // out of the key and value parser.
        if (capture && !e.runs.empty() && !read_stream_head(*ctx, e.runs, captured)) captured.clear();
        // A held key is left to the merge rule. Under a free key, a non-resident unnamed piece is
        // joined to the unnamed entry already listed, so that one stream does not show up as two;
        // anything else gets its own entry.
        if (out.attributes.count(v.key)) {
            merge_or_insert(out, v, std::move(e));
        } else if (v.name.empty() && out.has_unnamed_data && v.non_resident) {
            // A later piece of the unnamed stream under another attribute id.
            for (auto& [key, entry] : out.attributes)
                if (entry.label == "unnamed data") {
                    join_pieces(e.runs, entry.runs);
                    break;
                }
        } else {
            insert_entry(out, v, std::move(e));
        }
        // Set after the choice above. Set earlier, the first non-resident unnamed piece would look
        // for an entry to join, find none and be lost.
        if (v.name.empty()) out.has_unnamed_data = 1;
    }
    if (capture) parse_key_values(out.zone_info, captured);
}

}  // namespace

bool parse_mft_attribute(MFT_metadata& out, mft_entries_ctx* ctx, uint64_t record_number, const uint8_t* record,
                         uint32_t record_length, const uint8_t* attribute, uint8_t* is_attribute_list,
                         uint8_t keep_values)
{
    // Cleared before any early return, so the caller can test it whatever the result.
    if (is_attribute_list) *is_attribute_list = 0;
    if (!record || !record_length || !attribute || attribute < record) return false;
    const uint64_t at = static_cast<uint64_t>(attribute - record);
    // Eight bytes cover the type and length fields read next. With a 1024-byte record, an
    // attribute at 1020 gives 1028 and is refused. The offset is 64 bits wide, so adding the
    // length below cannot wrap either.
    if (at + 8 > record_length) return false;
    attr_view v;
    v.a = attribute;
    v.len = le::u32(attribute + attr_off::length);
    if (v.len == 0 || at + v.len > record_length) return false;
    v.type = le::u32(attribute);
    const uint32_t offset = static_cast<uint32_t>(at);
    // A type the decode does not keep is passed over before its name and
    // value are looked at; their checks only leave lines in the debug log.
    if (ctx && !attribute_type_in(v.type, ctx->decode_types) && !ctx->debug_log_is_on()) return true;

    // Header size for its form, then name and value inside the attribute.
    v.non_resident = v.len > attr_off::non_resident && attribute[attr_off::non_resident] != 0;
    // From here on a bad attribute returns true: its length is known to lie inside the record, so
    // the walk can still step over it to the next one.
    const uint32_t need = v.non_resident ? attr_off::non_resident_header : attr_off::resident_header;
    if (v.len < need) {
        trace_skip(ctx, record_number, v.type, offset, "header too short");
        return true;
    }
    v.id = le::u16(attribute + attr_off::id);
    const uint32_t name_units = attribute[attr_off::name_length];
    const uint32_t name_off = le::u16(attribute + attr_off::name_offset);
    if (name_units && name_off) {
        if (!attribute_name_in_place(attribute_view(byte_view(attribute, v.len)))) {
            trace_skip(ctx, record_number, v.type, offset, "name outside its place in the attribute");
            return true;
        }
        utf16_to_string(attribute + name_off, v.name, static_cast<int32_t>(name_units * 2), false);
        // Decoded, not widened from the UTF-8 bytes: a stream named outside
        // ASCII is written whole by everything that reads the wide name.
        utf16_to_wstring(attribute + name_off, v.wname, static_cast<int32_t>(name_units * 2));
    }
    if (!v.non_resident) {
        v.value_len = le::u32(attribute + attr_off::value_length);
        v.value_off = le::u16(attribute + attr_off::value_offset);
        // Added in 64 bits: offset 0x18 with length 0xFFFFFFF0 would wrap to 8 in 32 bits and
        // pass.
        if (uint64_t(v.value_off) + v.value_len > v.len) {
            trace_skip(ctx, record_number, v.type, offset, "value outside the attribute");
            return true;
        }
        if (v.value_len && v.value_off) v.value = attribute + v.value_off;
    }
    // An unwanted type gets this far only with the debug log on, where the checks above have had
    // their chance to report it.
    if (ctx && !attribute_type_in(v.type, ctx->decode_types)) return true;
    v.key = attribute_key(v.type, v.id);
    uint64_t own = 0;
    // The number stored in the record wins over the caller's, because merge_extension may pass the
    // base record's number while the attribute lies in an extension record. The length is capped
    // to fit the int parameter.
    v.source = get_mft_record_number(own, record, static_cast<int>(std::min<uint32_t>(record_length, 0x7FFFFFFF))) ? own
                                                                                                           : record_number;
    const bool skip_index = ctx && ctx->attr_decode_switch_b;

    switch (v.type) {
    case 0x10:
        if (v.value_present()) {
            // The node may still hold a previous record's data, so key and value are both
            // replaced. If the id is already held, the first value stays and the node goes back to
            // the spares.
            auto node = out.spare_standard_info.take();
            node.key() = v.id;
            // Marked against the walker's limit as $FILE_NAME is; 0 is no limit.
            node.mapped() = _NTFS_STANDARD_INFO_EX(
                v.value, ctx && ctx->future_limit ? ctx->future_limit : k_no_time_limit, v.value_len);
            out.spare_standard_info.insert(out.standard_info, std::move(node));
        }
        break;
    case 0x20:
        // Only reported, with no entry made: the caller follows the list once its walk over this
        // record is done.
        if (is_attribute_list) *is_attribute_list = 1;
        break;
    case 0x30: {
        if (!v.value_present()) break;
        if (!file_name_view(byte_view(v.value, v.value_len)).whole()) {
            trace_skip(ctx, record_number, v.type, offset, "file name outside its value");
            break;
        }
        // Built in nodes kept from earlier records: no allocation per name.
        auto name_node = out.spare_file_names.take();
        _NTFS_FILE_NAME_EX& fn = name_node.mapped();
        fn.assign(v.value, v.value_len, attribute, ctx ? ctx->future_limit : 0, record_number);
        const uint64_t parent_ref = fn.parent();
        // The parent's record number goes into the key along with the name, so one name linked
        // from two directories is not taken for a duplicate.
        make_name_key(name_node.key(), record_number, fn.name, reference_record(parent_ref));
        // Names in other name spaces still reach file_names below, but are left out of the parent
        // and lower-cased name lookups.
        if (is_name_to_show(fn.name_space())) {
            auto parent_node = out.spare_parents.take();
            parent_node.key() = mft_inode_t(parent_ref);
            NTFS_MFT_SEGMENT_REFERENCE_EX& parent = parent_node.mapped();
            parent.reference = parent_ref;
            parent.note.clear();
            parent.name = fn.name;
            out.spare_parents.insert(out.parents, std::move(parent_node));
            auto lower_node = out.spare_long_names.take();
            lower_node.key() = fn.name;
            to_lower_wide(lower_node.key());
            lower_node.mapped() = name_node.key();
            out.spare_long_names.insert(out.long_names, std::move(lower_node));
        }
        // Has to come last: fn and the name key live inside this node, and the handle is empty
        // once it has been moved from.
        out.spare_file_names.insert(out.file_names, std::move(name_node));
        break;
    }
    case 0x40:
        // Sixteen bytes is the least that get_guid_text is given. Up to 64 are copied, so a
        // 16-byte value leaves the other three ids zero, and length keeps the stored size even
        // when it is larger.
        if (!v.non_resident && v.value_off && v.value_len >= 16) {
            _NTFS_OBJECT_ID_EX oid;
            std::memcpy(oid.value, v.value, std::min<uint32_t>(v.value_len, sizeof oid.value));
            oid.name = v.name;
            oid.length = v.value_len;
            out.object_ids.try_emplace(v.id, std::move(oid));
            NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, "obj id");
            get_guid_text(e.detail, v.value);
            insert_entry(out, v, std::move(e));
        }
        break;
    case 0x50:
        if (!v.non_resident) {
            NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, "security descr");
            // The entry is listed either way; only the text is optional, and a null context asks
            // for it.
            if (v.value_present() && (!ctx || ctx->describe_security)) {
                std::ostringstream text;
                sd_to_text(text, v.value, v.value_len, "  ");
                e.descriptor = text.str();
            }
            insert_entry(out, v, std::move(e));
        } else {
            merge_or_insert(out, v, make_entry(v, "security descr"));
        }
        break;
    case 0x60: {
        out.volume_names.try_emplace(v.key, uni::to_wide(v.name));
        NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, "vol name", false);
        if (!v.name.empty())
            e.detail = v.name;
        else if (!v.non_resident && v.value_present())
            utf16_to_string(v.value, e.detail, static_cast<int32_t>(v.value_len), false);
        insert_entry(out, v, std::move(e));
        break;
    }
    case 0x70:
        // The last field read, the flags, ends at byte 11, so 12 bytes are enough. The entry
        // copies the version text before vi is moved into its map.
        if (v.value_present() && v.value_len >= 12) {
            _NTFS_VOLUME_INFO_EX vi;
            vi.reserved = le::u64(v.value);
            vi.major = v.value[8];
            vi.minor = v.value[9];
            vi.flags = le::u16(v.value + 10);
            vi.version_text = volume_version_text(vi.major, vi.minor);
            NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, "vol info");
            e.detail = vi.version_text;
            insert_entry(out, v, std::move(e));
            out.volume_info.try_emplace(v.key, std::move(vi));
        }
        break;
    case 0x80:
        parse_data(out, ctx, v, keep_values);
        break;
    case 0x90:
        if (skip_index) break;
        // The fields read span bytes 0 to 15. A shorter value gives no index_roots item, yet the
        // attribute is still passed on to be listed.
        if (!v.non_resident && v.value_present() && v.value_len >= 16) {
            _NTFS_INDEX_ROOT r;
            r.indexed_type = le::u32(v.value);
            r.collation_rule = le::u32(v.value + 4);
            r.block_size = le::u32(v.value + 8);
            r.clusters_per_block = v.value[12];
            std::memcpy(r.reserved, v.value + 13, 3);
            out.index_roots.try_emplace(v.name, r);
        }
        keep_or_merge(out, ctx, v, "indx root", keep_values, true);
        break;
    case 0xA0:
        if (!skip_index) keep_or_merge(out, ctx, v, "indx alloc", keep_values, true);
        break;
    case 0xB0:
        // Passes false for skip_check, so unlike the index attributes a bitmap is recorded even
        // when attr_decode_switch_a is set.
        keep_or_merge(out, ctx, v, "bitmap", keep_values, false);
        break;
    case 0xC0: {
        // Shown whether or not its target reads (another tag, a damaged
        // length): dropping it would hide that the file is a reparse point.
        std::wstring target;
        NTFS_ATTRIBUTE_HEADER_EX e = make_entry(v, "reparse point");
        if (!v.non_resident && v.value_off && reparse_target(v, target)) {
            // Converted before the move on the next line empties the target.
            e.detail = uni::to_utf8(target);
            out.reparse_targets.try_emplace(v.key, std::move(target));
        }
        insert_entry(out, v, std::move(e));
        break;
    }
    case 0x100:
        keep_or_merge(out, ctx, v, "logged stream", keep_values, false);
        break;
    default:
        if (skip_index) break;
        // These types share one key prefix in place of their own type; the real type remains in
        // the entry's header and picks the label.
        v.key = attribute_key(0xFFFFFFFFull, v.id);
        keep_or_merge(out, ctx, v, other_label(v.type), keep_values, true);
        break;
    }
    return true;
}

// Needs at least 42 readable bytes unless header is null, which returns 0 and so means no
// attributes. The extension fields are only ever set here, so clear() must have reset them.
uint16_t copy_record_header(MFT_metadata& out, uint64_t record_number, const uint8_t* header)
{
    out.record_number = record_number;
    if (!header) return 0;
    std::memcpy(out.header, header, sizeof out.header);
    out.sequence_number = le::u16(header + 0x10);
    const uint64_t base = le::u64(header + 0x20);
    if (base) {
        out.is_extension = 1;
        out.base_reference = base;
    }
    return le::u16(header + 0x14);
}

bool decode_record_attributes(MFT_metadata& out, mft_entries_ctx* ctx, uint64_t record_number,
                              uint32_t max_attribute_length, uint8_t keep_values, std::vector<uint32_t>* list_offsets,
                              uint32_t type_mask)
{
    // A reference into out, which the cursor's views also point into: out.record must not be
    // resized or refilled during the walk.
    const std::vector<uint8_t>& rec = out.record;
    if (rec.size() < 42) return false;
    const uint16_t first = copy_record_header(out, record_number, rec.data());
    // Offset 0 means there is nothing to walk; the header copy is still valid, so this is success.
    if (first == 0) return true;
    // Only the bytes in use hold attributes; a damaged count falls back to the whole buffer.
    uint32_t length = static_cast<uint32_t>(rec.size());
    const uint32_t in_use = le::u32(rec.data() + 0x18);
    // With a 1024-byte buffer and attributes starting at 56, a count of 416 limits the walk to 416
    // bytes, while counts of 40 or 2000 leave it at 1024.
    if (in_use >= first && in_use < length) length = in_use;
    // An attribute reaching past the bytes in use is still decoded (its
    // decoder checks what it reads against them), and ends the walk.
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = max_attribute_length;
    rule.inside_area = false;
    attribute_cursor attributes(byte_view(rec.data(), length), first, rule);
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* a = attribute.bytes().data();
        const uint32_t type = attribute.type();
        const uint64_t pos = attributes.offset();
        // Both this mask and the context's decode_types have to admit a type before it is
        // recorded.
        if (!attribute_type_in(type, type_mask)) continue;
        uint8_t is_list = 0;
        if (!parse_mft_attribute(out, ctx, record_number, rec.data(), length, a, &is_list, keep_values)) {
            if (ctx) ctx->debug_trace("err: record %llx attribute at 0x%llx outside the record",
                                      static_cast<unsigned long long>(record_number),
                                      static_cast<unsigned long long>(pos));
            // Ends the walk but not the decode: attributes already recorded stay, and the function
            // still returns true.
            break;
        }
        // Kept as an offset and not followed here, since following a list reads other records and
        // adds to out while this walk is still running.
        if (is_list && list_offsets) list_offsets->push_back(static_cast<uint32_t>(pos));
    }
    return true;
}
