#include "disk/vmware_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "disk/partition_info.h"
#include "disk/positioned_io.h"
#include "frame/io/fileio.h"
#include "platform/platform.h"
#include "util/text/uni.h"

const char* const k_vmdk_base_parent_cid = "ffffffff";

namespace {

uint64_t get_le(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint32_t u32_at(const uint8_t* p) { return uint32_t(get_le(p, 4)); }

// Bytes left in the grain of `offset`, in 64 bits (a grain may exceed 4 GiB).
uint64_t grain_left(const VMWARE_DISK& d, uint64_t offset) {
    if (!d.loaded || d.grain_bytes == 0) return 0;
    return d.grain_bytes - offset % d.grain_bytes;
}

bool starts_with(const std::string& s, const char* key) { return s.compare(0, std::strlen(key), key) == 0; }

// Descriptor text: ends at the first NUL, split at line feeds, empty lines
// dropped; four keys are picked out, case-insensitively, at the line start.
void parse_descriptor(VMWARE_DISK& d, const uint8_t* bytes, size_t count) {
    size_t end = 0;
    while (end < count && bytes[end] != 0) ++end;
    const std::string text(reinterpret_cast<const char*>(bytes), end);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) continue;
        d.descriptor_lines.push_back(uni::to_wide(line));
        std::string lower = line;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        static const struct {
            const char* key;
            std::string VMWARE_DISK::*field;
        } keys[] = {{"cid=", &VMWARE_DISK::cid},
                    {"parentcid=", &VMWARE_DISK::parent_cid},
                    {"encoding=", &VMWARE_DISK::encoding},
                    {"parentfilenamehint=", &VMWARE_DISK::parent_hint}};
        for (const auto& k : keys) {
            if (starts_with(lower, k.key)) {
                d.*(k.field) = line.substr(std::strlen(k.key));
                break;
            }
        }
    }
}

// The directory rule shared by the loader and the buffer utility. With
// check_overhead the metadata region (overhead x 512) must fit the bytes too.
bool directory_in(const uint8_t* bytes, uint64_t count, bool check_overhead, std::vector<uint32_t>& out) {
    out.clear();
    if (!bytes || count < 4 || u32_at(bytes) != k_vmdk_magic) return false;
    vmdk_sparse_header h;
    h.parse(bytes, count);
    uint64_t overhead = 0, dir = 0;
    if (!vmdk_sector_bytes(h.overhead, overhead) || !vmdk_sector_bytes(h.directory_offset, dir)) return false;
    if ((check_overhead && overhead > count) || dir > count || count - dir < 4) return false;
    const uint64_t first_table = uint64_t(u32_at(bytes + dir)) * k_vmdk_sector;
    if (first_table > count || first_table < dir) return false;
    const uint64_t n = (first_table - dir) / 4;
    out.reserve(size_t(n));
    for (uint64_t i = 0; i < n; ++i) out.push_back(u32_at(bytes + dir + 4 * i));
    return true;
}

struct file_identity {
    uint64_t dev = 0, ino = 0;
    bool known = false;
};

file_identity identity_of(int fd) {
    file_identity id;
    platform::file_facts f;
    if (fd != -1 && platform::stat_fd(fd, f)) {
        id.dev = f.dev;
        id.ino = f.ino;
        id.known = true;
    }
    return id;
}

// Bytes a file really stores: its allocated blocks (never more than its
// size) when it is a regular file, and at least a floor that keeps a small
// extent whole on a file system that reports fewer blocks than it reads.
uint64_t stored_bytes(int fd, uint64_t size) {
    constexpr uint64_t floor = 1u << 20;
    platform::file_facts f;
    if (!platform::stat_fd(fd, f) || f.type() != platform::regular_file_type) return size;
    const uint64_t allocated = f.blocks > (~0ull >> 9) ? ~0ull : f.blocks * 512;
    return std::min(size, std::max(allocated, floor));
}

}  // namespace

void vmdk_partition_offsets(const uint8_t* sector, uint64_t length, uint64_t add, std::vector<uint64_t>& out) {
    partition_list list;
    if (!parse_partition_table(sector, length, list, false, false)) {
        list.clear();
        parse_partition_table(sector, length, list, true, false);
    }
    for (const partition_info& p : list) out.push_back(p.m_start_sector * p.m_sector_size + add);
}

