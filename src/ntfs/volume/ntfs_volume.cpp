/*
 * Attaches an NTFS volume on a device, a lent disk or a saved $MFT file and turns record numbers
 * into record bytes. Opening a device attaches it and no more; validate() then checks the boot
 * sector, reads record 0 and fills the $MFT run list that later lookups depend on. A lookup goes
 * from record number to byte offset in the $MFT, to VCN, to run, to position in the volume, and
 * reads pass through a read-ahead window. The run table, the last run found and that window are
 * caches over the run list, so index_mft_runs() has to follow a change to it.
 */
#include "ntfs/volume/ntfs_volume.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "disk/ntfs_boot_sector.h"
#include "frame/io/fileio.h"
#include "ntfs/fixup/record_fixup.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

// v & (v - 1) clears the lowest set bit, so a single-bit value leaves 0. Zero would pass that test
// too and is excluded first.
bool power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// A negative value is an exponent and a positive one a count of clusters: -10 gives 1 << 10 = 1024
// bytes, and 1 with 4096-byte clusters gives 4096.
uint64_t boot_record_size(int8_t v, uint64_t cluster_size) {
    if (v < 0) {
        // The remainder keeps the shift below 32. -128 becomes a shift of 0 and a size of 1, which
        // ntfs_record_size_ok refuses.
        const unsigned shift = unsigned(-int32_t(v)) % 32;
        return uint64_t(1) << shift;
    }
    return cluster_size * uint64_t(v);
}

// ---------------------------------------------------------------- construction

CNtfs::CNtfs() { reset(); }

// reset() has to come first, because open() deletes whatever m_disk and m_mft_file point to. The
// result of open() is not kept: after a failure get_disk() returns null. The volume still needs
// validate().
CNtfs::CNtfs(uint32_t drive, uint64_t volume_offset, bool writable, bool reserved) {
    reset();
    open(ntfs_source_drive, std::wstring(), drive, volume_offset, writable, reserved);
}

CNtfs::CNtfs(const std::wstring& path, bool writable, bool reserved, uint32_t type) {
    reset();
    open(type, path, 0, 0, writable, reserved);
}

CNtfs::CNtfs(const std::string& path, bool writable, bool reserved, uint32_t type) {
    reset();
    open(type, uni::to_wide(path), 0, 0, writable, reserved);
}

CNtfs::CNtfs(const std::wstring& path, uint64_t volume_offset, bool writable, bool reserved, uint32_t type) {
    reset();
    open(type, path, 0, volume_offset, writable, reserved);
}

CNtfs::CNtfs(const std::string& path, uint64_t volume_offset, bool writable, bool reserved, uint32_t type) {
    reset();
    open(type, uni::to_wide(path), 0, volume_offset, writable, reserved);
}

// Unlike the other constructors this one validates at once. The position of the $MFT is handed
// back on success; 0 means that the object holds no volume.
CNtfs::CNtfs(uint64_t* mft_position, RAW_DISK_IO* device, uint64_t volume_offset, uint32_t type) {
    reset();
    if (!device || !device->opened) return;
    m_disk = device;
    m_volume_offset = volume_offset;
    m_source_type = type;
    // Set before validate(), so that the destructor and a later open() leave the caller's device
    // alone.
    m_disk_lent = 1;
    if (mft_position) *mft_position = 0;
    if (!validate(mft_position)) {
        if (mft_position) *mft_position = 0;
        reset();  // the device stays the caller's
    }
}

// A lent disk belongs to the caller; the $MFT file reader is always owned here.
CNtfs::~CNtfs() {
    if (m_disk && !m_disk_lent) delete m_disk;
    delete m_mft_file;
}

// Bytes 0 to 35 stay as they are. validate() clears the whole sector before it reads a new one.
void CNtfs::reset_boot_tail() {
    std::memset(m_boot + 36, 0, sizeof m_boot - 36);
    std::memset(m_boot + 36, 0xFF, 4);
}

// The pointers are dropped without being deleted, so an owner has to release the disk and the file
// reader before the call, as open() does.
void CNtfs::reset() {
    reset_boot_tail();
    static std::atomic<uint64_t> instances{0};
    // Each reset takes a new number, unique within the process, so the state before a reset can be
    // told from the one after it.
    m_instance = ++instances;
    m_security.clear();
    m_security_tried = 0;
    m_disk = nullptr;
    m_disk_lent = 0;
    m_source_type = 0;
    m_Validated = 0;
    m_record0.clear();
    m_mft_stats.clear();
    m_bitmap_runs.clear();
    m_record_alloc_size = 0;
    m_record_count = 0;
    m_mft_file_path.clear();
    m_mft_file = nullptr;
    m_in_memory = 0;
    m_mft_image.clear();
    m_cluster_size = 0;
    m_total_clusters = 0;
    m_mft_cluster_per_record_fixed = 0;
    m_mft_file_pos = 0;
    m_sectors_per_cluster = 0;
    m_volume_offset = 0;
    m_mft_record_size = 0;
    m_dir_links.clear();
    m_file_links.clear();
    m_indexes_not_whole.clear();
    // With the run list already empty, this drops the run table and the window, whose bytes came
    // from the previous source.
    index_mft_runs();
}

