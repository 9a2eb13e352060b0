#pragma once
// Folders whose record lost its header's folder flag: the record still holds
// an $I30 index root and the index of a folder it names as its parent names
// it as a folder. Such a record is read as the folder it is, and the damage
// is said.
#include <cstdint>
#include <set>

class MFT_metadata;
class attribute_view;
class mft_entries_ctx;

// An $INDEX_ROOT named "$I30": a folder's index.
bool is_folder_index_root(const attribute_view& attribute);
// A fixed-up record whose attributes hold one.
bool holds_folder_index_root(const uint8_t* record, uint32_t length);

// Record `record`, in use and not marked a folder, holds an $I30 index root
// and names `parents` (file references) as its folders. True when an index
// entry of one of them names it as a folder and its own $I30 index reads: it
// is to be read as a folder. The judgement is kept in
// context.unmarked_folders (the indexes are read whole to give it). Needs an
// open volume; false otherwise.
bool read_as_folder(uint64_t record, const std::set<uint64_t>& parents, mft_entries_ctx& context);

// The same for a decoded entry whose record holds an $I30 index root: when
// it is to be read as a folder its header copy is marked one.
void mark_unmarked_folder(MFT_metadata& entry, mft_entries_ctx& context);
