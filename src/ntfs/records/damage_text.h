#pragma once
// What a reader of records says of what it could not read, in the same
// words whichever report it serves.
#include <cstdint>
#include <string>

// A record whose attribute list, or an extension record the list names,
// did not read.
std::string unread_list_text(uint64_t record);
// Records whose attribute walk a damaged attribute header ended early.
std::string cut_records_text(uint64_t records);
// A stream whose data size runs past the clusters its runs hold.
std::string unhashed_stream_text(const std::string& stream, uint64_t record);
// A record an index entry names as a folder whose header does not mark it
// one; indexed: its own folder index reads, and is read as a folder's.
std::string unmarked_folder_text(uint64_t record, bool indexed);