// True means that a device is open, not that it holds NTFS. On failure m_source_type still tells
// which type was asked for, or that it was invalid.
bool CNtfs::open(uint32_t type, const std::wstring& path, uint32_t drive_number, uint64_t volume_offset,
                 bool writable, bool& reserved) {
    // A second open of the same object releases what the first one made.
    if (m_disk && !m_disk_lent) delete m_disk;
    delete m_mft_file;
    reset();
    m_source_type = type;
    // The range test relies on the order of the enumerators. A type inside the range that has no
    // branch below leaves device null and fails at the end.
    if (type < ntfs_source_partition || type > ntfs_source_lent) {
        m_source_type = ntfs_source_invalid;
        return false;
    }
    // A partition is opened by its path just as an image file is, and is recorded as that type
    // from here on.
    if (type == ntfs_source_partition) m_source_type = type = ntfs_source_path;
    reserved = false;
    RAW_DISK_IO* device = nullptr;
    try {
        if (type == ntfs_source_path) {
            if (path.empty()) return false;
            device = new RAW_DISK_IO(path, writable, false, RAW_DISK_IO::kind_file);
        } else if (type == ntfs_source_device) {
            if (path.empty()) return false;
            device = new RAW_DISK_IO(path, writable, false, RAW_DISK_IO::kind_drive_2);
        } else if (type == ntfs_source_drive) {
            // The drive number is capped before the cast, since a value above 0x7FFFFFFF would
            // turn negative.
            device = new RAW_DISK_IO(int32_t(drive_number > 0x7FFFFFFF ? 0x7FFFFFFF : drive_number), writable,
                                     false, 0, 0, RAW_DISK_IO::kind_physical);
        }
    } catch (...) {
        // device is assigned after its constructor has finished, so an exception leaves nothing to
        // free and becomes an ordinary failed open.
        device = nullptr;
    }
    if (device && device->opened) {
        m_disk = device;
        m_volume_offset = volume_offset;
        return true;
    }
    // Frees an object that was constructed but did not open; deleting null does nothing.
    delete device;
    m_disk = nullptr;
    m_record0.clear();
    return false;
}

// ---------------------------------------------------------------- accessors

uint64_t CNtfs::get_record_count() const { return m_Validated ? m_record_count : 0; }
// An attached source is not enough: until validation succeeds there is no run list to find records
// with.
bool CNtfs::is_ready() const { return (m_disk != nullptr || m_mft_file != nullptr) && m_Validated; }
uint16_t CNtfs::get_bytes_per_sector() const { return le::u16(m_boot + 11); }
uint8_t CNtfs::get_sectors_per_cluster() const { return m_boot[13]; }
uint16_t CNtfs::get_sectors_per_track() const { return le::u16(m_boot + 24); }
uint16_t CNtfs::get_heads() const { return le::u16(m_boot + 26); }
uint16_t CNtfs::get_physical_drive_word() const { return le::u16(m_boot + 36); }
uint64_t CNtfs::get_total_sectors() const { return le::u64(m_boot + 40); }
uint64_t CNtfs::get_mft_lcn() const { return le::u64(m_boot + 48); }
uint64_t CNtfs::get_mftmirr_lcn() const { return le::u64(m_boot + 56); }
// The byte is sign-extended, so 0xF6 comes back as -10.
int32_t CNtfs::get_clusters_per_record_raw() const { return int8_t(m_boot[64]); }
uint64_t CNtfs::get_serial_number() const { return le::u64(m_boot + 72); }
// The fallback of 1024 serves callers that need a size before record 0 has been read, among them
// open_mft_file_volume.
uint32_t CNtfs::get_mft_record_size() const { return m_mft_record_size ? m_mft_record_size : 1024; }

uint32_t CNtfs::get_clusters_per_index_block() const {
    if (m_cluster_size <= 0) return 0;
    // Index blocks are taken as 4096 bytes: 512-byte clusters give 8 per block, and clusters of
    // 4096 bytes or more give 1.
    return m_cluster_size > 4096 ? 1 : uint32_t(4096 / m_cluster_size);
}

uint32_t CNtfs::get_index_blocks_per_cluster() const {
    // The inverse ratio: 65536-byte clusters hold 16 blocks. Clusters smaller than a block give 0,
    // and get_clusters_per_index_block() then has the useful number.
    return m_cluster_size < 4096 ? 0 : uint32_t(m_cluster_size / 4096);
}

// The disk accessors below go through this test, so a missing or closed device gives them false or
// 0.
RAW_DISK_IO* CNtfs::get_disk() const { return m_disk && m_disk->opened ? m_disk : nullptr; }
bool CNtfs::is_disk_writable() const { return get_disk() ? get_disk()->writable != 0 : false; }
bool CNtfs::is_disk_aligned_read_refused() const { return get_disk() ? get_disk()->refuse_aligned != 0 : false; }
uint64_t CNtfs::get_disk_start_offset() const { return get_disk() ? get_disk()->starting_offset() : 0; }

uint64_t CNtfs::get_disk_start_sector() const {
    const uint16_t bps = get_bytes_per_sector();
    // The sector size can be 0 before a boot sector has been read, and it is the divisor below.
    if (!get_disk() || bps == 0) return 0;
    return get_disk_start_offset() / bps;
}

std::vector<uint8_t> CNtfs::get_boot_sector() const { return std::vector<uint8_t>(m_boot, m_boot + 512); }
INODE_STATS CNtfs::get_mft_inode_stats() const { return m_mft_stats; }
std::vector<DATA_RUN> CNtfs::get_mft_inode_bitmap_runlist() const { return m_mft_stats.bitmap_runs; }
std::vector<DATA_RUN> CNtfs::get_bitmap_inode_runlist() const { return m_bitmap_runs; }

// Null ranks above any number: a null a gives true, and with a set, a null b gives false.
bool u64_ptr_greater(const uint64_t* a, const uint64_t* b) {
    if (!a) return true;
    if (!b) return false;
    return *a > *b;
}

// ---------------------------------------------------------------- geometry checks

bool ntfs_record_size_ok(uint64_t size) { return power_of_two(size) && size >= 256 && size <= 65536; }

