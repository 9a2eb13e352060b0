#pragma once
// Listing rows from MFT entries: every row of one entry (the entry and each
// of its streams), and a directory's own rows with those of every child its
// $I30 index names.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "lister/dir_entry.h"
#include "lister/lister_options.h"

class CNtfs;
class cmd_params;

// record: the entry's fixed-up FILE record, the volume's record size long.
// Rows go under the entry's names whose parent is `parent`. With filter_opts,
// files must pass its file filters and time window (directories always
// pass); a signature filter is decided on the entry's own data, never on a
// host file. False only for a null volume; an entry without a name, without
// $STANDARD_INFORMATION or with unreadable attributes yields no row.
// as_folder: its rows are a folder's whatever its header's flags say. The
// sizes of its streams are judged into size_faults when given.
bool collect_dir_entries(CNtfs* volume, const uint8_t* record, uint64_t entry, uint64_t parent, const wchar_t* path,
                         std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams, uint8_t dir_name_in_path,
                         cmd_params* filter_opts, bool as_folder = false,
                         std::set<stream_size_fault>* size_faults = nullptr);

// What reading a directory gave: whether it succeeded (see each reader)
// and what its index and children lost, always counted; the rows written
// are the rest.
struct directory_reading {
    bool read = false;
    listing_gaps gaps;
};

// The directory's own rows (once per name, under each name's parent), then
// its children's in ascending record number. Not read for a null or invalid
// volume; a directory without a readable index keeps the result of its own
// rows (not read when it had none to collect). A directory record that does
// not read is one gap, whatever its index would have lost.
// With with_deleted, what the folder once held is listed too, as deleted
// rows (collect_children): for the forms that can tell a deleted row.
directory_reading read_directory_rows(CNtfs* volume, const std::wstring& path, uint64_t dir_record,
                                      std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams,
                                      cmd_params* filter_opts, bool with_deleted = false);
// read_directory_rows(...).read.
bool read_directory(CNtfs* volume, const std::wstring& path, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>& rows,
                    uint8_t with_index_streams, cmd_params* filter_opts);

// The rows of every child the directory's $I30 index names (the directory
// itself excepted), in ascending record number, each read into record (a
// buffer of one record of the volume). Not read when the index cannot be
// read and named no child. Counted in the gaps: child records that do not
// read or whose attributes do not ($STANDARD_INFORMATION among them), index
// nodes and entries that fail their checks, entries naming a record that
// holds no name in this directory, records not in use and entries whose
// sequence number is not their record's, and names in it whose folder
// reference gives a sequence number other than folder_sequence (the
// folder's, when known; -1 checks none), and children in use of a folder
// marked a folder and not in use (folder_in_use false); the children the
// rest of the index names are still listed. With with_deleted, the records
// named only by index blocks the folder's bitmap marks free (a folder that
// shrank) that are not in use and still hold their name in it are listed
// too, as deleted rows (NTFS_DIR_TYPE::deleted); never judged.
directory_reading collect_children(CNtfs* volume, uint64_t dir_record, const std::wstring& path, uint8_t* record,
                                   std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams,
                                   cmd_params* filter_opts, int32_t folder_sequence = -1, bool folder_in_use = true,
                                   bool with_deleted = false);

// What the start entry's own record (length bytes read) lost: not in use,
// the root not marked a folder (another, unmarked, holding a folder index),
// no name (named false) or no $STANDARD_INFORMATION that reads, an attribute
// list or attribute headers that do not read. No child names it, so no folder's reading checks it.
listing_gaps start_record_gaps(CNtfs& volume, uint64_t entry, const uint8_t* record, uint32_t length, bool named);

// A buffer of one record of the volume; null for a null or invalid volume or
// a failed allocation.
std::unique_ptr<uint8_t[]> record_buffer(CNtfs* volume);