bool vmdk_sector_bytes(uint64_t sectors, uint64_t& bytes) {
    if (sectors > ~0ull / k_vmdk_sector) return false;
    bytes = sectors * k_vmdk_sector;
    return true;
}

bool vmdk_grain_size_sound(uint64_t grain_sectors, uint64_t capacity_sectors) {
    if (grain_sectors <= 8 || (grain_sectors & (grain_sectors - 1)) != 0) return false;
    // A grain may pass a small disk's end (tools give every disk grains of
    // 128 sectors), never twice its capacity past that.
    return grain_sectors <= 128 || grain_sectors / 2 < capacity_sectors;
}

bool vmdk_sparse_header::parse(const uint8_t* bytes, uint64_t count) {
    uint8_t h[k_vmdk_header_bytes] = {};
    if (bytes && count) std::memcpy(h, bytes, size_t(std::min<uint64_t>(count, sizeof h)));
    magic = uint32_t(get_le(h + 0, 4));
    version = uint32_t(get_le(h + 4, 4));
    flags = uint32_t(get_le(h + 8, 4));
    capacity = get_le(h + 12, 8);
    grain_size = get_le(h + 20, 8);
    descriptor_offset = get_le(h + 28, 8);
    descriptor_size = get_le(h + 36, 8);
    entries_per_table = uint32_t(get_le(h + 44, 4));
    redundant_directory = get_le(h + 48, 8);
    directory_offset = get_le(h + 56, 8);
    overhead = get_le(h + 64, 8);
    unclean_shutdown = h[72];
    single_eol = h[73];
    non_eol = h[74];
    double_eol_1 = h[75];
    double_eol_2 = h[76];
    compression = uint16_t(get_le(h + 77, 2));
    return bytes && count >= 79;
}

// ------------------------------------------------------------------ one disk

VMWARE_DISK::VMWARE_DISK() { clear(); }

VMWARE_DISK::~VMWARE_DISK() {
    if (fd != -1) ::close(fd);
}

void VMWARE_DISK::clear() {
    header = vmdk_sparse_header();
    descriptor_lines.clear();
    encoding.clear();
    parent_cid.clear();
    cid.clear();
    parent_hint.clear();
    child = parent = nullptr;
    grain_directory.clear();
    first_table_offset = 0;
    grain_tables.clear();
    first_grain_offset = 0;
    first_sector.clear();
    partition_offsets.clear();
    sector_size = k_vmdk_sector;
    file_size = 0;
    table_span = 0;
    grain_bytes = 0;
    loaded = 0;
    fd = -1;
    writable = 0;
    path.clear();
    wide_path.clear();
    dev = ino = 0;
    refusal.clear();
}

bool VMWARE_DISK::open(const std::wstring& p, bool writable_) { return open_named(uni::to_utf8(p), p, writable_); }

bool VMWARE_DISK::open(const std::string& p, bool writable_) { return open_named(p, uni::to_wide(p), writable_); }

bool VMWARE_DISK::open_named(const std::string& p, const std::wstring& w, bool writable_) {
    path = p;
    wide_path = w;
    writable = writable_ ? 1 : 0;
    if (fd != -1) ::close(fd);
    fd = uni::open_file(p, writable_ ? O_RDWR : O_RDONLY, writable_ ? 0606 : 0404);
    if (fd == -1) {
        refusal = "it can't be opened";
        return false;
    }
    return load(fd);
}

namespace {

constexpr const char* k_unreadable = "a read of its header or metadata failed";
constexpr const char* k_not_sparse = "it does not begin with a VMware sparse extent header";
constexpr const char* k_bad_layout = "its header, grain directory or grain tables are not valid";
constexpr const char* k_compressed =
    "its grains are compressed (a streamOptimized disk), and compressed grains are not read";

}  // namespace