// Looks at the buffer alone and changes nothing, so it can judge a sector before a volume object
// takes values from it.
bool ntfs_boot_sector_valid(const uint8_t* s, uint32_t length) {
    if (!s || length < 512) return false;
    if (std::memcmp(s + 3, "NTFS    ", 8) != 0) return false;
    const uint32_t bps = le::u16(s + 11);
    const uint32_t spc = ntfs_sectors_per_cluster(s[13]);
    if (!power_of_two(bps) || bps < 512 || bps > 4096) return false;
    // A count of 0 fails here as well, which keeps the division by spc further down defined.
    if (!power_of_two(spc)) return false;
    const uint64_t cluster = uint64_t(bps) * spc;
    if (cluster > max_ntfs_cluster_bytes) return false;
    // The record size depends on the cluster size when the byte is positive, so it can be checked
    // only after the cluster size has been accepted.
    if (!ntfs_record_size_ok(boot_record_size(int8_t(s[64]), cluster))) return false;
    const uint64_t total_clusters = le::u64(s + 40) / spc;
    if (total_clusters == 0) return false;
    // The $MFT has to start inside the volume: with 1000 clusters the highest start accepted is
    // 999.
    return le::u64(s + 48) < total_clusters;
}

bool CNtfs::check_geometry() const { return ntfs_boot_sector_valid(m_boot, sizeof m_boot); }

// ---------------------------------------------------------------- validation

uint64_t CNtfs::get_data_run_cluster_count(const INODE_STATS& stats) {
    // Sparse runs count like the others, because the records in a gap keep their numbers even
    // though they cannot be read.
    if (stats.data_runs.empty()) return 0;
    // A resident value has no clusters of its own and is counted as one.
    if (stats.data_runs.front().resident) return 1;
    uint64_t n = 0;
    // The sum stops at the largest value instead of wrapping to a small, believable count.
    for (const auto& r : stats.data_runs)
        if (__builtin_add_overflow(n, r.length, &n)) return ~0ull;
    return n;
}

// Call this after any change to the $MFT's run list: the run table, the last run and the window
// describe the list as it was before.
void CNtfs::index_mft_runs() {
    // NTFS writes no run of no clusters. Where damage set a length to 0,
    // every record after it would be read from the place of another: the
    // $MFT's runs end before it, and the records past them go unread (and
    // are counted so) rather than misplaced.
    auto& runs = m_mft_stats.data_runs;
    const auto empty =
        std::find_if(runs.begin(), runs.end(), [](const DATA_RUN& r) { return !r.resident && r.length == 0; });
    if (empty != runs.end()) {
        runs.erase(empty, runs.end());
        // The map holds positions that the erase has removed. It is built again from nothing,
        // because build_vcn_data_index() otherwise just appends.
        m_mft_stats.vcn_index.clear();
        m_mft_stats.build_vcn_data_index();
    }
    // An empty table differs in size from a non-empty run list, which makes the next lookup in
    // mft_run_for_vcn build it again.
    m_mft_run_vcn.clear();
    m_last_run = 0;
    m_window = mft_window();
}

// Also leaves in-memory mode, so later reads go to the device or file again. 64 clusters of 4096
// bytes with 1024-byte records give 262144 / 1024 = 256 records; without a record or cluster size
// the count is 0.
uint64_t CNtfs::recount_records() {
    m_in_memory = 0;
    m_record_count = 0;
    if (m_record_alloc_size > 0 && m_cluster_size > 0) {
        // Forged run lengths give counts past 64 bits: the count stays at
        // the largest, and what walks it is bounded by the source.
        const uint64_t clusters = get_data_run_cluster_count(m_mft_stats);
        uint64_t bytes = 0;
        m_record_count = __builtin_mul_overflow(clusters, uint64_t(m_cluster_size), &bytes)
                             ? ~0ull / uint64_t(m_record_alloc_size)
                             : bytes / uint64_t(m_record_alloc_size);
    }
    return m_record_count;
}

// Clearing the image is not enough by itself: recount_records() also resets m_in_memory, without
// which reads would look into the empty image.
uint64_t CNtfs::drop_mft_image() {
    m_mft_image.clear();
    return recount_records();
}

// Not a plain query: on a volume not yet validated this reads the device and fills the geometry
// and run lists.
bool CNtfs::is_valid() {
    uint64_t pos = 0;
    return validate(&pos);
}

