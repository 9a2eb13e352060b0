#pragma once
// What a directory holds, read from its whole $I30 index on an open volume:
// every entry (live, and on request those rebuilt from slack space) or the
// bare set of child record numbers. Every node of the tree is read for
// itself (the root and every INDX block), so a child that two nodes name is
// held once by the containers' keys.
#include <cstdint>
#include <set>

#include "ntfs/index/index_entries.h"
#include "ntfs/index/index_entry_list.h"

class CNtfs;

// Clears both containers, then fills them from the directory's $INDEX_ROOT
// and $INDEX_ALLOCATION. True when either holds an entry afterwards.
// dir_reference: the directory's reference with its sequence number, when
// the caller knows it (0 otherwise): the slack scan looks for it in stale
// keys, also in a node without live entries to give the sequence.
bool get_index_entries(CNtfs* volume, live_entries& live, slack_entries& slack, uint64_t dir_record,
                       uint64_t dir_reference, bool scan_slack);
// get_index_entries' walk of the folder's index, each entry handed to
// `sink`: false when the folder's record cannot be read, true otherwise.
// What the walk lost is noted in the volume's m_indexes_not_whole.
bool walk_index_entries(CNtfs* volume, index_entry_sink& sink, uint64_t dir_record, uint64_t dir_reference,
                        bool scan_slack);
// get_index_entries into a list that keeps what the lookups need: the same
// entries and answer, without a map.
bool get_index_entry_list(CNtfs* volume, index_entry_list& list, uint64_t dir_record, uint64_t dir_reference,
                          bool scan_slack);
// The first live entry, in key order, whose file reference names the child.
bool find_index_entry_for_child(CNtfs* volume, _NTFS_INDX_ENTRY_EXX& out, uint64_t child_record, uint64_t dir_record,
                                uint64_t dir_reference, bool scan_slack);
// A directory's children as its index entries name them, what its index
// lost, and whether an $I30 root or allocation could be walked at all.
struct directory_children : index_children {
    bool read = false;
};
// An extension record stands for its base record (followed once); an $I30
// index moved into extension records is found through the attribute list.
// Strict walks count the index nodes and entries that fail their checks and
// the in-use blocks never reached; the children of the rest are still given.
directory_children read_children(CNtfs* volume, uint64_t dir_record, bool lenient);
// Adds the child record numbers (low 48 bits) of read_children to children;
// its answer is `read`. A folder whose index did not read whole is noted in
// the volume's m_indexes_not_whole.
bool get_children(CNtfs* volume, uint64_t dir_record, std::set<uint64_t>& children, bool lenient);