bool VMWARE_DISK::load(int32_t d) {
    loaded = 0;
    refusal = k_unreadable;
    descriptor_lines.clear();
    encoding.clear();
    parent_cid.clear();
    cid.clear();
    parent_hint.clear();
    grain_directory.clear();
    grain_tables.clear();
    first_sector.clear();
    partition_offsets.clear();
    first_table_offset = first_grain_offset = 0;
    if (d == -1) return false;
    const off_t end = ::lseek(d, 0, SEEK_END);
    if (end < 0 || ::lseek(d, 0, SEEK_SET) != 0) return false;
    file_size = uint64_t(end);
    const file_identity id = identity_of(d);
    dev = id.dev;
    ino = id.ino;

    // Header and one spare byte; a short file leaves zeros.
    uint8_t head[k_vmdk_header_bytes + 1] = {};
    if (pread_full(d, head, sizeof head, 0) < 0) return false;
    header.parse(head, sizeof head);
    refusal = k_not_sparse;
    if (header.magic != k_vmdk_magic) return false;
    // Compressed grains read as stored would be markers and deflate streams
    // passed off as disk bytes.
    refusal = k_compressed;
    if (header.compression != 0 || (header.flags & (k_vmdk_flag_compressed | k_vmdk_flag_markers))) return false;
    refusal = k_bad_layout;
    // Values that would divide by zero or place nothing are refused first.
    if (header.grain_size == 0 || header.entries_per_table == 0) return false;
    if (!vmdk_grain_size_sound(header.grain_size, header.capacity)) return false;
    if (!vmdk_sector_bytes(header.grain_size, grain_bytes)) return false;
    table_span = (grain_bytes > ~0ull / header.entries_per_table) ? ~0ull : grain_bytes * header.entries_per_table;

    // Descriptor, capped at the file's end (missing bytes count as zeros)
    // and at what the file stores.
    const uint64_t stored = stored_bytes(d, file_size);
    uint64_t desc_off = 0, desc_len = 0;
    if (vmdk_sector_bytes(header.descriptor_offset, desc_off) && vmdk_sector_bytes(header.descriptor_size, desc_len) &&
        desc_off < file_size && desc_len) {
        desc_len = std::min({desc_len, file_size - desc_off, stored});
        std::vector<uint8_t> text(size_t(desc_len), 0);
        if (pread_full(d, text.data(), desc_len, desc_off) < 0) {
            refusal = k_unreadable;
            return false;
        }
        parse_descriptor(*this, text.data(), text.size());
    }

    // Metadata region in one read, capped at what the file stores: a sparse
    // file's apparent size can be far beyond its bytes, and the metadata,
    // directory and tables held from it are bounded by those bytes.
    uint64_t overhead = 0;
    if (!vmdk_sector_bytes(header.overhead, overhead)) return false;
    const uint64_t meta_len = std::min(overhead, stored);
    std::vector<uint8_t> meta(size_t(meta_len), 0);
    if (meta_len) {
        int64_t got = pread_full(d, meta.data(), meta_len, 0);
        if (got < 0) {
            refusal = k_unreadable;
            return false;
        }
    }
    if (!directory_in(meta.data(), meta_len, false, grain_directory) || grain_directory.empty()) return false;

    // Tables beyond what the capacity needs are never consulted.
    const unsigned __int128 span_sectors = (unsigned __int128)header.grain_size * header.entries_per_table;
    const unsigned __int128 need = ((unsigned __int128)header.capacity + span_sectors - 1) / span_sectors;
    if (need < grain_directory.size()) grain_directory.resize(size_t(need));
    if (grain_directory.empty()) return false;
    first_table_offset = uint64_t(grain_directory[0]) * k_vmdk_sector;

    const uint64_t table_len = uint64_t(header.entries_per_table) * 4;
    if (table_len > stored) return false;
    // Tables lie apart in a sound extent; tables that overlap could make the
    // loader hold far more than the file, so their total is bounded by it.
    uint64_t held = 0;
    grain_tables.reserve(grain_directory.size());
    for (uint32_t entry : grain_directory) {
        GRAIN_TABLE table;
        const uint64_t off = uint64_t(entry) * k_vmdk_sector;
        // An entry of 0 is a table never allocated (qemu pads with zeros), and
        // a table wholly past the end holds no grain of this extent.
        if (entry != 0 && off < file_size) {
            held += table_len;
            if (held > stored + table_len) return false;
            table.entries.resize(header.entries_per_table, 0);
            uint8_t* dst = reinterpret_cast<uint8_t*>(table.entries.data());
            if (off + table_len <= meta_len) {
                std::memcpy(dst, meta.data() + off, size_t(table_len));
            } else {
                int64_t got = pread_full(d, dst, std::min(table_len, file_size - off), off);
                if (got < 0) break;  // the rest count as not held
            }
            for (uint32_t& e : table.entries) e = u32_at(reinterpret_cast<const uint8_t*>(&e));
        }
        grain_tables.push_back(std::move(table));
    }
    bool any = false;
    for (const GRAIN_TABLE& t : grain_tables) any = any || !t.entries.empty();
    if (!any) return false;

    first_grain_offset =
        grain_tables[0].entries.empty() ? 0 : uint64_t(grain_tables[0].entries[0]) * k_vmdk_sector;
    first_sector.assign(k_vmdk_sector, 0);
    if (pread_full(d, first_sector.data(), k_vmdk_sector, first_grain_offset) < 0) {
        refusal = k_unreadable;
        return false;
    }
    vmdk_partition_offsets(first_sector.data(), first_sector.size(), 0, partition_offsets);
    loaded = 1;
    refusal.clear();
    return true;
}

