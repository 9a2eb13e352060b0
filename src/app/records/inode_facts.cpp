/*
 * Moves the facts of a decoded record between whole entries and the slimmer facts a report row
 * keeps. The take variants lift the path out of the source before the ordinary assignment runs, so
 * that assignment copies an empty string, and then move the path into the target. The row
 * assignments build on one another: payload facts first assign the index-file part, then add size
 * and times.
 */
#include "app/records/inode_facts.h"

void assign_facts(_inode_attributes& to, const _inode_attributes& src) {
    if (&to == &src) return;
    // Assigns the base-class part in one step. The fields below are copied by name, so a field
    // added to _inode_attributes needs its own line here.
    static_cast<MFT_parents_w_name&>(to) = src;
    to.full_path = src.full_path;
    to.path_set = src.path_set;
    to.path_complete = src.path_complete;
    to.in_use = src.in_use;
    to.is_base = src.is_base;
    to.sizes_from_data = src.sizes_from_data;
    to.related_records = src.related_records;
    to.lsn = src.lsn;
    to.usn = src.usn;
    to.file_attributes = src.file_attributes;
    to.si_times = src.si_times;
    to.alloc_size = src.alloc_size;
    to.data_size = src.data_size;
    to.valid_size = src.valid_size;
    to.filename_times = src.filename_times;
    to.parse_flags = src.parse_flags;
    to.index_runs = src.index_runs;
    to.data_runs = src.data_runs;
    // An entry being reused would otherwise keep its former contents beside the new facts.
    to.file_data.clear();
    to.zone_data = src.zone_data;
    to.zone_runs = src.zone_runs;
    to.zone_size = src.zone_size;
    to.zone_compressed = src.zone_compressed;
    to.stream_data = src.stream_data;
    to.record_offset = src.record_offset;
    to.tag = src.tag;
    to.stream_name = src.stream_name;
}

void take_facts(_inode_attributes& to, _inode_attributes& src) {
    if (&to == &src) return;
    std::string path = std::move(src.full_path);
    std::vector<_cluster_run> runs = std::move(src.data_runs);
    src.full_path.clear();
    src.data_runs.clear();
    assign_facts(to, src);
    to.full_path = std::move(path);
    to.data_runs = std::move(runs);
}

row_inode_facts& row_inode_facts::operator=(const _inode_attributes& e) {
    inode = e.inode;
    record_offset = e.record_offset;
    set_parents(e.parents);
    in_use = e.in_use;
    name = e.name;
    full_path = e.full_path;
    tag = e.tag;
    zone_data = e.zone_data;
    return *this;
}

// The set is ordered, so its first element is the smallest: {7, 12} gives parent 7. has_parent
// tells a reference of 0 from none.
void row_inode_facts::set_parents(const std::set<NTFS_MFT_SEGMENT_REFERENCE>& refs) {
    has_parent = refs.empty() ? 0 : 1;
    parent = refs.empty() ? 0 : *refs.begin();
}

void row_inode_facts::clear() {
    inode = 0;
    record_offset = 0;
    parent = 0;
    has_parent = 0;
    in_use = 0;
    name.clear();
    full_path.clear();
    tag.clear();
    zone_data.clear();
}

row_payload_facts& row_payload_facts::operator=(const _inode_attributes& e) {
    row_inode_facts::operator=(e);
    data_size = e.data_size;
    // Filled by position, so this order must match the declaration of row_times.
    si_times = {e.si_times.stamp_m, e.si_times.stamp_a, e.si_times.stamp_c, e.si_times.stamp_b};
    return *this;
}

row_payload_facts& row_payload_facts::operator=(const row_inode_facts& index) {
    // Index facts carry no size or times, so both are reset below, lest a reused row show those of
    // an earlier payload.
    row_inode_facts::operator=(index);
    data_size = 0;
    si_times = row_times{};
    return *this;
}

void row_payload_facts::clear() {
    row_inode_facts::clear();
    data_size = 0;
    si_times = row_times{};
}

_inode_attributes inode_entry_of(const row_inode_facts& facts) {
    _inode_attributes e;
    e.inode = facts.inode;
    e.record_offset = facts.record_offset;
    // At most one parent comes back, since the row kept only the smallest.
    if (facts.has_parent) e.parents.insert(facts.parent);
    e.in_use = facts.in_use;
    e.name = facts.name;
    e.full_path = facts.full_path;
    e.tag = facts.tag.get();
    e.zone_data = facts.zone_data;
    return e;
}

namespace {

template <class Facts>
void take_into(Facts& to, _inode_attributes& src) {
    std::string path = std::move(src.full_path);
    src.full_path.clear();
    to = src;
    to.full_path = std::move(path);
    // Left as take_used_facts leaves an entry: whoever reads it again finds
    // no runs or parents there.
    std::vector<_cluster_run>().swap(src.data_runs);
    // Must follow the assignment to the row, which reads these parents.
    std::set<NTFS_MFT_SEGMENT_REFERENCE>().swap(src.parents);
}

}  // namespace

void take_row_facts(row_inode_facts& to, _inode_attributes& src) { take_into(to, src); }
void take_row_facts(row_payload_facts& to, _inode_attributes& src) { take_into(to, src); }

void take_row_facts(row_payload_facts& to, row_payload_facts& src) {
    if (&to == &src) return;
    std::string path = std::move(src.full_path);
    src.full_path.clear();
    // Picks the implicit copy assignment, which keeps size and times; the overload for index facts
    // would zero them.
    to = src;
    to.full_path = std::move(path);
}
