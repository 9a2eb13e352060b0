#pragma once
// The MFT facts a run keeps per item: identity, decoded attributes, and the
// run's collection of entries indexed by record number and file reference.
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/dead_stretches.h"
#include "disk/file_reference.h"
#include "disk/raw_disk_io.h"
#include "ntfs/records/damage_text.h"
#include "time/macb/macb.h"
#include "util/lean/interned_text.h"
#include "util/lean/lean_value.h"
#include "util/lean/node_pool.h"

class cmd_params;
class _inode_attributes;
class extension_join;
struct scan_callback_data;
struct usn_entry;

// Record callback of the MFT walks: (context, entry, inode index, record
// number, byte offset of the record); -1 drops the entry, any other value keeps it.
using inode_record_callback = int32_t (*)(void* context, _inode_attributes& entry, uint64_t index, uint64_t record,
                                          uint64_t offset);
// Carve callback of the raw walks: one slot that holds no usable FILE record.
using scan_carve_callback = int32_t (*)(scan_callback_data* data);
// Optional test beside a raw walk's carver, of the bytes alone (it may run in
// another thread): false when the carver would take nothing from this
// cluster (`length` bytes at `data`), which then never goes to it.
using scan_carve_filter = bool (*)(const uint8_t* data, uint32_t length);
// Optional test of a record slot a raw walk reads inside its watched
// ranges, of the bytes alone (it may run in another thread; `scratch` holds
// `length` bytes it may write): true when the slot needs a second look once
// the walk is over.
using slot_watch_filter = bool (*)(const uint8_t* slot, uint32_t length, uint8_t* scratch);
// Each $MFT slot a walk of the records does not offer (no record there, or
// one that fails to decode): `length` bytes at `data` as read (or fixed up,
// where the decoder got that far), at byte `offset` of the walked source.
using refused_slot_callback = void (*)(void* context, const uint8_t* data, uint32_t length, uint64_t offset);

// Bits of `_inode_attributes::parse_flags`: what the record decoder collects.
namespace parse_bits {
inline constexpr uint32_t index_runs = 0x01;
inline constexpr uint32_t resident_data = 0x02;
inline constexpr uint32_t named_streams = 0x04;
inline constexpr uint32_t small_file_data = 0x08;
inline constexpr uint32_t zone_identifier = 0x10;
inline constexpr uint32_t named_stream_data = 0x20;
inline constexpr uint32_t data_runs = 0x40;
// Set by the raw walks: records are not mapped through $MFT there, so the
// extension records an attribute list names cannot be found by number.
inline constexpr uint32_t no_extension_reads = 0x10000;
}  // namespace parse_bits

// Identity of one inode. A run keeps one per item, and most members that only
// some roads fill (wide name, children, extension records, index runs,
// streams, the stream's name) are lean values: one pointer each while empty.
// The tag is not: the volume roads stamp it on every record, so it points
// to the one copy of its text the process holds (a run stamps a handful).
class MFT_parents_w_name {
public:
    // Small members side by side: a run keeps hundreds of thousands of these.
    uint64_t inode = 0;
    uint16_t sequence = 0;
    uint8_t is_dir = 0;
    uint32_t record_flags = 0;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    std::string name;
    lean_value<std::wstring> wname;
    lean_value<std::set<mft_inode_t>> children;
    // A second long name met for the same file reference (a hard link).
    lean_value<std::string> alt_name;

    // The member initializers give the cleared state.
    MFT_parents_w_name() = default;
    // Identity from its parts; an empty parent set gets the reference 0.
    MFT_parents_w_name(uint64_t record, uint16_t seq, const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set,
                       const std::string& utf8_name, uint32_t flags);
    MFT_parents_w_name(uint64_t record, uint16_t seq, const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set,
                       const std::wstring& wide_name, uint32_t flags);
    void clear() {
        inode = 0;
        sequence = 0;
        parents.clear();
        name.clear();
        wname.clear();
        is_dir = 0;
        record_flags = 0;
        children.clear();
        alt_name.clear();
    }

    // Record number of the first (smallest) parent reference; false without one.
    bool first_parent(uint64_t& record) const {
        record = 0;
        if (parents.empty()) return false;
        record = reference_record(*parents.begin());
        return true;
    }
};

