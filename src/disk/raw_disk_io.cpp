/*
 * Serves positioned reads and writes on an image file, a physical drive or a chain of VMware disks
 * through one object. Opening settles the kind, the descriptor and the size; the read methods
 * check that state and pass through read_by_kind, which picks the chain, the sector-aligned path
 * or the plain file path. `size` goes in as the bytes wanted and comes back as the bytes
 * delivered, with the rest of the buffer zeroed on a short read. While a chain is present `fd` is
 * only a copy of its base disk's descriptor and must not be closed here.
 */
#include "disk/raw_disk_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "disk/positioned_io.h"
#include "disk/vmware_disk.h"
#include "frame/io/fileio.h"
#include "platform/platform.h"
#include "util/text/uni.h"

disk_chain::~disk_chain() = default;

namespace {

// Bytes not delivered become zeros, so that old buffer contents are never taken for disk data. A
// read of 1024 bytes that brings 700 has its last 324 cleared.
void zero_tail(uint8_t* buffer, uint64_t delivered, uint64_t asked) {
    if (delivered < asked) std::memset(buffer + delivered, 0, size_t(asked - delivered));
}

}  // namespace

// ------------------------------------------------------------ construction

RAW_DISK_IO::RAW_DISK_IO() = default;

RAW_DISK_IO::RAW_DISK_IO(const wchar_t* p, bool writable_, bool ignored, uint32_t kind_) {
    if (!p) return;
    std::wstring w(p);
    if (!w.empty()) open_device(w, writable_, ignored, false, kind_);
}

RAW_DISK_IO::RAW_DISK_IO(const std::wstring& p, bool writable_, bool ignored, uint32_t kind_) {
    if (p.empty()) return;
    // A copy is needed because open_device takes its name by reference and may put a prefix in
    // front of it.
    std::wstring w(p);
    open_device(w, writable_, ignored, false, kind_);
}

RAW_DISK_IO::RAW_DISK_IO(const std::string& p, bool writable_, bool ignored, uint32_t kind_) {
    if (p.empty()) return;
    std::wstring w = uni::to_wide(p);
    if (!w.empty()) {
        open_device(w, writable_, ignored, false, kind_);
        return;
    }
    // A name that is not UTF-8 (evidence copied from another system) is
    // opened by its bytes as given.
    if (kind_ > kind_physical) return;
    path = p;
    writable = writable_ ? 1 : 0;
    opened = open_named(writable_) ? 1 : 0;
    if (opened)
        kind = kind_file;
    else
        close_descriptor();
}

RAW_DISK_IO::RAW_DISK_IO(const std::string& p, bool writable_, bool ignored, bool, uint32_t kind_)
    : RAW_DISK_IO(p, writable_, ignored, kind_) {}

RAW_DISK_IO::RAW_DISK_IO(int32_t drive, bool writable_, bool defer, uint32_t, uint32_t, uint32_t kind_) {
    if (drive < 0 || drive > 24) return;
    opened = 1;
    kind = kind_;
    writable = writable_ ? 1 : 0;
    // A deferred drive keeps its kind but stays closed. reopen_sd_device can open it later and
    // carries that kind over.
    if (defer || kind_ == kind_optical) {
        opened = 0;
        return;
    }
    if (kind_ == kind_physical) {
        opened = open_sd_device(drive, writable_) ? 1 : 0;
        if (!opened) {
            // open_sd_device can fail after it has obtained a descriptor, when the geometry query
            // fails, so the descriptor is released here.
            close_descriptor();
            kind = kind_none;
        }
    }
}

