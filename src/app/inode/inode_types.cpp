#include "app/inode/inode_types.h"

#include "disk/raw_disk_io.h"

void MFT_parents_w_name::clear() {
    inode = 0;
    sequence = 0;
    parents.clear();
    name.clear();
    wname.clear();
    is_dir = 0;
    record_flags = 0;
    children.clear();
}

bool MFT_parents_w_name::first_parent(uint64_t& record) const {
    record = 0;
    if (parents.empty()) return false;
    record = reference_record(*parents.begin());
    return true;
}

void _inode_attributes::clear_extra_stuff() {
    full_path.clear();
    path_set = 0;
    path_complete = 0;
    in_use = 0;
    is_base = 1;
    related_records.clear();
    lsn = 0;
    usn = 0;
    file_attributes = 0;
    si_times.clear();
    alloc_size = 0;
    data_size = 0;
    filename_times.clear();
    parse_flags = 0;
    index_runs.clear();
    data_runs.clear();
    file_data.clear();
    zone_data.clear();
    stream_data.clear();
    record_offset = 0;
    tag.clear();
    stream_name.clear();
}

void _inode_attributes::assign_facts(const _inode_attributes& src) {
    if (this == &src) return;
    static_cast<MFT_parents_w_name&>(*this) = src;
    full_path = src.full_path;
    path_set = src.path_set;
    path_complete = src.path_complete;
    in_use = src.in_use;
    is_base = src.is_base;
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
    file_data.clear();
    zone_data = src.zone_data;
    stream_data = src.stream_data;
    record_offset = src.record_offset;
    tag = src.tag;
    stream_name = src.stream_name;
}

_inode_collection::~_inode_collection() { release_source(); }

void _inode_collection::release_source() {
    // A device lent by the caller (the volume's own) is only forgotten.
    if (m_owns_source) delete m_source;
    m_source = nullptr;
    m_owns_source = 0;
}

void _inode_collection::clear() {
    m_entries.clear();
    m_dir_map.clear();
    m_inode_map.clear();
    m_ref_map.clear();
    release_source();
    m_mft_size = 0;
    m_mft_offset = 0;
    m_record_size = 1024;
    m_all_records = 0;
    m_tag.clear();
    m_stream_name.clear();
    m_options = nullptr;
    m_cluster_bytes = 0;
    m_cluster_bytes_set = 0;
    m_parse_flags = 0;
}
