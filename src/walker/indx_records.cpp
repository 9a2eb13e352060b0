/*
 * Files the live and slack entries of a directory index twice: in a list ordered by time, and in a
 * map with one entry per name and times. Live entries go in first, so a slack twin finds them
 * under its key and cannot take their place. Both collections store copies, which is why labels
 * and source attributes are set on an entry before it is inserted.
 */
#include "walker/indx_records.h"

#include <cstdio>

#include "disk/file_reference.h"
#include "time/qe_time.h"
#include "util/text/case_trim.h"

namespace {

bool complete_reference(uint64_t ref) { return reference_record(ref) != 0 && reference_sequence(ref) != 0; }

// "deleted", or how the slack entry differs from the live entry of its
// parent and name.
std::string slack_label(const _NTFS_INDX_ENTRY_EXX& entry, const live_entries& live)
{
    const auto found = live.find(indx_parent_name_key(reference_record(entry.parent_reference()), entry.name));
    if (found == live.end()) return "deleted";
    const _NTFS_INDX_ENTRY_EXX& l = found->second;
    const bool name_differs = entry.name != l.name;
    const bool size_differs = entry.real_size() != l.real_size();
    // The positions are fixed in the order m, a, c, b. When only the modification and creation
    // times differ from the live entry the label is "modified [m..b]"; a different size adds "
    // [size]".
    std::string marks = "....";
    if (entry.modification_time() != l.modification_time()) marks[0] = 'm';
    if (entry.access_time() != l.access_time()) marks[1] = 'a';
    if (entry.mft_change_time() != l.mft_change_time()) marks[2] = 'c';
    if (entry.creation_time() != l.creation_time()) marks[3] = 'b';
    if (marks == "...." && !name_differs && !size_differs) return "dup slack entry";
    std::string label = "modified";
    if (marks != "....") label += " [" + marks + "]";
    if (size_differs) label += " [size]";
    if (name_differs) label += " [name]";
    return label;
}

// The position data of a slack copy: the entry header and the offset.
void take_position(_NTFS_INDX_ENTRY_EXX& to, const _NTFS_INDX_ENTRY_EXX& from)
{
    for (int i = 0; i < 16; ++i) to.raw[i] = from.raw[i];
    to.offset = from.offset;
}

}  // namespace

std::string indx_entry_key(const _NTFS_INDX_ENTRY_EXX& entry)
{
    // Each part is an underscore and at most 20 digits, so four parts and the terminator need 85
    // bytes.
    char times[4 * 24];
    std::snprintf(times, sizeof times, "_%010llu_%010llu_%010llu_%010llu",
                  static_cast<unsigned long long>(entry.modification_time()),
                  static_cast<unsigned long long>(entry.access_time()),
                  static_cast<unsigned long long>(entry.mft_change_time()),
                  static_cast<unsigned long long>(entry.creation_time()));
    std::string key = entry.name;
    key += times;
    return to_lower(key);
}

bool parse_indx_records(indx_entries_by_time& by_time, indx_entries_by_key& by_key, live_entries& live,
                        slack_entries& slack, uint32_t source_attribute, uint64_t record_count)
{
    if (live.empty() && slack.empty()) return false;
    // The first non-zero parent record among the live entries; it stays 0 when there are no live
    // entries to tell.
    uint64_t directory = 0;
    for (auto& [unused, entry] : live) {
        entry.source_attribute = source_attribute;
        by_time.emplace(entry.modification_time(), entry);
        by_key.emplace(indx_entry_key(entry), entry);
        if (directory == 0) directory = reference_record(entry.parent_reference());
    }
    for (auto& [unused, entry] : slack) {
        if (!qe::time(entry.modification_time(), 1u).valid()) entry.bad_time = 1;
        if (entry.name.empty()) continue;
        entry.source_attribute = source_attribute;
        const uint64_t ref = entry.file_reference();
        // With record_count 1000, record 5000 with sequence 0 is cleared, while record 5000 with
        // sequence 3 is kept.
        if (reference_record(ref) > record_count && reference_sequence(ref) == 0) entry.set_file_reference(0);
        const std::string label = slack_label(entry, live);
        auto [held, inserted] = by_key.try_emplace(indx_entry_key(entry));
        if (inserted) {
            entry.comment = label;
            held->second = entry;
        } else if (held->second.allocated == 0) {
            entry.comment = label;
            _NTFS_INDX_ENTRY_EXX& s = held->second;
            const uint64_t parent = reference_record(entry.parent_reference());
            // If the live entries belong to directory 40 and the held slack copy names parent 77,
            // a repeat with parent 40 and a complete reference hands over its header and offset.
            // The held copy keeps its own label.
            if (complete_reference(entry.file_reference()) &&
                ((directory == 0 && !complete_reference(s.file_reference())) ||
                 (directory != 0 && reference_record(s.parent_reference()) != directory && parent == directory)))
                take_position(s, entry);
        } else {
            // A live entry holds this name and these times, so by_key is left alone. If only the
            // size differs from the live entry, this gives "exists [modified [size]]".
            entry.comment = "exists [" + label + "]";
        }
        by_time.emplace(entry.modification_time(), entry);
    }
    return true;
}