uint64_t vmdk_capacity_bytes(const VMWARE_DISK& disk) {
    if (!disk.loaded) return 0;
    uint64_t bytes = 0;
    return vmdk_sector_bytes(disk.header.capacity, bytes) ? bytes : ~0ull;
}

uint32_t VMWARE_DISK::bytes_left_in_grain(uint64_t offset) const {
    const uint64_t left = grain_left(*this, offset);
    return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(left);
}

uint32_t VMWARE_DISK::bytes_left_in_grain_at_partition(uint32_t index, uint64_t offset) const {
    if (!loaded || index >= partition_offsets.size()) return 0;
    return bytes_left_in_grain(offset + partition_offsets[index]);
}

vmdk_grain VMWARE_DISK::grain_at(uint64_t offset, uint64_t& file_offset) const {
    if (!loaded || table_span == 0 || grain_bytes == 0) return vmdk_grain::absent;
    const uint64_t t = offset / table_span;
    if (t >= grain_tables.size()) return vmdk_grain::absent;
    const std::vector<uint32_t>& entries = grain_tables[size_t(t)].entries;
    const uint64_t i = (offset % table_span) / grain_bytes;
    if (i >= entries.size() || entries[size_t(i)] == 0) return vmdk_grain::absent;
    const uint32_t e = entries[size_t(i)];
    // Without the flag, 1 is an ordinary sector number (qemu reads it so).
    if (e == k_vmdk_zeroed_grain_entry && (header.flags & k_vmdk_flag_zeroed_grain)) return vmdk_grain::zeros;
    file_offset = uint64_t(e) * k_vmdk_sector + offset % grain_bytes;
    return vmdk_grain::stored;
}

bool VMWARE_DISK::map_offset(uint64_t offset, uint64_t& file_offset) const {
    return grain_at(offset, file_offset) == vmdk_grain::stored;
}

bool VMWARE_DISK::map_partition_offset(uint32_t index, uint64_t offset, uint64_t& file_offset) const {
    if (index >= partition_offsets.size()) return false;
    return map_offset(offset + partition_offsets[index], file_offset);
}

bool VMWARE_DISK::read_extent(int32_t d, uint8_t* buffer, uint64_t offset, uint32_t& size) const {
    last_read_error = false;
    if (!loaded || d == -1 || !buffer || size == 0) return false;
    uint64_t f = 0;
    if (!map_offset(offset, f) || f >= file_size) return false;
    uint64_t n = size;
    if (n > file_size - f) n = file_size - f;
    uint64_t done = 0;
    while (done < n) {
        const uint64_t piece = std::min(n - done, grain_left(*this, offset + done));
        const int64_t got = pread_full(d, buffer + done, piece, f);
        if (got <= 0) {
            last_read_error = got < 0;
            return false;
        }
        if (uint64_t(got) < piece) std::memset(buffer + done + got, 0, size_t(piece - uint64_t(got)));
        done += piece;
        if (done < n && !map_offset(offset + done, f)) return false;
    }
    size = uint32_t(n);
    return true;
}