// Runs in a fixed order: boot sector, geometry, record 0, its runs, the record count, then record
// 6. A failure on the way returns false with m_Validated still 0, though geometry fields may
// already be set, so callers have to go by the result and not by those fields.
bool CNtfs::validate(uint64_t* mft_position) {
    if (!m_disk && !m_mft_file) {
        m_Validated = 0;
        return false;
    }
    // Repeated calls cost no reads and hand back the position found the first time.
    if (m_Validated) {
        if (mft_position) *mft_position = uint64_t(m_mft_file_pos);
        return true;
    }
    if (!m_disk) return false;  // a $MFT-file volume is validated by its opener
    uint32_t got = 512;
    std::memset(m_boot, 0, sizeof m_boot);
    // A short read is refused, since the zeros behind it would be taken for boot sector fields.
    if (!m_disk->read(m_boot, got, m_volume_offset, false) || got < 512) return false;
    if (!check_geometry()) return false;

    // check_geometry() has shown this count to be a power of two, so the divisions by it and by
    // the cluster size are defined.
    const uint32_t spc = ntfs_sectors_per_cluster(m_boot[13]);
    m_cluster_size = int32_t(uint32_t(get_bytes_per_sector()) * spc);
    const int8_t v = int8_t(m_boot[64]);
    m_mft_record_size = uint32_t(boot_record_size(v, uint32_t(m_cluster_size)));
    // For a size given as an exponent this is whole clusters per record: 4096 / 512 = 8, but 1024
    // / 4096 = 0 when a cluster holds several records.
    m_mft_cluster_per_record_fixed =
        v < 0 ? int32_t(m_mft_record_size / uint32_t(m_cluster_size)) : int32_t(v);
    m_total_clusters = int64_t(get_total_sectors() / spc);
    // Counted from the start of the volume; read_device() adds m_volume_offset. Cluster 786432 at
    // 4096 bytes gives 3221225472.
    m_mft_file_pos = int64_t(uint64_t(m_cluster_size) * get_mft_lcn());
    m_sectors_per_cluster = spc;
    if (mft_position) *mft_position = uint64_t(m_mft_file_pos);

    // Record 0 may say that records are larger than the boot sector has them.
    std::vector<uint8_t> rec(m_mft_record_size);
    // There is no run list yet, so record 0 is read straight from the place the boot sector names.
    uint32_t got0 = m_mft_record_size;
    if (!read_device(uint64_t(m_mft_file_pos), rec.data(), &got0) || got0 < m_mft_record_size) return false;
    if (file_header_ok(rec.data(), uint32_t(rec.size()))) {
        // The update sequence array has one entry more than the record has 512-byte strides: a
        // count of 9 means 8 * 512 = 4096 bytes. A count of 0 wraps to a huge size here, which is
        // why the next line tests the count as well.
        const uint32_t own = (uint32_t(record_usa_count(rec.data())) - 1) * 512;
        if (record_usa_count(rec.data()) >= 1 && own > m_mft_record_size) {
            // Checked before the buffer grows, so that a damaged count cannot ask for more than
            // 65536 bytes.
            if (!ntfs_record_size_ok(own)) return false;
            m_mft_record_size = own;
            // The first read stopped at the smaller size. The larger record is read from its
            // beginning and its header is checked again against the new length.
            rec.assign(own, 0);
            got0 = own;
            if (!read_device(uint64_t(m_mft_file_pos), rec.data(), &got0) || got0 < own) return false;
            if (!file_header_ok(rec.data(), uint32_t(rec.size()))) return false;
        }
    } else if (std::memcmp(rec.data(), "INDX", 4) != 0) {
        return false;
    }
    // Fixups come after the size is settled, because they cover the record stride by stride, and
    // before parsing, because until then the last two bytes of each stride are not the record's
    // own data.
    if (!fixup_sectors(rec.data(), uint32_t(rec.size()), fixup_stride)) return false;

    // Records are read at the allocated size; one that differs from the
    // record size would misplace every record after 0.
    const uint32_t alloc = le::u32(rec.data() + 28);
    if (alloc != m_mft_record_size) return false;
    m_record_alloc_size = int32_t(alloc);
    m_record0 = rec;

    // m_Validated is still 0 here. When record 0 has an attribute list, the parse sets it itself,
    // so that extension records can be read through the runs found so far, and takes it back if
    // the list cannot be loaded.
    parse_record_inode_stats(*this, m_record0.data(), uint32_t(m_record0.size()), m_mft_stats, 0, false);
    // Has to precede the count, as it may cut the run list short at an empty run.
    index_mft_runs();
    recount_records();
    // Set before record 6 is read: read_record_vector() refuses records past 0 on a device until
    // the volume is validated.
    m_Validated = 1;

    std::vector<uint8_t> bitmap;
    uint64_t bpos = 0;
    uint32_t kind = 0;
    // Record 6 is $Bitmap, the map of clusters in use. When it cannot be read the volume stays
    // valid and m_bitmap_runs stays empty.
    if (read_record_fixed_up(this, bitmap, bpos, kind, 6) && kind == record_kind_file) {
        INODE_STATS stats;
        parse_record_inode_stats(*this, bitmap.data(), uint32_t(bitmap.size()), stats, 6, false);
        m_bitmap_runs = stats.data_runs;
    }
    return true;
}

// ---------------------------------------------------------------- record map

bool CNtfs::mft_run_for_vcn(uint64_t vcn, size_t& index, uint64_t& run_start) const {
    // Tries the run of the last lookup, then a binary search over the start VCNs. index and
    // run_start may already be written when the result is false, so use them on success alone.
    const auto& runs = m_mft_stats.data_runs;
    if (runs.empty() || runs.front().resident) return false;
    // Records are mostly read in order: the run of the last lookup comes first.
    if (m_last_run < runs.size() && m_mft_run_vcn.size() == runs.size() && vcn >= m_mft_run_vcn[m_last_run] &&
        vcn - m_mft_run_vcn[m_last_run] < runs[m_last_run].length) {
        index = m_last_run;
        run_start = m_mft_run_vcn[index];
        return true;
    }
    // A size that differs from the run list marks the table as out of date; index_mft_runs()
    // empties it for that purpose.
    if (m_mft_run_vcn.size() != runs.size()) {
        m_mft_run_vcn.clear();
        // Starts past 2^64 stay at the largest value: no VCN reaches them.
        uint64_t at = 0;
        for (const auto& r : runs) {
            m_mft_run_vcn.push_back(at);
            if (__builtin_add_overflow(at, r.length, &at)) at = ~0ull;
        }
    }
    // upper_bound gives the first start beyond vcn, so the run before it is the candidate. With
    // starts 0, 64 and 192, VCN 100 stops at 192 and yields run 1, 36 clusters in.
    auto it = std::upper_bound(m_mft_run_vcn.begin(), m_mft_run_vcn.end(), vcn);
    if (it == m_mft_run_vcn.begin()) return false;
    index = size_t(it - m_mft_run_vcn.begin()) - 1;
    run_start = m_mft_run_vcn[index];
    // Refuses a VCN behind the end of the last run, for which the search still names that run.
    if (vcn - run_start >= runs[index].length) return false;
    const DATA_RUN& r = runs[index];
    if (r.lcn == ~0ull) return false;  // sparse: nothing on disk
    // A run outside the volume is not read.
    if (m_total_clusters <= 0 || r.lcn >= uint64_t(m_total_clusters) ||
        uint64_t(r.length) > uint64_t(m_total_clusters) - r.lcn)
        return false;
    m_last_run = index;
    return true;
}

