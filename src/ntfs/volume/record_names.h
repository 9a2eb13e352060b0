#pragma once
// The $FILE_NAME names of one inode: from its FILE record and, through its
// $ATTRIBUTE_LIST, from the extension records that hold more of its
// attributes. One name per hard link and per namespace; callers that do not
// ask for all namespaces get no DOS-only (namespace 2) short names.
//
// Maps are keyed by make_name_key (parent record in hex, name, holding record
// in hex), so names sort by parent, then by name. Every walk stays inside the
// record length it is given and stops at a zero attribute or entry length.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/records/file_names.h"
#include "ntfs/format/attribute_framing.h"
#include "ntfs/format/attribute_name_place.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "util/bytes/le_read.h"
#include "util/bytes/byte_view.h"

struct record_faults;

class CNtfs;

inline constexpr uint64_t k_any_parent = ~0ull;

// Names of one record of record_size bytes into names. parent_filter
// k_any_parent takes every parent, else only names under that record number.
bool collect_file_names(file_name_ptr_map& names, const uint8_t* record, bool all_namespaces, uint64_t parent_filter,
                        bool clear_first, uint32_t record_size);
bool collect_all_file_names(file_name_ptr_map& names, const uint8_t* record, uint32_t record_size = 1024);

// One name a record holds in its own $FILE_NAME attributes: its parent
// reference and its UTF-16 units, inside the record's bytes.
struct held_file_name {
    uint64_t parent = 0;
    byte_view units;
    uint8_t name_space = 0;
};
// The names (every namespace) of a record of record_size bytes, as
// collect_file_names takes them, without a conversion or an allocation once
// names has room. False when the record holds an $ATTRIBUTE_LIST: names may
// then lie in extension records too (get_file_names reads those).
bool own_file_names(const uint8_t* record, uint32_t record_size, std::vector<held_file_name>& names);

// First name in key order, and every parent record number.
bool get_first_file_name(const uint8_t* record, std::wstring& name, std::set<uint64_t>& parents, uint64_t& unused,
                         uint32_t record_size = 1024);
bool get_first_file_name(const uint8_t* record, std::wstring& name, std::set<uint64_t>& parents,
                         uint32_t record_size = 1024);
bool get_first_file_name_utf8(const uint8_t* record, std::string& name, std::set<uint64_t>& parents,
                              uint64_t& unused, uint32_t record_size = 1024);
bool get_first_file_name_utf8(const uint8_t* record, std::string& name, std::set<uint64_t>& parents,
                              uint32_t record_size = 1024);
bool get_file_name_set(const uint8_t* record, std::set<std::wstring>& names, std::set<uint64_t>& parents,
                       uint64_t& unused, uint32_t record_size = 1024);
bool get_file_name_set(const uint8_t* record, std::set<std::wstring>& names, std::set<uint64_t>& parents,
                       uint32_t record_size = 1024);

// Names of the extension records that an attribute list names (entries of
// the base record itself are passed over). False when the list is not read
// whole: an entry ends the walk early, or a record it names does not read as
// an extension of base_record holding the entry's attribute.
bool collect_file_names_from_attribute_list(file_name_ptr_map& names, CNtfs* volume, uint64_t base_record,
                                            const uint8_t* list, int32_t list_length, bool all_namespaces,
                                            uint64_t parent_filter);
// Every name of a record, record a fixed-up FILE record of the volume's
// record size: the extension records' first, then its own. True when any.
bool get_file_names(file_name_ptr_map& names, CNtfs* volume, uint64_t record_number, const uint8_t* record,
                    bool all_namespaces, uint64_t parent_filter);

// True when the record has no attribute list, or its list (valid to its
// data size) and every extension record it names read whole (see above):
// else what those records hold is missing from what the readers above give
// of the record.
bool attribute_list_reads(CNtfs* volume, uint64_t record_number, const uint8_t* record);
// For a record with an attribute list: how many of the list's entries name
// each record (by number) that does not hold the attribute they name (its
// type and id) though it reads as this record or an extension of it. What
// those attributes hold (names, streams) is missing from every reader of the
// record. Empty when there is no list, or it does not read.
void list_entries_not_held(CNtfs* volume, uint64_t record_number, const uint8_t* record,
                           std::map<uint64_t, uint32_t>& not_held);