bool VMWARE_DISK::write_counted(int32_t d, const uint8_t* buffer, uint64_t offset, uint64_t n,
                                uint64_t& written) const {
    written = 0;
    if (!loaded || !writable || d == -1 || !buffer || n == 0) return false;
    uint64_t f = 0;
    if (!map_offset(offset, f) || f >= file_size) return false;
    if (n > file_size - f) n = file_size - f;
    while (written < n) {
        const uint64_t piece = std::min(n - written, grain_left(*this, offset + written));
        const int64_t put = pwrite_full(d, buffer + written, piece, f);
        if (put <= 0) return false;
        written += uint64_t(put);
        if (uint64_t(put) < piece) f += uint64_t(put);
        else if (written < n && !map_offset(offset + written, f)) return false;
    }
    return true;
}

bool VMWARE_DISK::write_extent(int32_t d, const uint8_t* buffer, uint64_t offset, uint32_t& size) const {
    uint64_t written = 0;
    if (!write_counted(d, buffer, offset, size, written)) return false;
    size = uint32_t(written);
    return true;
}

// --------------------------------------------------------------------- chains

VMWARE_DISK_CHAIN::VMWARE_DISK_CHAIN(bool w) : writable(w ? 1 : 0) {}

VMWARE_DISK_CHAIN::~VMWARE_DISK_CHAIN() { destroy_disks(); }

void VMWARE_DISK_CHAIN::clear() {
    disks.clear();
    top = base = nullptr;
    writable = 0;
    valid_flag = 0;
    base_to_top.clear();
}

void VMWARE_DISK_CHAIN::destroy_disks() {
    for (auto& kv : disks) delete kv.second;
    disks.clear();
    top = base = nullptr;
    valid_flag = 0;
    base_to_top.clear();
}

uint64_t VMWARE_DISK_CHAIN::first_partition_offset() const {
    return base && !base->partition_offsets.empty() ? base->partition_offsets[0] : 0;
}

bool VMWARE_DISK_CHAIN::read(uint8_t* buffer, uint32_t& size, uint64_t offset) {
    return vmdk_read_chain(*this, buffer, offset, size);
}

bool VMWARE_DISK_CHAIN::write(const uint8_t* buffer, uint32_t& size, uint64_t offset) {
    return vmdk_write_chain(*this, buffer, offset, size);
}

namespace {

enum class add_result { added, kept_once, open_failed, cid_clash };

add_result add_disk(VMWARE_DISK_CHAIN& chain, VMWARE_DISK* disk) {
    auto it = chain.disks.find(disk->cid);
    if (it == chain.disks.end()) {
        chain.disks.emplace(disk->cid, disk);
        return add_result::added;
    }
    const VMWARE_DISK* had = it->second;
    const bool same = had->dev == disk->dev && had->ino == disk->ino && (had->dev || had->ino);
    delete disk;
    // Two files with one CID would leave the chain's order to the list order.
    return same ? add_result::kept_once : add_result::cid_clash;
}

template <typename Path>
add_result add_named(VMWARE_DISK_CHAIN& chain, const Path& path, bool writable, std::ostream* why,
                     std::string* reason = nullptr) {
    VMWARE_DISK* disk = new VMWARE_DISK();
    if (!disk->open(path, writable)) {
        if (why) *why << disk->path << ": " << disk->refusal << std::endl;
        if (reason) *reason = disk->refusal;
        delete disk;
        return add_result::open_failed;
    }
    return add_disk(chain, disk);
}

bool added(add_result r) { return r == add_result::added || r == add_result::kept_once; }

// Parent and child links in CID order, then the walk from the base. A disk
// that names itself, a missing parent, no base, or a disk whose parents never
// reach the base (a cycle, a second base) fails.
bool link_all(VMWARE_DISK_CHAIN& chain) {
    chain.base = chain.top = nullptr;
    chain.valid_flag = 0;
    chain.base_to_top.clear();
    for (auto& kv : chain.disks) kv.second->child = kv.second->parent = nullptr;
    bool failed = false;
    for (auto& kv : chain.disks) {
        VMWARE_DISK* d = kv.second;
        if (d->parent_cid == k_vmdk_base_parent_cid) {
            chain.base = d;
            continue;
        }
        if (d->parent_cid == d->cid) {
            failed = true;
            continue;
        }
        auto p = chain.disks.find(d->parent_cid);
        if (p == chain.disks.end()) {
            failed = true;
            continue;
        }
        d->parent = p->second;
        p->second->child = d;
    }
    if (failed || !chain.base) return false;
    const size_t n = chain.disks.size();
    for (auto& kv : chain.disks) {
        const VMWARE_DISK* d = kv.second;
        size_t steps = 0;
        while (d->parent && steps <= n) {
            d = d->parent;
            ++steps;
        }
        if (d != chain.base) return false;
    }
    VMWARE_DISK* cur = chain.base;
    chain.base_to_top.push_back(cur);
    size_t steps = 0;
    while (cur->child && steps < n) {
        cur = cur->child;
        chain.base_to_top.push_back(cur);
        ++steps;
    }
    chain.top = cur;
    chain.valid_flag = cur->child ? 0 : 1;
    return true;
}

}  // namespace