// One decoded FILE record, or the few facts of a host file.
class _inode_attributes : public MFT_parents_w_name {
public:
    std::string full_path;
    uint8_t path_set = 0;
    uint8_t path_complete = 0;
    uint8_t in_use = 0;
    uint8_t is_base = 1;
    uint8_t sizes_from_data = 0;  // the sizes are the unnamed $DATA's
    // The unnamed $DATA is compressed: its clusters hold LZNT1 units, read
    // only through the stream reader that decodes them.
    uint8_t data_compressed = 0;
    // The Zone.Identifier stream is compressed (its runs hold LZNT1 units).
    uint8_t zone_compressed = 0;
    uint32_t file_attributes = 0;
    // The bytes of a Zone.Identifier stream held in clusters (its valid
    // size, at most 2^32 - 1), read through `zone_runs` by whoever wants
    // them; zone_data holds a resident one's.
    uint32_t zone_size = 0;
    lean_value<std::set<uint64_t>> related_records;
    uint64_t lsn = 0;
    uint64_t usn = 0;
    macb_input si_times;
    uint64_t alloc_size = 0;
    uint64_t data_size = 0;
    // Valid (initialized) size of the unnamed data: bytes past it read as
    // zeros, whatever their clusters hold.
    uint64_t valid_size = 0;
    macb_input filename_times;
    uint32_t parse_flags = 0;
    lean_value<std::vector<_cluster_run>> index_runs;
    std::vector<_cluster_run> data_runs;
    std::vector<uint8_t> file_data;
    lean_value<std::vector<uint8_t>> zone_data;
    lean_value<std::vector<_cluster_run>> zone_runs;
    lean_value<std::vector<uint8_t>> stream_data;
    uint64_t record_offset = 0;
    interned_text tag;
    lean_value<std::string> stream_name;

    // The member initializers give the state after clear_extra_stuff.
    _inode_attributes() = default;
    void clear_extra_stuff() {
        full_path.clear();
        path_set = 0;
        path_complete = 0;
        in_use = 0;
        is_base = 1;
        sizes_from_data = 0;
        data_compressed = 0;
        zone_compressed = 0;
        zone_size = 0;
        related_records.clear();
        lsn = 0;
        usn = 0;
        file_attributes = 0;
        si_times.clear();
        alloc_size = 0;
        data_size = 0;
        valid_size = 0;
        filename_times.clear();
        parse_flags = 0;
        index_runs.clear();
        data_runs.clear();
        file_data.clear();
        zone_data.clear();
        zone_runs.clear();
        stream_data.clear();
        record_offset = 0;
        tag.clear();
        stream_name.clear();
    }
};

// The entries of one run, kept by value; every index refers to a position.
class _inode_collection {
public:
    // The nodes of the maps that file every record (and of the maps a
    // collection built on this one keeps per item): from a pool, not one
    // heap allocation apiece. Before the maps, which give their nodes back.
    node_pool m_node_pool;
    std::vector<_inode_attributes> m_entries;
    std::map<uint64_t, uint64_t> m_dir_map;
    std::pmr::multimap<uint64_t, uint64_t> m_inode_map{&m_node_pool};
    std::map<mft_inode_t, uint64_t> m_ref_map;
    uint64_t m_mft_size = 0;
    uint64_t m_mft_offset = 0;
    uint16_t m_record_size = 1024;
    uint8_t m_all_records = 0;
    std::string m_tag;
    std::string m_stream_name;
    cmd_params* m_options = nullptr;
    RAW_DISK_IO* m_source = nullptr;
    uint8_t m_owns_source = 0;
    uint32_t m_cluster_bytes = 0;
    uint8_t m_cluster_bytes_set = 0;
    uint32_t m_parse_flags = 0;
    // First byte a raw walk reads, relative to m_mft_offset.
    uint64_t start_offset = 0;
    // Raw walks: distance between the places looked at for a record (0: the
    // record size). Smaller on volumes whose clusters are smaller than a
    // record, where a $MFT run can start between two record-sized slots.
    uint32_t m_slot_step = 0;
    // Raw walks: a FILE record in use without a name or base record (the
    // reserved records of $MFT) is kept all the same. Unused reserved records
    // are not: their number field is often left 0.
    uint8_t m_keep_unnamed = 0;
    // Raw walks: the carver's test of a cluster (see scan_carve_filter);
    // null sends every cluster without a record to the carver.
    scan_carve_filter m_carve_filter = nullptr;
    // Raw walks: device byte ranges whose record-sized slots (counted from
    // each range's start) go to m_slot_watch as the walk reads them. The
    // slots it names, and those it could not be given whole, end in
    // m_watched_slots (device offsets, ascending, each once); m_watch_done
    // tells that the walk went over every slot of the ranges.
    std::vector<std::pair<uint64_t, uint64_t>> m_watch_spans;
    slot_watch_filter m_slot_watch = nullptr;
    std::vector<uint64_t> m_watched_slots;
    uint8_t m_watch_done = 0;
    // Raw walks: the stretches of the device that could not be read (device
    // offset, bytes, the system's error), in order, adjacent ones of one
    // error joined; the walk goes on past each, and the caller says them.
    using unread_stretch = dead_stretch;
    std::vector<unread_stretch> m_unread_stretches;
    // $MFT walks (load_mft): the slots not offered go here when set, with
    // the walk's context.
    refused_slot_callback m_refused_slot = nullptr;
    // $MFT walks (load_mft): every record with a torn sector is noted here
    // when set, by its slot, offered or not.
    torn_records* m_torn_out = nullptr;
    // While a walk's record callback runs: the bytes of the record offered,
    // fixed up (record size bytes); null otherwise. The callback judges the
    // record's own bytes without reading them again.
    const uint8_t* m_offered_record = nullptr;
    // The last raw walk's extension records by base, so that a record read
    // again after it (read_raw_walk_record) is joined as the walk joined it.
    std::shared_ptr<extension_join> m_extension_join;
    // $MFT walks (load_mft): 0 leaves m_ref_map out of the filing, for a
    // caller none of whose later steps looks a kept entry up by its file
    // reference; m_inode_map and m_dir_map are filed all the same.
    uint8_t m_file_by_reference = 1;
    // Why the last open of a source failed, for the caller's message.
    std::string walk_problem;
    // Record slots a walk could not take (an exception while a chunk was
    // handled, memory running out among them): said on standard error as it
    // happens, so that the caller can fail the run.
    uint64_t m_unread_records = 0;