// An attribute whose header frames what it holds (attribute_framing_problem,
// the rule every reader of a record judges by). Inline: every attribute of
// every record a scan reads passes here.
[[gnu::always_inline]] inline bool attribute_header_sound(byte_view a)
{
    return attribute_framing_problem(attribute_view(a)) == nullptr;
}
// True when every attribute of the record (record_size bytes) has a sound
// header and the walk ends at the end marker, which ends the bytes in use:
// else attributes, and what they hold, are missing from the readers above.
bool record_attributes_whole(const uint8_t* record, uint32_t record_size);
// The same checks fed by a walk that reads the record's attributes anyway
// (each attribute in order to add, which answers attribute_header_sound),
// then judged once the walk, made with the rule record_attributes_whole
// uses, has ended.
class attributes_whole_check {
public:
    // Kept inline in the walks that call it for every attribute of every
    // record (the compilers' own measure of its size would call it).
    [[gnu::always_inline]] bool add(const attribute_view& attribute)
    {
        const bool sound = attribute_header_sound(attribute.bytes());
        if (!sound) whole_ = false;
        // A record holds one unnamed data stream: a second one that starts
        // it is a named stream whose name is lost.
        if (attribute.type() == 0x80 && attribute_unnamed(attribute) &&
            (!attribute.non_resident() || attribute.start_vcn() == 0) && ++unnamed_data_ > 1)
            whole_ = false;
        const uint32_t type = attribute.type();
        if (sound) {
            if (type <= k_last_attribute_type) types_ |= 1u << (type >> 4);
            else if (unknown_type_ == 0) unknown_type_ = type;
        }
        if (type == 0x20) listed_ = true;
        if (type - 0x90u <= 0x20u) add_index_part(attribute, sound);
        return sound;
    }
    // The record holds an $ATTRIBUTE_LIST.
    bool listed() const { return listed_; }
    // The first type past every NTFS attribute type that a sound header
    // gave (0 none): a type code with a byte changed. Its attribute is read
    // as no attribute, and what it held is missing.
    uint32_t unknown_type() const { return unknown_type_; }
    static constexpr uint32_t k_last_attribute_type = 0x100;
    // The record holds a $FILE_NAME (a sound header).
    bool named() const { return types_ & (1u << 3); }
    // $VOLUME_INFORMATION, else $VOLUME_NAME, when a sound header gave one
    // (0 none): only the $Volume file holds them, so in any other record the
    // type code of another attribute changed.
    uint32_t volume_type() const { return types_ & (1u << 7) ? 0x70 : types_ & (1u << 6) ? 0x60 : 0; }
    // The first named $INDEX_ALLOCATION or $BITMAP (sound headers) beside no
    // $INDEX_ROOT of its name: an index's parts share its name, so its name
    // or its type code changed. False when none; its name is a window into
    // the record walked, valid while the record is.
    bool index_without_root(uint32_t& type, byte_view& name) const
    {
        return parts_ != 0 && part_without_root(type, name);
    }
    [[gnu::always_inline]] bool whole(byte_view record, const attribute_cursor& walked) const
    {
        // The bytes in use end with the end marker (its type, and the four
        // bytes writers put after it or not): attributes past them, or a
        // marker past them, are not the record's.
        const uint64_t in_use = record.u32_or(0x18), stop = walked.stop_offset();
        return whole_ && walked.at_end_marker() &&
               !(in_use <= record.size() && (stop + 8 < in_use || stop + 4 > in_use));
    }

private:
    // Index parts past these few in one record (no record holds more than
    // two indexes) are not judged: the check allocates nothing, and a
    // record walked costs no more than a few stores.
    static constexpr unsigned k_index_parts = 4;
    // Out of line: only folders and a few system files hold index parts.
    void add_index_part(const attribute_view& attribute, bool sound);
    bool part_without_root(uint32_t& type, byte_view& name) const;

    bool whole_ = true;
    unsigned unnamed_data_ = 0;
    uint32_t unknown_type_ = 0;
    bool listed_ = false;
    uint32_t types_ = 0;  // bit type >> 4 of each known type a sound header gave
    unsigned roots_ = 0, parts_ = 0;
    byte_view root_names_[k_index_parts];
    byte_view part_names_[k_index_parts];
    uint32_t part_types_[k_index_parts] = {};
};
// What a record's own attributes, walked whole by `check`, place where no
// writer puts them: the $Volume file's types in another record, an index
// part beside no root of its name, a base record in use with no name. Each
// is an attribute whose type code or name changed; the faults are said by
// every reader in the same words. base: the base record's number (the
// record's own for a base record). An extension record, or a record with an
// attribute list, may have its root or name in another record: neither is
// judged on them.
void note_misplaced_attributes_found(const attributes_whole_check& check, uint64_t record, uint64_t base,
                                     bool in_use, record_faults& faults);
// Inline: every record a scan reads passes here, and a sound one leaves at
// the first test.
inline void note_misplaced_attributes(const attributes_whole_check& check, uint64_t record, uint64_t base,
                                      bool in_use, record_faults& faults)
{
    uint32_t type = 0;
    byte_view name;
    if (check.volume_type() == 0 && (check.named() || !in_use) && !check.index_without_root(type, name)) return;
    note_misplaced_attributes_found(check, record, base, in_use, faults);
}
// record_attributes_whole, with the check that walked the record given back.
bool record_attributes_whole(const uint8_t* record, uint32_t record_size, attributes_whole_check& check);

// Names of the named $DATA streams (also those an resident attribute list
// names); parent: the first name's parent record number.
bool collect_data_stream_names(const uint8_t* record, std::set<std::wstring>& names, uint64_t& parent,
                               uint32_t record_size = 1024);
bool collect_data_stream_names_utf8(const uint8_t* record, std::set<std::string>& names, uint64_t* parent,
                                    uint32_t record_size = 1024);

// First name of a record read from the volume. holder: in, a parent filter
// (k_any_parent for all); out, the record that holds that name. header: the
// first 42 bytes of the record.
bool get_first_name_of_inode(CNtfs* volume, uint64_t record_number, std::wstring& name, uint64_t& holder,
                             uint8_t header[42]);
bool get_first_name_of_inode(CNtfs* volume, uint64_t record_number, std::string& name, uint64_t& holder,
                             uint8_t header[42]);