template <typename Names>
void RAW_DISK_IO::open_vmware(const Names& files, bool writable_, bool defer) {
    if (files.empty()) return;
    kind = kind_vmware;
    writable = writable_ ? 1 : 0;
    if (defer) return;
    VMWARE_DISK_CHAIN* c = nullptr;
    try {
        c = new VMWARE_DISK_CHAIN(writable_);
        // The member owns the chain from here on; `c` only keeps the derived type for the calls
        // below. If loading fails, `opened` stays 0 and the chain is freed with the object.
        chain.reset(c);
        // A disk that does not load is evidence not read: the examiner is told which and why.
        if (!vmdk_open_files(*c, files, &std::cerr) || !vmdk_link_parents(*c)) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    path = c->base->path;
    wide_path = c->base->wide_path;
    // The descriptor is borrowed from the base disk, which is why close_descriptor leaves it open
    // while a chain exists.
    fd = c->base->fd;
    // The newest disk's capacity is the virtual disk's, as a snapshot may grow it.
    size_bytes = vmdk_capacity_bytes(*c->top);
    geometry.bytes_per_sector = 512;
    opened = 1;
}

RAW_DISK_IO::RAW_DISK_IO(const std::vector<std::wstring>& files, bool writable_, bool defer) {
    open_vmware(files, writable_, defer);
}

RAW_DISK_IO::RAW_DISK_IO(const std::vector<std::string>& files, bool writable_, bool defer) {
    open_vmware(files, writable_, defer);
}

VMWARE_DISK_CHAIN* RAW_DISK_IO::vmware_chain() const {
    return kind == kind_vmware ? dynamic_cast<VMWARE_DISK_CHAIN*>(chain.get()) : nullptr;
}

RAW_DISK_IO::~RAW_DISK_IO() {
    // The descriptor goes with the chain, so it is only forgotten here; closing it as well could
    // hit a number that has since been reused.
    if (chain) {
        chain.reset();
        fd = -1;
    } else {
        close_descriptor();
    }
    opened = 0;
}

void RAW_DISK_IO::close_descriptor() {
    if (fd != -1 && !chain) ::close(fd);
    fd = -1;
}

void RAW_DISK_IO::reset() {
    // This forgets `fd` without closing it, so a caller has to release the descriptor first. It
    // also clears the kind and both names, and callers that still need them save them beforehand.
    chain.reset();
    drive_name.clear();
    drive_number = -1;
    partition_number = -1;
    writable = 0;
    refuse_aligned = 0;
    system_handle = k_no_handle;
    fd = -1;
    geometry = disk_geometry();
    start_offset_high = start_offset_low = 0;
    mapping = run_mapping();
    path.clear();
    wide_path.clear();
    kind = kind_none;
    opened = 0;
    size_bytes = 0;
    open_error = 0;
}

// ---------------------------------------------------------------- opening

std::string open_problem_text(const RAW_DISK_IO& device) {
    // The plain wording serves refusals that carry no error number. open_named is what records
    // one; open_sd_device prints its own message instead.
    return device.open_error != 0 ? std::string("cannot be opened: ") + std::strerror(device.open_error)
                                  : std::string("cannot be opened");
}

bool RAW_DISK_IO::open_path(const std::wstring& w, bool writable_, uint32_t kind_) {
    // Kinds from kind_vmware on are not opened by a single path. For the others the names are
    // stored before the attempt, so a failed open can still say what it tried.
    if (kind_ >= kind_vmware) return false;
    wide_path = w;
    path = uni::to_utf8(w);
    writable = writable_ ? 1 : 0;
    return open_named(writable_);
}

bool RAW_DISK_IO::open_named(bool writable_) {
    int flags = writable_ ? O_RDWR : O_RDONLY;
    int mode = writable_ ? 0606 : 0404;
    // A file refused for its kind (a FIFO) leaves no error of its own.
    errno = 0;
    fd = uni::open_file(path, flags, mode);
    if (fd == -1) {
        open_error = errno;
        return false;
    }
    open_error = 0;
    uint64_t bytes = 0;
    uint32_t sector = 512;
    platform::device_geometry(fd, bytes, sector);
    // A size of 0 does not fail the open, but an unmapped read() then refuses every offset, since
    // none lies below the size.
    size_bytes = bytes;
    geometry.bytes_per_sector = sector ? sector : 512;
    return true;
}

bool RAW_DISK_IO::open_device(std::wstring& w, bool writable_, bool, bool, uint32_t kind_) {
    // A device opened before is let go first, so that nothing leaks.
    chain.reset();
    close_descriptor();
    reset();
    if (w.empty()) return false;
    // A drive given by its path is handled as a file from here on, so its reads take the read_file
    // path and not the sector-aligned one.
    if (kind_ >= kind_drive_1 && kind_ <= kind_physical) kind_ = kind_file;
    if (kind_ == kind_file) {
        refuse_aligned = 0;
        opened = open_path(w, writable_, kind_file) ? 1 : 0;
        if (opened) {
            kind = kind_file;
        } else {
            close_descriptor();
            kind = kind_none;
        }
        return opened != 0;
    }
    if (kind_ == kind_foreign) {
        static const std::wstring prefix = L"\\\\.\\";
        // This kind always answers false. A missing prefix is added to the caller's own string, as
        // `w` is a reference.
        if (w.compare(0, prefix.size(), prefix) != 0) w = prefix + w;
        open_path(w, writable_, kind_foreign);
        opened = 0;
        return false;
    }
    return false;
}

bool RAW_DISK_IO::open_utf8_path(const char* p, bool writable_, uint32_t kind_, bool) {
    // Like open_path, this answers only whether a descriptor was obtained. `opened` and `kind` are
    // left to the caller, and the read methods refuse to work until they are set.
    if (!p || !*p) return false;
    wide_path = uni::to_wide(p);
    if (!wide_path.empty()) return open_path(wide_path, writable_, kind_);
    if (kind_ >= kind_vmware) return false;
    path = p;
    writable = writable_ ? 1 : 0;
    return open_named(writable_);
}

bool RAW_DISK_IO::open_sd_device(int32_t drive, bool writable_) {
    writable = writable_ ? 1 : 0;
    drive_number = drive;
    refuse_aligned = 0;
    if (drive < 0 || drive >= 20) return false;
    const std::string name = platform::physical_drive_path(unsigned(drive));
    path = name;
    wide_path = uni::to_wide(name);
    fd = uni::open_file(name, writable_ ? O_RDWR : O_RDONLY, writable_ ? 0606 : 0404);
    if (fd < 0) {
        int err = errno;
        fd = -1;
        std::fprintf(stderr, "prob opening %s, error %d\n", name.c_str(), err);
        return false;
    }
    uint64_t bytes = 0;
    uint32_t sector = 512;
    // Here an unknown geometry fails the open, while `fd` stays set for the caller or the
    // destructor to close.
    if (!platform::device_geometry(fd, bytes, sector)) return false;
    size_bytes = bytes;
    geometry.bytes_per_sector = sector ? sector : 512;
    return true;
}

bool RAW_DISK_IO::reopen_sd_device(int32_t drive, bool writable_, bool, bool force, bool) {
    if (force) {
        if (chain) {
            chain.reset();
            // The number belonged to the chain, so it is dropped before close_descriptor could
            // close it a second time.
            fd = -1;
        }
    } else if (opened) {
        return false;
    }
    close_descriptor();
    // reset() clears the kind, which must survive because read_by_kind chooses the read path by
    // it.
    uint32_t keep_kind = kind;
    reset();
    kind = keep_kind;
    opened = open_sd_device(drive, writable_) ? 1 : 0;
    return opened != 0;
}

bool RAW_DISK_IO::open_drive_letter(wchar_t letter, bool, bool defer, bool force) {
    if (!force && opened) return false;
    // With force the device held before is given up even though no other is opened, so the object
    // ends up closed.
    if (opened && fd != -1 && fd != 0 && !chain) ::close(fd);
    chain.reset();
    fd = -1;
    uint32_t keep_kind = kind;
    reset();
    wchar_t lower = (letter >= L'A' && letter <= L'Z') ? wchar_t(letter - L'A' + L'a') : letter;
    bool valid_letter = lower >= L'a' && lower <= L'z';
    if (valid_letter) kind = keep_kind;
    // Volumes by drive letter belong to another platform: there is no path
    // for a letter here, so the open always fails.
    (void)defer;
    return false;
}

bool RAW_DISK_IO::reopen(bool writable_, bool, bool force) {
    if (!force && opened) return false;
    if (kind != kind_file) return false;
    if (opened && fd != -1 && fd != 0) ::close(fd);
    fd = -1;
    // Both names are copied because reset() clears them. This is how an image can be changed
    // between read-only and writable.
    const std::string keep_path = path;
    const std::wstring keep_wide = wide_path;
    reset();
    path = keep_path;
    wide_path = keep_wide;
    kind = kind_file;
    opened = open_path(keep_wide, writable_, kind_file) ? 1 : 0;
    if (!opened) close_descriptor();
    return opened != 0;
}

void RAW_DISK_IO::set_run_mapping(uint32_t cluster_size, const std::vector<LCN_RUN_EX>& runs,
                                  uint64_t mapped_length, uint64_t base_offset) {
    mapping.cluster_size = cluster_size;
    mapping.runs = runs;
    mapping.mapped_length = mapped_length;
    mapping.base_offset = base_offset;
    // An empty or zero part leaves the mapping inactive, and read() with `mapped` set then treats
    // its offset as a plain device offset. The cluster size and base offset stay in use by
    // read_volume_clusters either way.
    mapping.active = (mapped_length != 0 && !runs.empty() && cluster_size != 0) ? 1 : 0;
}

// ---------------------------------------------------------------- reading

bool RAW_DISK_IO::read_file(uint8_t* buffer, uint32_t& size, uint64_t offset, bool cut_at_end) {
    if (fd == -1) return false;
    uint64_t want = size;
    if (cut_at_end) {
        if (offset >= size_bytes) return false;
        if (want > size_bytes - offset) want = size_bytes - offset;
    }
    int64_t got = pread_full(fd, buffer, want, offset);
    // The tail is measured against the size asked for, not the cut one. On a file of 10000 bytes,
    // 4096 bytes at 8192 deliver 1808, clear 2288 and set `size` to 1808.
    zero_tail(buffer, got > 0 ? uint64_t(got) : 0, size);
    if (got <= 0) return false;
    size = uint32_t(got);
    return true;
}

bool RAW_DISK_IO::read_by_kind(uint8_t* buffer, uint32_t& size, uint64_t offset, bool cut_at_end) {
    switch (kind) {
        case kind_vmware: {
            if (!chain) return false;
            const uint32_t asked = size;
            uint32_t got = size;
            // A request crossing the capacity is cut there, as on any device.
            if (cut_at_end) {
                if (offset >= size_bytes) return false;
                if (uint64_t(got) > size_bytes - offset) got = uint32_t(size_bytes - offset);
            }
            if (!chain->read(buffer, got, offset)) return false;
            // A chain that reports more than was asked must not raise the count past the caller's
            // buffer.
            if (got > asked) got = asked;
            zero_tail(buffer, got, asked);
            size = got;
            return true;
        }
        case kind_drive_1:
        case kind_drive_2:
        case kind_physical:
            // The cut at the recorded size is not passed on here; the transfer ends where the
            // device stops delivering.
            return read_aligned(buffer, size, uint32_t(offset >> 32), uint32_t(offset));
        case kind_file:
            return read_file(buffer, size, offset, cut_at_end);
        default:
            return false;
    }
}

bool RAW_DISK_IO::read(uint8_t* buffer, uint32_t& size, uint64_t offset, bool mapped) {
    if (!buffer || !opened || !has_handle() || size == 0) return false;
    if (mapped && mapping.active) {
        // The mapped stream ends at its length as a device ends at its size.
        if (offset >= mapping.mapped_length) return false;
        uint32_t want = size;
        if (uint64_t(want) > mapping.mapped_length - offset) want = uint32_t(mapping.mapped_length - offset);
        uint64_t status = 0;
        uint32_t got = want;
        if (!read_mapped(mapping.runs, mapping.cluster_size, offset, buffer, got, status)) return false;
        // Clearing runs up to the caller's full size, so both the part cut at the mapped length
        // and a short read come back as zeros.
        zero_tail(buffer, got, size);
        size = got;
        return true;
    }
    if (offset >= size_bytes) return false;
    return read_by_kind(buffer, size, offset, true);
}

bool RAW_DISK_IO::read_aligned(uint8_t* buffer, uint32_t& size, uint32_t offset_high, uint32_t offset_low) {
    if (!buffer || !opened || !has_handle() || size == 0 || refuse_aligned || fd == -1) return false;
    const uint64_t sector = geometry.bytes_per_sector ? geometry.bytes_per_sector : 512;
    const uint64_t offset = (uint64_t(offset_high) << 32) | offset_low;
    const uint64_t head = offset % sector;
    const uint64_t length = uint64_t(size) + head;
    // A request that starts and ends on sector boundaries goes straight into the caller's buffer,
    // with no temporary copy.
    if (head == 0 && length % sector == 0) {
        int64_t got = pread_full(fd, buffer, size, offset);
        zero_tail(buffer, got > 0 ? uint64_t(got) : 0, size);
        if (got <= 0) return false;
        size = uint32_t(got);
        return true;
    }
    // Raw devices may accept whole sectors only, so the request is widened. With 512-byte sectors,
    // 100 bytes at offset 1000 have a head of 488; 1024 bytes are read from 512, and the 100
    // wanted are copied from byte 488 on.
    const uint64_t widened = (length + sector - 1) / sector * sector;
    std::vector<uint8_t> temp;
    try {
        temp.resize(size_t(widened));
    } catch (const std::bad_alloc&) {
        return false;
    }
    int64_t got = pread_full(fd, temp.data(), widened, offset - head);
    // The signed comparison covers both an error of -1 and a read that ends inside the head;
    // without it the subtraction would wrap to a huge count.
    uint64_t delivered = got > int64_t(head) ? uint64_t(got) - head : 0;
    if (delivered > size) delivered = size;
    if (delivered) std::memcpy(buffer, temp.data() + head, size_t(delivered));
    zero_tail(buffer, delivered, size);
    if (delivered == 0) return false;
    size = uint32_t(delivered);
    return true;
}

bool RAW_DISK_IO::read_checked(uint8_t* buffer, uint32_t& size, uint64_t offset) {
    if (!buffer || !opened || !has_handle() || size == 0 || offset >= size_bytes) return false;
    return read(buffer, size, offset, false);
}

bool RAW_DISK_IO::read_raw(uint8_t* buffer, uint32_t& size, uint64_t offset, bool past_end) {
    if (!buffer || !opened || !has_handle() || size == 0) return false;
    // With past_end neither this check nor the cut at the recorded size applies, so bytes beyond
    // that size can still be reached if the descriptor delivers them.
    if (!past_end && offset >= size_bytes) return false;
    return read_by_kind(buffer, size, offset, !past_end);
}

bool RAW_DISK_IO::read_volume_clusters(uint64_t offset, uint8_t* buffer, int32_t& size) {
    if (!buffer || size <= 0 || !opened || mapping.cluster_size == 0) return false;
    // Only whole clusters may be asked for, though a read at the end of the device may still
    // return less. The offset counts from the mapping's base and does not go through its runs.
    if (uint32_t(size) % mapping.cluster_size != 0) return false;
    // This keeps the sum below from wrapping round to a low offset that would read the wrong
    // place.
    if (offset > ~0ull - mapping.base_offset) return false;
    uint32_t n = uint32_t(size);
    if (!read(buffer, n, mapping.base_offset + offset, false) || n == 0) return false;
    size = int32_t(n);
    return true;
}

bool RAW_DISK_IO::write(const uint8_t* buffer, uint32_t& size, uint64_t offset) {
    if (!buffer || !opened || !has_handle() || size == 0 || offset >= size_bytes || !writable) return false;
    if (kind == kind_vmware) {
        if (!chain) return false;
        if (uint64_t(size) > size_bytes - offset) size = uint32_t(size_bytes - offset);
        return chain->write(buffer, size, offset);
    }
    // A physical drive opened writable holds a descriptor like an image file.
    if ((kind != kind_file && kind != kind_physical) || fd == -1) return false;
    uint64_t want = size;
    // The cut keeps a write from extending an image file beyond the size found when it was opened.
    if (want > size_bytes - offset) want = size_bytes - offset;
    int64_t done = pwrite_full(fd, buffer, want, offset);
    if (done <= 0) return false;
    // A partial write also answers true, so the caller has to compare `size` with what it asked
    // for.
    size = uint32_t(done);
    return true;
}

// ---------------------------------------------------------------- queries

uint64_t RAW_DISK_IO::disk_size() const { return opened ? size_bytes : 0; }

bool RAW_DISK_IO::disk_size_halves(uint32_t& high, uint32_t& low) const {
    high = low = 0;
    if (!opened) return false;
    if (kind == kind_vmware && !(chain && chain->valid())) return false;
    // A size of 0 with no system handle counts as unknown and not as an empty disk. Otherwise 5
    // GiB, for example, gives a high half of 1 and a low half of 1073741824.
    if (size_bytes == 0 && system_handle == k_no_handle) return false;
    high = uint32_t(size_bytes >> 32);
    low = uint32_t(size_bytes);
    return true;
}

uint32_t RAW_DISK_IO::bytes_per_sector() const { return opened ? geometry.bytes_per_sector : 0; }

uint64_t RAW_DISK_IO::starting_offset() const {
    return (uint64_t(start_offset_high) << 32) | start_offset_low;
}

// ---------------------------------------------------------------- names

std::ostream& media_type_text(std::ostream& os, uint32_t media_type, bool unknown_text) {
    switch (media_type) {
        case 2: return os << "3.5 floppy 1.44MB; 512 bytes/sector";
        case 11: return os << "RemovableMedia";
        case 12: return os << "FixedMedia";
        default:
            if (unknown_text) os << "unknown";
            return os;
    }
}

std::string bus_type_text(uint32_t bus_type) {
    // The numbers follow the Windows STORAGE_BUS_TYPE values. 14 and 15 share one text, and a
    // number without a case gives "unk".
    switch (bus_type) {
        case 1: return "scsi";
        case 2: return "atapi";
        case 3: return "ata";
        case 4: return "1394";
        case 5: return "ssa";
        case 6: return "Fibre Chan";
        case 7: return "usb";
        case 8: return "raid";
        case 9: return "iscsi";
        case 10: return "sas";
        case 12: return "sd";
        case 13: return "mmc";
        case 14:
        case 15: return "virtual";
        case 16: return "storage space";
        case 17: return "nvme";
        default: return "unk";
    }
}

uint64_t pack_flag_bits(bool b0, bool b1, bool b2, bool b3, bool b4) {
    // b0 is the lowest bit, so b0 and b3 alone give 9.
    return uint64_t(b0) | (uint64_t(b1) << 1) | (uint64_t(b2) << 2) | (uint64_t(b3) << 3) | (uint64_t(b4) << 4);
}

std::ostream& hex_zero_fill(std::ostream& os) {
    // These settings stay on the stream after the call, so later numbers print in hex too. The
    // width is not set here, and without one the zero fill has no effect.
    os.setf(std::ios::right, std::ios::adjustfield);
    os.fill('0');
    os.setf(std::ios::hex, std::ios::basefield);
    return os;
}

std::ostream& hex_zero_fill_cout() { return hex_zero_fill(std::cout); }