// With 1024-byte records and 4096-byte clusters, record 10 starts at byte 10240: VCN 2, offset
// 2048. On failure *lcn is 0 and *offset_in_cluster keeps its old value.
bool CNtfs::get_lcn_for_inode(uint64_t record, uint64_t* lcn, uint32_t* offset_in_cluster) const {
    if (lcn) *lcn = 0;
    if (!m_Validated || m_cluster_size <= 0 || m_record_alloc_size <= 0) return false;
    uint64_t byte = 0;
    // A record number too large for a 64-bit byte offset is refused; a wrapped product would point
    // at some other record.
    if (__builtin_mul_overflow(uint64_t(m_record_alloc_size), record, &byte)) return false;
    const uint64_t vcn = byte / uint64_t(m_cluster_size);
    const uint32_t within = uint32_t(byte % uint64_t(m_cluster_size));
    size_t index = 0;
    uint64_t start = 0;
    if (!mft_run_for_vcn(vcn, index, start)) return false;
    // The distance into the run carries over to the disk, as the clusters of one run are
    // contiguous.
    if (lcn) *lcn = vcn - start + m_mft_stats.data_runs[index].lcn;
    if (offset_in_cluster) *offset_in_cluster = within;
    return true;
}

// Relative to the start of the volume, without m_volume_offset. 0 stands for a record that has no
// known place.
uint64_t CNtfs::get_record_byte_offset(uint64_t record) const {
    uint64_t lcn = 0;
    uint32_t within = 0;
    if (!get_lcn_for_inode(record, &lcn, &within)) return 0;
    return lcn * uint64_t(m_cluster_size) + within;
}

// Failure returns ~0 because 0 is itself a cluster number. Each hex switch is undone by a dec, so
// the caller's stream ends up in decimal.
uint64_t CNtfs::print_lcn_for_inode(uint64_t record, std::ostream& out) const {
    uint64_t lcn = 0;
    uint32_t within = 0;
    if (!get_lcn_for_inode(record, &lcn, &within)) {
        out << "prob calling get_lcn_for_inode" << std::endl;
        return ~0ull;
    }
    out << "inode: 0x" << std::hex << record << " (" << std::dec << record << ")" << std::endl;
    out << "LCN: 0x" << std::hex << lcn << " (" << std::dec << lcn << "), "
        << "byte offset w/i lcn: 0x" << std::hex << within << " (" << std::dec << within << ")" << std::endl;
    return lcn;
}

// Switches reads over to m_mft_image. An image of 4096 bytes or less is refused and the mode stays
// as it was; a partial record at the end is not counted.
bool CNtfs::use_mft_image() {
    if (m_mft_image.size() <= 4096 || m_mft_record_size == 0) return false;
    m_in_memory = 1;
    m_record_count = m_mft_image.size() / m_mft_record_size;
    return true;
}

// The image is stored even when use_mft_image() refuses it; the result tells whether reads will
// use it.
bool CNtfs::set_mft_image(const std::vector<uint8_t>& image) {
    m_mft_image = image;
    return use_mft_image();
}

