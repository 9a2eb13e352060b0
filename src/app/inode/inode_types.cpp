/*
 * Hands one record's decoded facts to another, by plain copy or with the path and data runs moved
 * and the rest sent through that same copy.
 */
#include "app/inode/inode_types.h"

void _inode_attributes::assign_facts(const _inode_attributes& src) {
    if (this == &src) return;
    static_cast<MFT_parents_w_name&>(*this) = src;
    full_path = src.full_path;
    path_set = src.path_set;
    path_complete = src.path_complete;
    in_use = src.in_use;
    is_base = src.is_base;
    sizes_from_data = src.sizes_from_data;
    related_records = src.related_records;
    lsn = src.lsn;
    usn = src.usn;
    file_attributes = src.file_attributes;
    si_times = src.si_times;
    alloc_size = src.alloc_size;
    data_size = src.data_size;
    filename_times = src.filename_times;
    parse_flags = src.parse_flags;
    index_runs = src.index_runs;
    data_runs = src.data_runs;
    // The target's old bytes go too, so they cannot stand beside another record's facts.
    file_data.clear();
    zone_data = src.zone_data;
    stream_data = src.stream_data;
    record_offset = src.record_offset;
    tag = src.tag;
    stream_name = src.stream_name;
}

void _inode_attributes::take_facts(_inode_attributes& src) {
    if (this == &src) return;
    std::string path = std::move(src.full_path);
    std::vector<_cluster_run> runs = std::move(src.data_runs);
    // Moved-from values are unspecified; clearing them makes assign_facts copy empty ones, while
    // src keeps its other facts, file_data included.
    src.full_path.clear();
    src.data_runs.clear();
    assign_facts(src);
    full_path = std::move(path);
    data_runs = std::move(runs);
}
