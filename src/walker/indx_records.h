#pragma once
// Live and slack entries of a directory index merged into two collections,
// every slack entry labelled by comparing it with the live entries:
// "deleted", "dup slack entry", "modified" with marks, or "exists" around
// one of those when a live entry holds the same name and times.
#include <cstdint>
#include <map>
#include <string>

#include "ntfs/index/index_entries.h"

// Every live and every named slack entry, by modification time; equal times
// keep their insertion order.
using indx_entries_by_time = std::multimap<uint64_t, _NTFS_INDX_ENTRY_EXX>;
// One entry per entry key, the first inserted.
using indx_entries_by_key = std::map<std::string, _NTFS_INDX_ENTRY_EXX>;

// name "_" M "_" A "_" C "_" B (each time in at least 10 decimal digits),
// lower-cased (ASCII letters only).
std::string indx_entry_key(const _NTFS_INDX_ENTRY_EXX& entry);

// Adds the live entries, then the named slack entries with their labels.
// live and slack are changed in place (source attribute; for slack entries
// the label, bad_time and an implausible reference cleared to 0). False,
// with nothing changed, when both are empty. record_count is the number of
// MFT records of the volume (0 when unknown).
bool parse_indx_records(indx_entries_by_time& by_time, indx_entries_by_key& by_key, live_entries& live,
                        slack_entries& slack, uint32_t source_attribute, uint64_t record_count);