bool vmdk_add_file(VMWARE_DISK_CHAIN& chain, const std::string& path, std::ostream* why) {
    return added(add_named(chain, path, chain.writable != 0, why));
}

bool vmdk_add_file(VMWARE_DISK_CHAIN& chain, const std::wstring& path, std::ostream* why) {
    return added(add_named(chain, path, chain.writable != 0, why));
}

bool vmdk_add_disk_from_descriptor(VMWARE_DISK_CHAIN& chain, int32_t d) {
    VMWARE_DISK* disk = new VMWARE_DISK();
    if (!disk->load(d)) {
        delete disk;
        return false;
    }
    return added(add_disk(chain, disk));
}

bool vmdk_open_files(VMWARE_DISK_CHAIN& chain, const std::vector<std::string>& names, std::ostream* why) {
    for (const std::string& n : names)
        if (!vmdk_add_file(chain, n, why)) return false;
    return true;
}

bool vmdk_open_files(VMWARE_DISK_CHAIN& chain, const std::vector<std::wstring>& names, std::ostream* why) {
    for (const std::wstring& n : names)
        if (!vmdk_add_file(chain, n, why)) return false;
    return true;
}

bool vmdk_link_parents(VMWARE_DISK_CHAIN& chain) { return link_all(chain); }

namespace {

// The disk that decides the bytes at pos and how many bytes on (at most
// `want`) it decides alike. The stretch never crosses a grain of any disk
// looked at: a newer disk with smaller grains may hold the next one.
struct grain_source {
    VMWARE_DISK* disk = nullptr;  // null: no disk holds it
    vmdk_grain state = vmdk_grain::absent;
    uint64_t file_offset = 0;
    uint64_t length = 0;
};

grain_source locate(const VMWARE_DISK_CHAIN& chain, uint64_t pos, uint64_t want) {
    grain_source s;
    s.length = want;
    for (VMWARE_DISK* c = chain.top; c; c = c->parent) {
        if (!c->loaded) continue;
        // A disk reads zeros past its own capacity, whatever its parents hold.
        const uint64_t capacity = vmdk_capacity_bytes(*c);
        if (pos >= capacity) {
            s.state = vmdk_grain::zeros;
            return s;
        }
        s.length = std::min({s.length, capacity - pos, grain_left(*c, pos)});
        s.state = c->grain_at(pos, s.file_offset);
        if (s.state != vmdk_grain::absent) {
            s.disk = c;
            return s;
        }
    }
    return s;
}

}  // namespace

VMWARE_DISK* vmdk_find_disk_with_grain(const VMWARE_DISK_CHAIN& chain, uint64_t offset) {
    if (!chain.valid_flag) return nullptr;
    return locate(chain, offset, 1).disk;
}

