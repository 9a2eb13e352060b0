#include "app/records/inode_facts.h"

void assign_facts(_inode_attributes& to, const _inode_attributes& src) {
    if (&to == &src) return;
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
