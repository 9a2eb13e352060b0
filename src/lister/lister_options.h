#pragma once
// The option object of the directory lister. No parser fills its own fields:
// a caller sets them and hands the object to a listing.
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "frame/options/cmd_params.h"
#include "lister/dir_entry.h"
#include "ntfs/index/index_entries.h"
#include "ntfs/records/damage_text.h"

// What a listing run read of the volume and could not use, counted as it
// goes, so that a listing short of the volume is said and never passes for
// the whole: child records named by a directory's index that do not read,
// index nodes and entries that fail their checks, folders below the deepest
// level a branch is listed to, and a source that ends before the volume does.
// A live index entry whose sequence number is not its record's: the record
// now holds another file than the one the entry named.
struct stale_child {
    uint64_t record = 0;
    uint16_t entry_sequence = 0;
    uint16_t record_sequence = 0;
    auto operator<=>(const stale_child&) const = default;
};

// What the start entry's own record lost; no folder's index names it in a
// listing, so its reading checks it.
struct start_record_faults {
    uint64_t record = 0;
    bool freed = false;            // not in use
    bool root_not_folder = false;  // the root's record not marked a folder
    bool unmarked_folder = false;  // another not marked a folder that holds a folder index
    bool no_name = false;          // no name that reads: its own rows are missing
    bool unread = false;           // no $STANDARD_INFORMATION that reads: likewise
};

struct listing_gaps {
    uint64_t unread_records = 0;
    index_faults index;
    uint64_t too_deep = 0;  // folders below the deepest level a branch is listed to
    // Records whose attribute list, or an extension record it names, did
    // not read: the names and streams those held are missing.
    std::set<uint64_t> unread_lists;
    // In-use index blocks of a folder (by its record) that could not be read.
    std::map<uint64_t, uint64_t> unread_blocks;
    // Index entries of a folder (by its record) repeating another's key.
    std::map<uint64_t, uint64_t> repeated_entries;
    // Folders (by record) with no $I30 root that reads: the entries the root
    // held are missing, whatever its blocks still give.
    std::set<uint64_t> rootless_folders;
    // Index entries naming a record none of whose names lies in the folder.
    uint64_t no_name_in_folder = 0;
    // Records a live index entry names that are not in use: listed from
    // what the freed record still holds, never as a live file unsaid.
    std::set<uint64_t> freed_children;
    // Live index entries whose sequence number is not their record's.
    std::set<stale_child> stale_children;
    // Index entries whose name (or its parent) the record they name does
    // not hold, by record and the entry's name: the entry's file is missing.
    std::set<std::pair<uint64_t, std::string>> misnamed_children;
    // Records an index entry names as a folder that are not marked one, and
    // whether they hold a folder index (read as a folder's when they do).
    std::map<uint64_t, bool> unmarked_folders;
    // Records in use naming a folder (by its record, sequence number
    // included) as theirs that its index does not name, by folder: listed,
    // marked.
    std::map<uint64_t, uint64_t> unindexed_children;
    // Slots of the $MFT's data that hold no record, found by the pass over
    // the $MFT that the listing makes once per volume.
    headerless_slots headerless;
    // Records with a torn sector, found by the same pass.
    torn_records torn;
    // Listed records with attributes that did not read (damaged headers).
    uint64_t cut_records = 0;
    // Listed records whose name in the folder names the folder with a
    // sequence number the folder's record does not hold: listed where the
    // index names them, the disagreement said.
    std::set<chain_break> stale_parents;
    // What the listed records said against the other structures that
    // describe them, gathered and said as the walker's are: listed as their
    // own fields say, the disagreement said.
    record_faults records;
    start_record_faults start;
    std::string cut;        // why the source holds less than the volume; empty when whole

    // Adds what another reading lost (its start and cut aside).
    void add(const listing_gaps& other);
};

struct ostrel_opts : public cmd_params {
    std::ostream* out = nullptr;        // not owned; null writes nothing
    std::wstring image_path;            // image file or device holding the volume
    int32_t drive_number = -1;          // physical drive; -1 none
    uint64_t volume_offset = 0;
    std::wstring start_path;            // [path][:stream], rewritten while resolved
    std::multiset<NTFS_DIR_TYPE> entries;  // rows of the directory being listed
    uint64_t start_entry = 0;
    uint8_t with_index_streams = 0;
    uint8_t show_object_id = 0;
    uint8_t show_fn_times = 0;
    uint8_t path_list_form = 0;
    uint8_t follow_links = 1;
    uint32_t depth = 1;                 // 1 lists the start directory alone
    uint8_t no_listing = 0;
    uint8_t last_level = 0;             // set while the last level is listed
    // Why the last listing run failed, one line for the caller to show (the
    // lister itself writes no message); empty when it did not fail.
    std::string problem;
    // What the last listing run could not read; the rows written are the
    // rest of the volume.
    listing_gaps gaps;

    ostrel_opts();
    ~ostrel_opts() override;
    ostrel_opts(const ostrel_opts&) = delete;
    ostrel_opts& operator=(const ostrel_opts&) = delete;
};