bool vmdk_read_chain(VMWARE_DISK_CHAIN& chain, uint8_t* buffer, uint64_t offset, uint32_t& size) {
    if (!chain.valid_flag || !buffer || size == 0 || !chain.base) return false;
    // Pieces that follow one another in one file are read in one call.
    struct pending_read {
        const VMWARE_DISK* disk = nullptr;
        uint64_t file_offset = 0;
        uint64_t length = 0;
        uint8_t* dest = nullptr;
    } run;
    auto flush = [&]() -> bool {
        if (!run.length) return true;
        const int64_t got = pread_full(run.disk->fd, run.dest, run.length, run.file_offset);
        if (got < 0) return false;
        // A file that shrank under us: what is missing reads as zeros.
        if (uint64_t(got) < run.length) std::memset(run.dest + got, 0, size_t(run.length - uint64_t(got)));
        run.length = 0;
        return true;
    };
    const uint64_t total = size;
    uint64_t done = 0;
    while (done < total) {
        uint8_t* dest = buffer + done;
        const grain_source s = locate(chain, offset + done, total - done);
        const VMWARE_DISK* d = s.disk;
        const uint64_t f = s.file_offset;
        // Zeroed grains, grains no disk holds and bytes past a disk's capacity
        // decide a whole stretch as zeros.
        const uint64_t piece = s.length ? s.length : total - done;
        uint64_t in_file = 0;
        if (s.state == vmdk_grain::stored && d->fd != -1 && f < d->file_size)
            in_file = std::min(piece, d->file_size - f);
        if (in_file) {
            if (run.length && (run.disk != d || run.file_offset + run.length != f || run.dest + run.length != dest))
                if (!flush()) return false;
            if (!run.length) run = {d, f, 0, dest};
            run.length += in_file;
        }
        // Unallocated grains and bytes past an extent's end read as zeros.
        if (in_file < piece) std::memset(dest + in_file, 0, size_t(piece - in_file));
        done += piece;
    }
    return flush();
}

bool vmdk_read_chain_at_partition(VMWARE_DISK_CHAIN& chain, uint32_t index, uint8_t* buffer, uint64_t offset,
                                  uint32_t& size) {
    if (!chain.base || index >= chain.base->partition_offsets.size()) return false;
    return vmdk_read_chain(chain, buffer, offset + chain.base->partition_offsets[index], size);
}

bool vmdk_write_chain(VMWARE_DISK_CHAIN& chain, const uint8_t* buffer, uint64_t offset, uint32_t& size) {
    if (!chain.valid_flag || !buffer || size == 0) return false;
    const uint64_t total = size;
    uint64_t done = 0;
    while (done < total) {
        const uint64_t pos = offset + done;
        // Writes never allocate: a zeroed grain has no storage to write into.
        const grain_source s = locate(chain, pos, total - done);
        if (s.state != vmdk_grain::stored) break;
        VMWARE_DISK* d = s.disk;
        const uint64_t piece = s.length;
        uint64_t written = 0;
        const bool ok = d->write_counted(d->fd, buffer + done, pos, piece, written);
        done += written;
        // A grain its file cannot hold whole is a failed write too.
        if (!ok || written < piece) {
            size = uint32_t(done);
            return false;
        }
    }
    size = uint32_t(done);
    return true;
}

bool vmdk_write_chain_at_partition(VMWARE_DISK_CHAIN& chain, uint32_t index, const uint8_t* buffer,
                                   uint64_t offset, uint32_t& size) {
    if (!chain.base || index >= chain.base->partition_offsets.size()) return false;
    return vmdk_write_chain(chain, buffer, offset + chain.base->partition_offsets[index], size);
}

// ------------------------------------------------------------ open by name