// Bit 10 is bit 2 of byte 1. Bits beyond the map read as 0, and the bound is compared in 64 bits
// so that a huge bit number cannot wrap into range.
uint32_t test_bitmap_bit(const uint8_t* bitmap, uint32_t length, uint64_t bit) {
    if (!bitmap || bit / 8 >= length) return 0;
    return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

namespace {

// Bit number of the highest set bit of bytes whose first byte is bit `base` / 8.
bool highest_bit(const uint8_t* bytes, size_t n, uint64_t base, uint64_t& bit) {
    // Walks backwards, so the first non-zero byte met holds the answer. Bytes 0x01, 0x24 with base
    // 0 stop at byte 1, whose highest bit is 5, giving 8 + 5 = 13. base has to be a multiple of 8.
    for (size_t i = n; i-- > 0;)
        if (bytes[i])
            for (int b = 7; b >= 0; --b)
                if ((bytes[i] >> b) & 1) {
                    bit = base + uint64_t(i) * 8 + uint64_t(b);
                    return true;
                }
    return false;
}

}  // namespace

// Returns the highest record number marked in use in the $MFT's own bitmap. 0 also stands for an
// unreadable or empty bitmap, so it does not prove that record 0 is in use.
uint64_t CNtfs::get_last_allocated_indo_per_mftbitmap() {
    if (!m_Validated || !get_disk()) return 0;
    const auto& runs = m_mft_stats.bitmap_runs;
    if (runs.empty() || m_cluster_size < 512) return 0;
    uint64_t bit = 0;
    if (runs.front().resident) {
        // A resident bitmap is kept whole in its first run, so no device read is needed.
        const auto& d = runs.front().resident_data;
        return highest_bit(d.data(), d.size(), 0, bit) ? bit : 0;
    }
    const uint64_t cs = uint64_t(m_cluster_size);
    // The bitmap is scanned from its end, a chunk at a time, so that the
    // usual answer near the end costs one read.
    std::vector<uint64_t> starts;
    // Each run's start in the stream is noted first, sparse runs included: the backward scan needs
    // it to number bits, and skipping a gap would shift the bits after it.
    uint64_t stream = 0;
    for (const auto& r : runs) {
        starts.push_back(stream);
        stream += uint64_t(r.length) * cs;
    }
    if (stream < 512) return 0;
    constexpr uint64_t k_chunk = 64 * 1024;
    std::vector<uint8_t> chunk;
    for (size_t i = runs.size(); i-- > 0;) {
        const DATA_RUN& r = runs[i];
        if (r.lcn == ~0ull || r.length == 0) continue;  // sparse: no bits set
        const uint64_t bytes = uint64_t(r.length) * cs;
        // A run outside the volume ends the search with 0. Going on to earlier runs would report a
        // bit that is lower than the real last one.
        if (r.lcn >= uint64_t(m_total_clusters) || r.length > uint64_t(m_total_clusters) - r.lcn) return 0;
        // A run of 102400 bytes is read as 65536 bytes from offset 36864, then as 36864 bytes from
        // offset 0.
        for (uint64_t end = bytes; end > 0;) {
            const uint64_t n = end < k_chunk ? end : k_chunk;
            const uint64_t from = end - n;
            chunk.assign(size_t(n), 0);
            uint32_t got = uint32_t(n);
            // As with a run outside the volume, a failed read gives no answer rather than one that
            // is too low.
            if (!read_device(r.lcn * cs + from, chunk.data(), &got)) return 0;
            // The chunk's offset in the whole bitmap, times 8, is the number of its first bit.
            // Only the bytes really read are searched.
            if (highest_bit(chunk.data(), got, (starts[i] + from) * 8, bit)) return bit;
            end = from;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- device reads

bool CNtfs::read_device(uint64_t position, uint8_t* buffer, uint32_t* length) {
    // position counts from the start of the volume. On success *length becomes the number of bytes
    // read, which may be fewer than asked for; on failure it is unchanged.
    if (!buffer || !length || *length == 0 || !get_disk()) return false;
    uint64_t at = 0;
    if (__builtin_add_overflow(m_volume_offset, position, &at)) return false;
    uint32_t got = *length;
    if (!m_disk->read(buffer, got, at, false) || got == 0) return false;
    *length = got;
    return true;
}

// Each pass copies the largest piece that lies within the request, the window and the current run.
// A stream that ends early still gives true with a smaller length, so callers that need a whole
// record have to compare lengths.
bool CNtfs::read_mft_bytes(uint64_t stream_offset, uint8_t* buffer, uint32_t& length, uint64_t* first_position) {
    // Reads length bytes of the $MFT stream through its runs and a read-ahead
    // window; a record split between two runs is joined from both.
    constexpr uint32_t k_window = 256u << 10;  // stays in the second-level cache
    // An open or a lookup of a few records reads a few records, not a whole
    // window: the window starts small and doubles with every refill, so that
    // a scan, or lookups all over a small $MFT, soon read whole windows again.
    constexpr uint32_t k_first_window = 16u << 10;
    const uint64_t cs = uint64_t(m_cluster_size);
    if (!power_of_two(cs)) return false;
    // Cluster sizes are powers of two: shifts instead of divisions on this hot path.
    const unsigned shift = unsigned(__builtin_ctzll(cs));
    uint32_t done = 0;
    while (done < length) {
        const uint64_t off = stream_offset + done;
        const uint64_t vcn = off >> shift;
        size_t index = 0;
        uint64_t start = 0;
        if (!mft_run_for_vcn(vcn, index, start)) break;
        const DATA_RUN& r = m_mft_stats.data_runs[index];
        // With 4096-byte clusters, stream offset 270848 is VCN 66, byte 512. In a run that starts
        // at VCN 64 and LCN 1000 that becomes (1002 << 12) + 512 = 4104704.
        const uint64_t pos = ((r.lcn + (vcn - start)) << shift) + (off & (cs - 1));  // inside the volume
        // Only the first byte's position is reported; the rest of a split record lies elsewhere.
        if (done == 0 && first_position) *first_position = pos;
        if (!(m_window.length && pos >= m_window.position && pos < m_window.position + m_window.length)) {
            const uint64_t run_end = (r.lcn + r.length) * cs;
            const uint32_t size = m_window.next ? m_window.next : k_first_window;
            // Refills ask for 16, 32, 64 and 128 KiB, then 256 KiB from the fifth on.
            m_window.next = std::min(size * 2, k_window);
            // A window does not reach past its run. Stream offsets and volume positions therefore
            // advance together inside it, which read_record_vector() relies on when it copies from
            // the window by stream offset.
            uint64_t want = run_end - pos;
            if (want > size) want = size;
            // The window grows to what the runs ask for, never beyond the window
            // size; its bytes are only read up to its length, set below.
            m_window.length = 0;
            // The length is already 0 here, so a failed reserve or read leaves an empty window
            // instead of old bounds over changed bytes.
            if (!m_window.bytes.reserve(size_t(want))) break;
            uint32_t got = uint32_t(want);
            if (!read_device(pos, m_window.bytes.data(), &got)) break;
            m_window.position = pos;
            m_window.length = got;
            // The stream offset of the window's first byte, kept beside its volume position so
            // that a record can be found without a run lookup.
            m_window.stream = off;
        }
        const uint64_t avail = m_window.position + m_window.length - pos;
        const uint64_t run_left = (r.lcn + r.length) * cs - pos;
        uint32_t n = length - done;
        if (n > avail) n = uint32_t(avail);
        if (n > run_left) n = uint32_t(run_left);
        std::memcpy(buffer + done, m_window.bytes.data() + (pos - m_window.position), n);
        done += n;
        if (n == 0) break;  // the device ended before the run
    }
    length = done;
    return done > 0;
}

// Works out a place without reading. position is an offset into the image, the volume or the $MFT
// file, whichever source is active, so it has meaning only together with that source.
bool CNtfs::record_place(uint64_t record, uint64_t& position, uint32_t& length) const {
    position = 0;
    length = 0;
    const uint64_t rs = get_mft_record_size();
    if (m_in_memory) {
        if (__builtin_mul_overflow(rs, record, &position)) return false;
        length = uint32_t(rs);
        return true;
    }
    // Record 0 sits where the $MFT starts, so it has a place before validation, when no run list
    // exists yet.
    if (record == 0) {
        position = uint64_t(m_mft_file_pos);
        length = uint32_t(rs);
        return true;
    }
    if (!m_Validated || m_record_alloc_size <= 0) return false;
    length = uint32_t(m_record_alloc_size);
    if (m_disk) {
        uint64_t lcn = 0;
        uint32_t within = 0;
        if (!get_lcn_for_inode(record, &lcn, &within)) return false;
        position = lcn * uint64_t(m_cluster_size) + within;
        return true;
    }
    // In a saved $MFT file the records lie one after another, so the record number times the
    // record size is the offset and no runs are involved.
    if (m_mft_file) return !__builtin_mul_overflow(rs, record, &position);
    return false;
}

// Takes the image first, then the device, then the $MFT file. The image must hold the whole range,
// while the other two may return less and shrink out to what was read.
bool CNtfs::read_volume_range(std::vector<uint8_t>& out, uint64_t position, uint32_t length) {
    if (length == 0 || !m_Validated) return false;
    try {
        out.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (m_in_memory) {
        // Comparing with the space left avoids adding position and length, a sum that could wrap.
        if (position > m_mft_image.size() || length > m_mft_image.size() - position) return false;
        std::memcpy(out.data(), m_mft_image.data() + position, length);
        return true;
    }
    if (get_disk()) {
        uint32_t got = length;
        if (!read_device(position, out.data(), &got)) return false;
        out.resize(got);
        return true;
    }
    if (m_mft_file) {
        uint32_t got = length;
        if (!m_mft_file->read_at(out.data(), got, position) || got == 0) return false;
        out.resize(got);
        return true;
    }
    return false;
}

// out may come back shorter than a record when its source ends early, so callers check its size or
// leave that to the fixups. The bytes are raw: fixups are not applied here.
bool CNtfs::read_record_vector(std::vector<uint8_t>& out, uint64_t* position, uint64_t record) {
    // Records past 0 on a device come through the $MFT runs, so that a record
    // split between two runs is read whole.
    if (!m_in_memory && record > 0 && m_disk && m_disk->opened && m_Validated && m_record_alloc_size > 0) {
        if (position) *position = 0;
        const uint32_t len = get_mft_record_size();
        uint64_t byte = 0;
        if (__builtin_mul_overflow(record, uint64_t(m_record_alloc_size), &byte)) return false;
        // Records read in order mostly lie whole in the read-ahead window:
        // copied in without the zeros a resize would write first.
        const bool in_window = byte >= m_window.stream && byte - m_window.stream <= m_window.length &&
                               len <= m_window.length - (byte - m_window.stream);
        try {
            if (in_window) {
                // For a window that starts at stream offset 16384 and holds 16384 bytes, record 20
                // of 1024 bytes starts at 20480, so bytes 4096 to 5119 of the window are copied.
                const uint64_t at = byte - m_window.stream;
                out.assign(m_window.bytes.data() + at, m_window.bytes.data() + at + len);
                if (position) *position = m_window.position + at;
                return true;
            }
            out.resize(len);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint32_t got = len;
        if (!read_mft_bytes(byte, out.data(), got, position)) return false;
        if (got < len) out.resize(got);
        return true;
    }
    uint64_t pos = 0;
    uint32_t len = 0;
    const bool placed = record_place(record, pos, len);
    if (position) *position = pos;
    if (!placed) return false;
    if (!m_in_memory && record > 0 && get_disk()) return false;  // not validated
    return read_volume_range(out, pos, get_mft_record_size());
}

// *length is the buffer's capacity on entry and the bytes read on success. position is set even
// when the read fails, and the bytes are raw, without fixups.
bool CNtfs::read_record_raw(uint64_t record, uint8_t* buffer, uint64_t* position, int32_t* length) {
    uint64_t pos = 0;
    uint32_t len = 0;
    const bool placed = record_place(record, pos, len);
    if (position) *position = pos;
    // Compared as signed 64-bit values, so a negative capacity is refused instead of passing as a
    // huge one.
    if (!placed || !buffer || !length || len == 0 || int64_t(len) > int64_t(*length)) return false;
    std::memset(buffer, 0, len);
    if (m_in_memory) {
        if (pos > m_mft_image.size() || len > m_mft_image.size() - pos) return false;
        std::memcpy(buffer, m_mft_image.data() + pos, len);
        *length = int32_t(len);
        return true;
    }
    if (get_disk()) {
        uint32_t got = len;
        // Record 0 is read from the position in the boot sector, which works before validation;
        // the others go through the runs, so that a split record is joined.
        bool ok = record == 0 ? read_device(pos, buffer, &got)
                              : read_mft_bytes(record * uint64_t(len), buffer, got, nullptr);
        if (!ok) return false;
        *length = int32_t(got);
        return got > 0;
    }
    if (m_mft_file) {
        uint32_t got = len;
        if (!m_mft_file->read_at(buffer, got, pos)) return false;
        *length = int32_t(got);
        return true;
    }
    return false;
}

// On success the caller owns *buffer and frees it with delete[]. On failure it is null, provided
// buffer and length were given.
bool CNtfs::read_record_alloc(uint64_t record, uint8_t** buffer, uint64_t* position, int32_t* length) {
    if (!buffer || !length) return false;
    *buffer = nullptr;
    *length = 0;
    uint64_t pos = 0;
    uint32_t len = 0;
    if (!record_place(record, pos, len) || len == 0) {
        if (position) *position = pos;
        return false;
    }
    uint8_t* b = new (std::nothrow) uint8_t[len];
    if (!b) return false;
    *buffer = b;
    *length = int32_t(len);
    // *length already holds the record size, which read_record_raw() takes as the capacity.
    if (!read_record_raw(record, b, position, length)) {
        delete[] b;
        *buffer = nullptr;
        return false;
    }
    return true;
}

// With allocate the buffer is made here and the caller frees it with delete[]. Without it, *buffer
// has to point to *length bytes, which may hold a raw or partly fixed-up record after a failure.
// *length changes on success alone.
bool CNtfs::read_file_record(uint64_t record, uint8_t** buffer, uint64_t* position, uint32_t* length,
                             bool allocate) {
    if (!buffer || !length) return false;
    int32_t got = 0;
    bool ok;
    if (allocate) {
        ok = read_record_alloc(record, buffer, position, &got);
    } else {
        got = *length > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(*length);
        ok = read_record_raw(record, *buffer, position, &got);
    }
    if (ok) {
        uint8_t* r = *buffer;
        const uint32_t n = uint32_t(got);
        // The size test comes first because the header checks read from the buffer. INDX records
        // pass as well as FILE records, and the fixups alter the buffer in place.
        ok = n >= 24 && (file_header_ok(r, n) || std::memcmp(r, "INDX", 4) == 0) && fixup_sectors(r, n, fixup_stride);
    }
    if (!ok) {
        if (allocate) {
            delete[] *buffer;
            *buffer = nullptr;
        }
        return false;
    }
    *length = uint32_t(got);
    return true;
}

// Takes a position as record_place() gives it, not a record number.
bool CNtfs::read_record_fixup(std::vector<uint8_t>& out, uint32_t* kind, uint64_t position) {
    if (kind) *kind = record_kind_none;
    if (m_record_alloc_size <= 0 || !read_volume_range(out, position, uint32_t(m_record_alloc_size))) return false;
    uint32_t k = 0;
    // The kind found is passed on even when the fixups fail, so the caller can tell a damaged
    // record from one that was not recognised.
    const bool ok = out.size() <= 0x7FFFFFFF && apply_fixups(k, out.data(), int32_t(out.size()), fixup_stride);
    if (kind) *kind = k;
    if (!ok && k == record_kind_none && out.size() >= 8 && std::memcmp(out.data(), "BAAD", 4) == 0)
        *kind = record_kind_baad;
    if (ok && k == record_kind_baad && record_usa_offset(out.data()) > 64) return false;
    return ok;
}

// Tests bit 2 of the header flags at offset 22: flags of 3 mean a directory in use. A record that
// cannot be read also gives false.
bool CNtfs::is_directory(uint64_t record) {
    uint8_t* b = nullptr;
    uint64_t pos = 0;
    uint32_t len = 0;
    if (!read_file_record(record, &b, &pos, &len, true)) return false;
    const bool dir = len >= 24 && (le::u16(b + 22) & 2) != 0;
    delete[] b;
    return dir;
}

// After a failed fixup the buffer still holds what was read. status stays at none when the read
// itself fails.
bool read_record_fixed_up(CNtfs* volume, std::vector<uint8_t>& buffer, uint64_t& position, uint32_t& status,
                          uint64_t record) {
    status = record_kind_none;
    if (!volume || !volume->read_record_vector(buffer, &position, record)) return false;
    if (buffer.size() > 0x7FFFFFFF) return false;
    return apply_fixups(status, buffer.data(), int32_t(buffer.size()), fixup_stride);
}

bool read_record_fixed_up(CNtfs* volume, std::vector<uint8_t>& buffer, uint64_t record) {
    uint64_t pos = 0;
    uint32_t status = 0;
    return read_record_fixed_up(volume, buffer, pos, status, record);
}

// ---------------------------------------------------------------- $MFT file volumes

bool open_mft_file_volume(const std::string& path, CNtfs** volume) {
    // The volume is built aside and stored in *volume as the last step, so the caller gets either
    // a validated volume, which it then owns, or null.
    if (!volume) return false;
    *volume = nullptr;
    if (path.empty()) return false;
    CNtfs* v = new (std::nothrow) CNtfs();
    if (!v) return false;
    v->m_mft_file_path = path;
    auto fail = [&]() {
        delete v;  // releases the reader too
        *volume = nullptr;
        return false;
    };
    v->m_mft_file = new (std::nothrow) uni::fileio(path, false, false);
    if (!v->m_mft_file || !v->m_mft_file->is_open()) return fail();
    const uint64_t file_size = v->m_mft_file->size();
    // The new object has no record size yet, so this asks for at least 1024 bytes.
    if (file_size < v->get_mft_record_size()) return fail();
    // A $MFT file carries no boot sector, so a usual geometry is filled in: bytes 0x00 0x02 are
    // 512 in little-endian order, and 8 such sectors make a 4096-byte cluster.
    v->m_boot[11] = 0x00;
    v->m_boot[12] = 0x02;
    v->m_boot[13] = 8;
    if (v->m_mft_record_size == 0) v->m_mft_record_size = 1024;
    v->m_cluster_size = 4096;
    v->m_sectors_per_cluster = 8;

    std::vector<uint8_t> rec(v->m_mft_record_size);
    uint32_t got = uint32_t(rec.size());
    if (!v->m_mft_file->read_at(rec.data(), got, 0) || got < 24) return fail();
    // Cut to the bytes read, because the buffer's size is taken as the record size below.
    rec.resize(got);
    if (!file_header_ok(rec.data(), got)) return fail();
    // The same derivation as in validate(): a count of 5 means 4 * 512 = 2048 bytes, and a count
    // of 0 is screened out by the next line.
    const uint32_t own = (uint32_t(record_usa_count(rec.data())) - 1) * 512;
    if (record_usa_count(rec.data()) >= 1 && own > rec.size()) {
        if (!ntfs_record_size_ok(own)) return fail();
        rec.assign(own, 0);
        got = own;
        if (!v->m_mft_file->read_at(rec.data(), got, 0) || got < own) return fail();
        if (!file_header_ok(rec.data(), got)) return fail();
    }
    v->m_mft_record_size = uint32_t(rec.size());
    if (!ntfs_record_size_ok(v->m_mft_record_size)) return fail();
    if (!fixup_sectors(rec.data(), uint32_t(rec.size()), fixup_stride)) return fail();
    const uint32_t alloc = le::u32(rec.data() + 28);
    // Both sizes have to agree, since one gives the offsets of records in the file and the other
    // the number of records.
    if (alloc != v->m_mft_record_size) return fail();
    v->m_record_alloc_size = int32_t(alloc);
    v->m_record0 = rec;
    // m_mft_file and both record sizes have to be set by now: when record 0 has an attribute list,
    // the parse reads extension records from this same file.
    parse_record_inode_stats(*v, v->m_record0.data(), uint32_t(v->m_record0.size()), v->m_mft_stats, 0, false);
    // Counted from the file and not from the runs, as just the records stored in the file can be
    // read. 10 MiB of 1024-byte records give 10240, and a partial one at the end is left out.
    v->m_record_count = file_size / alloc;
    // Set once all checks have passed; validate() relies on it, having no disk to check for such a
    // volume.
    v->m_Validated = 1;
    *volume = v;
    return true;
}