    _inode_collection() { clear(); }
    virtual ~_inode_collection() { release_source(); }
    _inode_collection(const _inode_collection&) = delete;
    _inode_collection& operator=(const _inode_collection&) = delete;

    void clear() {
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
        start_offset = 0;
        m_slot_step = 0;
        m_keep_unnamed = 0;
        m_carve_filter = nullptr;
        m_extension_join.reset();
        m_watch_spans.clear();
        m_slot_watch = nullptr;
        m_watched_slots.clear();
        m_watch_done = 0;
        m_unread_stretches.clear();
        m_file_by_reference = 1;
        walk_problem.clear();
        m_unread_records = 0;
    }

    // ---- the $MFT walks (volume, extracted $MFT file, raw image)
    bool open_mft_file(const std::string& path, bool probe_only, inode_record_callback callback, void* context);
    bool open_mft_on_volume(RAW_DISK_IO* device, bool probe_only, inode_record_callback callback, void* context,
                            uint64_t mft_size, uint64_t mft_offset);
    bool load_mft(inode_record_callback callback, void* context);
    bool walk_mft_file(const std::string& path, bool probe_only, inode_record_callback callback,
                       scan_carve_callback carve, void* context);
    bool walk_device_range(RAW_DISK_IO* device, bool probe_only, uint64_t start, uint64_t end, uint32_t cluster_size,
                           inode_record_callback callback, scan_carve_callback carve, void* context,
                           uint32_t parse_flags);

    // ---- single additions and lookups
    // Appends the entry unless its file reference is already indexed; files it
    // by reference, record number and (directories) directory record number.
    uint64_t add_inode(const _inode_attributes& entry, uint8_t& existed);
    uint64_t add_or_merge_inode(const _inode_attributes& entry, uint8_t& existed, bool keep_deleted);
    uint64_t add_usn_entry(const usn_entry& record, uint8_t& existed);
    bool get_inode_by_reference(_inode_attributes& out, uint64_t reference);
    bool get_directory_inode(_inode_attributes& out, uint64_t record);

    // Files a kept entry at `index` by the indexing rule: the first entry of a
    // file reference stays in m_ref_map, every entry joins m_inode_map, and a
    // directory in use takes over its record number in m_dir_map.
    void index_entry(uint64_t index);

private:
    // index_entry, with m_ref_map left out when `by_reference` is false.
    void file_entry(uint64_t index, bool by_reference);
    void release_source() {
        // A device lent by the caller (the volume's own) is only forgotten.
        if (m_owns_source) delete m_source;
        m_source = nullptr;
        m_owns_source = 0;
    }
    // Reads record_size bytes of a record by number and parses it (not as an extension).
    bool read_record_entry(_inode_attributes& out, uint64_t record);
};