namespace {

std::wstring without_quotes(const std::wstring& s) {
    std::wstring out;
    for (wchar_t c : s)
        if (c != L'"') out.push_back(c);
    return out;
}

bool open_chain_pass(VMWARE_DISK_CHAIN& chain, size_t given, const std::wstring& dir, std::ostream& msg,
                     std::vector<std::wstring>& out, bool& parent_added) {
    chain.destroy_disks();
    for (size_t i = 0; i < out.size(); ++i) {
        // Parents found through hints are opened read-only whatever the chain.
        const bool writable = chain.writable && i < given;
        std::string reason;
        const add_result r = add_named(chain, out[i], writable, nullptr, &reason);
        if (r == add_result::open_failed) {
            msg << uni::to_utf8(out[i]) << " can't be opened" << std::endl;
            // A disk that is read well but holds what this reader refuses says why.
            if (reason == k_compressed) msg << " " << reason << std::endl;
            return false;
        }
        if (r == add_result::cid_clash) {
            msg << "Child VMDK CID errors, aborting" << std::endl;
            return false;
        }
    }
    for (auto& kv : chain.disks) {
        VMWARE_DISK* d = kv.second;
        if (d->parent_cid == k_vmdk_base_parent_cid) continue;
        if (d->parent_cid == d->cid) {
            msg << "Child VMDK CID errors, aborting" << std::endl;
            return false;
        }
        if (chain.disks.count(d->parent_cid)) continue;
        // Only the hint's file name is taken, and only in the given names'
        // folder: a descriptor never leads the reader elsewhere.
        const std::wstring hint = without_quotes(uni::to_wide(d->parent_hint));
        const size_t cut = hint.find_last_of(L"/\\");
        const std::wstring leaf = cut == std::wstring::npos ? hint : hint.substr(cut + 1);
        if (leaf.empty() || leaf == L"." || leaf == L"..") {
            msg << "Child VMDK points to a parent VMDK that doesn't exist, aborting" << std::endl;
            return false;
        }
        const std::wstring candidate = dir + leaf;
        // A hint naming a disk already opened means the CIDs disagree.
        if (std::find(out.begin(), out.end(), candidate) != out.end()) {
            msg << "Child VMDK CID errors, aborting" << std::endl;
            return false;
        }
        uni::fileio probe;
        if (!probe.open(candidate, false, false, false)) {
            msg << "Child VMDK points to a parent VMDK that doesn't exist, aborting" << std::endl;
            return false;
        }
        probe.close();
        // A hint that was a bare file name is shown as written; one that named
        // another folder is shown as the file actually taken.
        const std::string shown = leaf == hint ? d->parent_hint : "\"" + uni::to_utf8(candidate) + "\"";
        msg << "=> vmdk file: " << d->path << std::endl;
        msg << " depends on parent vmdk " << shown << std::endl;
        out.push_back(candidate);
        parent_added = true;
        return true;
    }
    if (link_all(chain) && chain.valid_flag) return true;
    if (!chain.disks.empty()) msg << "Child VMDK CID errors, aborting" << std::endl;
    return false;
}

}  // namespace

bool vmdk_open_chain(VMWARE_DISK_CHAIN& chain, const std::vector<std::wstring>& names, std::ostream& msg,
                     std::vector<std::wstring>& out) {
    try {
        out = names;
        std::wstring dir;
        for (const std::wstring& n : names) {
            const size_t slash = n.rfind(L'/');
            if (slash != std::wstring::npos) {
                dir = n.substr(0, slash + 1);
                break;
            }
        }
        bool parent_added = false;
        for (;;) {
            const size_t before = out.size();
            if (!open_chain_pass(chain, names.size(), dir, msg, out, parent_added)) {
                if (!parent_added) chain.destroy_disks();
                return false;
            }
            if (out.size() == before) break;
        }
        if (parent_added || chain.disks.empty()) {
            // The list was completed: the caller opens it again.
            chain.valid_flag = 0;
            return false;
        }
        return chain.valid_flag != 0;
    } catch (const std::bad_alloc&) {
        chain.destroy_disks();
        msg << "prob creating virtual vmware disk mapping" << std::endl;
        return false;
    }
}

bool vmdk_open_chain_utf8(VMWARE_DISK_CHAIN& chain, const std::vector<std::string>& names, std::ostream& msg,
                          std::vector<std::string>& out) {
    std::vector<std::wstring> wide;
    uni::to_wide_list(wide, names);
    std::vector<std::wstring> wide_out;
    const bool ok = vmdk_open_chain(chain, wide, msg, wide_out);
    out.clear();
    uni::to_utf8_list(out, wide_out);
    return ok;
}

bool vmdk_check_chain(const std::vector<std::wstring>& names, std::ostream& msg, std::vector<std::wstring>& out) {
    out.clear();
    VMWARE_DISK_CHAIN chain(false);
    return vmdk_open_chain(chain, names, msg, out);
}

bool vmdk_grain_directory_from_buffer(const uint8_t* bytes, uint64_t count, std::vector<uint32_t>& out) {
    return directory_in(bytes, count, true, out);
}
