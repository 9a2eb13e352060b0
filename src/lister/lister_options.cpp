/*
 * Adds up what separate readings of a volume lost and sets up the lister's option object. Counters
 * are summed and record sets united, so a record that two readings report counts once in a set but
 * twice in a counter.
 */
#include "lister/lister_options.h"

#include "time/qe_time.h"

void listing_gaps::add(const listing_gaps& other) {
    unread_records += other.unread_records;
    index.nodes += other.index.nodes;
    index.entries += other.index.entries;
    index.unread += other.index.unread;
    too_deep += other.too_deep;
    unread_lists.insert(other.unread_lists.begin(), other.unread_lists.end());
    // operator[] starts a folder not yet held at zero: 2 blocks here and 3 in the other give 5.
    for (const auto& [folder, blocks] : other.unread_blocks) unread_blocks[folder] += blocks;
    for (const auto& [folder, entries] : other.repeated_entries) repeated_entries[folder] += entries;
    rootless_folders.insert(other.rootless_folders.begin(), other.rootless_folders.end());
    no_name_in_folder += other.no_name_in_folder;
    freed_children.insert(other.freed_children.begin(), other.freed_children.end());
    stale_children.insert(other.stale_children.begin(), other.stale_children.end());
    misnamed_children.insert(other.misnamed_children.begin(), other.misnamed_children.end());
    // insert leaves a key already held as it is, so the flag noted first stays.
    unmarked_folders.insert(other.unmarked_folders.begin(), other.unmarked_folders.end());
    // A folder read twice finds the same records.
    unindexed_children.insert(other.unindexed_children.begin(), other.unindexed_children.end());
    cut_records += other.cut_records;
    stale_parents.insert(other.stale_parents.begin(), other.stale_parents.end());
    records.add(other.records);
}

ostrel_opts::ostrel_opts() : cmd_params(qe::time::now().filetime, true) {
    reset();
}

ostrel_opts::~ostrel_opts() = default;
