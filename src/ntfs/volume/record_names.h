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
#include <set>
#include <string>

#include "ntfs/records/file_names.h"
#include "util/bytes/byte_view.h"

class CNtfs;

inline constexpr uint64_t k_any_parent = ~0ull;

// Names of one record of record_size bytes into names. parent_filter
// k_any_parent takes every parent, else only names under that record number.
bool collect_file_names(file_name_ptr_map& names, const uint8_t* record, bool all_namespaces, uint64_t parent_filter,
                        bool clear_first, uint32_t record_size);
bool collect_all_file_names(file_name_ptr_map& names, const uint8_t* record, uint32_t record_size = 1024);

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

// True when the record has no attribute list, or its list and every
// extension record it names read whole (see above): else what those records
// hold is missing from what the readers above give of the record.
bool attribute_list_reads(CNtfs* volume, uint64_t record_number, const uint8_t* record);

// An attribute whose header frames what it holds: a known form of type, a
// resident flag of 0 or 1 ($STANDARD_INFORMATION and $FILE_NAME never
// non-resident), a name, a resident value and a run list inside it, past
// the header.
bool attribute_header_sound(byte_view attribute);
// True when every attribute of the record (record_size bytes) has a sound
// header and the walk ends at the end marker where the bytes in use end:
// else attributes, and what they hold, are missing from the readers above.
bool record_attributes_whole(const uint8_t* record, uint32_t record_size);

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
