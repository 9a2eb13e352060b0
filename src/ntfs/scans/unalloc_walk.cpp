// The free-cluster walk over $Bitmap: clear bits found a 64-bit word at a
// time, free stretches read in large pieces into one reused buffer, and each
// cluster handed to the callback from there.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "frame/console/status_line.h"
#include "frame/options/cmd_params.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "ntfs/volume/volume_problems.h"
#include "util/bytes/kept_bytes.h"

namespace {

using ull = unsigned long long;

// Bytes read from the device per piece of a free stretch: small enough to
// stay in the processor's cache between the kernel's copy and the carver.
constexpr uint64_t k_read_piece = 256u << 10;
// The status line is rewritten at every this many free clusters.
constexpr uint64_t k_status_step = 753;

bool progress_on(const cmd_params* options) { return options && options->progress; }

// The bitmap's bits below `limit`, searched a word at a time.
class bit_scanner {
public:
    bit_scanner(const uint8_t* bytes, uint64_t limit) : bytes_(bytes), limit_(limit) {}

    // First bit at or after `from` whose value is `value`; limit_ when none is.
    uint64_t next(uint64_t from, bool value) const {
        while (from < limit_) {
            if (from % 64 == 0 && limit_ - from >= 64) {
                uint64_t w = word(from / 64);
                if (!value) w = ~w;
                if (w == 0) {
                    from += 64;
                    continue;
                }
                return from + uint64_t(__builtin_ctzll(w));
            }
            if (bit(from) == value) return from;
            ++from;
        }
        return limit_;
    }

private:
    uint64_t word(uint64_t n) const {
        uint64_t w = 0;
        std::memcpy(&w, bytes_ + n * 8, 8);  // bitmap bytes are little-endian: bit i is bit i of the word
        return w;
    }
    bool bit(uint64_t i) const { return (bytes_[i / 8] >> (i % 8)) & 1; }

    const uint8_t* bytes_;
    uint64_t limit_;
};

struct walk_state {
    CNtfs* volume = nullptr;
    cmd_params* options = nullptr;
    scan_callback_data record;
    scan_carve_callback target = nullptr;
    uint64_t cluster_size = 0;
    uint64_t total = 0;      // clusters walked
    uint64_t free_seen = 0;  // free clusters met so far
    uint64_t unread = 0;     // free clusters the device did not deliver
    uint64_t device_end = ~0ull;  // first cluster wholly past the device's end
    // Left unfilled: only bytes just read are handed on, and a scan of a small
    // volume would otherwise clear the whole piece first.
    kept_bytes buffer;
    uint64_t buffer_size = 0;

    void count_free(uint64_t cluster) {
        ++free_seen;
        if (progress_on(options) && free_seen % k_status_step == 0)
            show_status("analyzing cluster %lld of %lld", static_cast<long long>(cluster),
                        static_cast<long long>(total));
    }

    void hand(uint64_t cluster, const uint8_t* bytes, uint32_t length) {
        record.data = bytes;
        record.length = length;
        record.offset = volume->get_volume_offset() + cluster * cluster_size;
        record.index = cluster;
        target(&record);
    }

    // One cluster read on its own (after a piece came back short or failed).
    void read_single(uint64_t cluster) {
        uint8_t* b = buffer.data();
        uint32_t got = uint32_t(cluster_size);
        if (!volume->read_device(cluster * cluster_size, b, &got)) {
            ++unread;
            return;
        }
        if (got < cluster_size) std::memset(b + got, 0, size_t(cluster_size - got));
        hand(cluster, b, got);
    }

    // Free clusters [first, end) with their bytes.
    void read_stretch(uint64_t first, uint64_t end) {
        const uint64_t per_piece = std::max<uint64_t>(1, buffer_size / cluster_size);
        if (end > device_end) {
            // Nothing is there to read: counted, not tried one by one.
            const uint64_t from = std::max(first, device_end);
            unread += end - from;
            free_seen += end - from;
            end = from;
        }
        for (uint64_t at = first; at < end;) {
            const uint64_t n = std::min(per_piece, end - at);
            uint32_t got = uint32_t(n * cluster_size);
            if (!volume->read_device(at * cluster_size, buffer.data(), &got)) got = 0;
            const uint64_t whole = got / cluster_size;
            for (uint64_t k = 0; k < whole; ++k) {
                count_free(at + k);
                hand(at + k, buffer.data() + k * cluster_size, uint32_t(cluster_size));
            }
            // The rest of a short piece: each cluster on its own, so that a
            // bad spot costs only its own clusters and the device's end gives
            // the bytes really there.
            for (uint64_t k = whole; k < n; ++k) {
                count_free(at + k);
                read_single(at + k);
            }
            at += n;
        }
    }
};

bool bitmap_problem(const char* why) {
    print_error("prob reading $Bitmap (MFT record 6): %s, free clusters not scanned\n", why);
    return false;
}

// The first bits of $Bitmap, one per cluster of the volume, or false with the
// reason on standard error. Only the bytes the volume's clusters need are
// read, so that a $Bitmap whose sizes claim more costs nothing more.
bool load_bitmap(CNtfs* volume, cmd_params* options, uint64_t clusters, std::vector<uint8_t>& bits) {
    // NTFS addresses at most 2^32 - 1 clusters.
    if (clusters > 0xFFFFFFFFull) return bitmap_problem("the boot sector claims more clusters than NTFS has");
    const uint64_t need = (clusters + 7) / 8;
    std::vector<uint8_t> record;
    uint64_t size = 0;
    std::vector<LCN_RUN_EX> runs;
    if (!read_record_fixed_up(volume, record, 6) ||
        !get_unnamed_data_runs(size, runs, record.data(), uint32_t(record.size()), 6, volume))
        return bitmap_problem("its record or its data cannot be read");
    if (size < need) {
        print_error("prob reading $Bitmap (MFT record 6): %llu bytes cover fewer than the volume's %llu "
                    "clusters, free clusters not scanned\n",
                    static_cast<ull>(size), static_cast<ull>(clusters));
        return false;
    }
    if (runs.empty()) {  // resident: the value inside the record
        std::ostringstream stream;
        if (!extract_inode_data(volume, 6, stream, false, false, options)) return bitmap_problem("cannot be read");
        const std::string value = stream.str();
        if (value.size() < need) return bitmap_problem("cannot be read completely");
        bits.assign(value.begin(), value.begin() + std::ptrdiff_t(need));
        return true;
    }
    try {
        bits.assign(size_t(need), 0);
    } catch (const std::bad_alloc&) {
        return bitmap_problem("no memory for its bytes");
    }
    for (uint64_t at = 0; at < need;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(need - at, k_read_piece));
        uint32_t got = n;
        uint64_t flags = 0;
        if (!read_runs(*volume, runs, at, bits.data() + at, &got, &flags) || got < n || (flags & read_runs_unread))
            return bitmap_problem("cannot be read completely");
        at += n;
    }
    return true;
}

}  // namespace

uint64_t system_clusters_called_free(const CNtfs& volume, const uint8_t* bits, uint64_t bit_count) {
    if (!bits || bit_count == 0) return 0;
    const auto is_free = [bits](uint64_t c) { return ((bits[c / 8] >> (c % 8)) & 1) == 0; };
    uint64_t called_free = is_free(0) ? 1 : 0;
    // The $MFT's first run, where the boot sector places record 0.
    const auto& runs = volume.mft_inode_stats().data_runs;
    const auto first = std::find_if(runs.begin(), runs.end(), [](const DATA_RUN& r) { return !r.resident; });
    if (first == runs.end() || first->lcn_offset == 0 || first->lcn >= bit_count) return called_free;
    const uint64_t end = std::min<uint64_t>(bit_count, first->lcn + uint64_t(first->length));
    for (uint64_t c = std::max<uint64_t>(first->lcn, 1); c < end; ++c) called_free += is_free(c) ? 1 : 0;
    return called_free;
}

std::string untrusted_bitmap_problem(const CNtfs& volume, const uint8_t* bits, uint64_t bit_count) {
    const uint64_t called_free = system_clusters_called_free(volume, bits, bit_count);
    if (called_free == 0) return std::string();
    return "prob reading $Bitmap (MFT record 6): it calls " + std::to_string(called_free) +
           " of the clusters of the boot sector and the $MFT's first run free, so it cannot be trusted; free clusters "
           "not scanned";
}

bool for_each_unalloc_cluster(CNtfs* volume, scan_carve_callback callback, cmd_params* options, void* context,
                              uint32_t mode, scan_carve_callback alternative, uint64_t user_value,
                              const std::string& label) {
    if (!volume || volume->m_cluster_size <= 0 || volume->m_total_clusters <= 0) {
        print_error("prob reading $Bitmap: no valid volume, free clusters not scanned\n");
        return false;
    }
    // Bits past the volume's last cluster only fill $Bitmap's last bytes: they
    // are no clusters and are never walked.
    uint64_t clusters = uint64_t(volume->m_total_clusters);
    const uint64_t cluster_size = uint64_t(volume->m_cluster_size);
    const uint64_t device_bytes = volume->get_disk() ? bytes_on_source(*volume) : ~0ull;
    // The boot sector's size against the device's: $Bitmap, one bit per
    // cluster, lies on the device, so a volume whose $Bitmap alone would be
    // larger than the device is forged or far from whole. Only the clusters
    // the device holds are scanned then, and the bits read are theirs.
    if ((clusters + 7) / 8 > device_bytes) {
        const uint64_t held = device_bytes / cluster_size;
        print_error("prob reading $Bitmap (MFT record 6): the boot sector's %llu sectors need a $Bitmap larger than the "
                    "device's %llu bytes; only the device's %llu clusters scanned\n",
                    static_cast<ull>(volume->get_total_sectors()), static_cast<ull>(device_bytes),
                    static_cast<ull>(held));
        clusters = held;
    }
    std::vector<uint8_t> bits;
    if (!load_bitmap(volume, options, clusters, bits)) return false;
    const std::string untrusted = untrusted_bitmap_problem(*volume, bits.data(), clusters);
    if (!untrusted.empty()) {
        print_error("%s\n", untrusted.c_str());
        return false;
    }

    walk_state w;
    w.volume = volume;
    w.options = options;
    w.cluster_size = uint64_t(volume->m_cluster_size);
    w.total = clusters;
    w.target = alternative ? alternative : callback;
    w.record.volume = volume;
    w.record.context = context;
    w.record.callback = callback;
    w.record.user_value = user_value;
    w.record.label = label;
    if (volume->get_disk()) w.device_end = clusters_on_source(*volume);
    const bool calls = w.target && (mode == unalloc_scan_read || mode == unalloc_scan_position);
    if (calls && mode == unalloc_scan_read) {
        w.buffer_size = std::max<uint64_t>(w.cluster_size, k_read_piece / w.cluster_size * w.cluster_size);
        if (!w.buffer.reserve(size_t(w.buffer_size))) {
            print_error("prob reading volume: no memory for the free-cluster buffer, free clusters not scanned\n");
            return false;
        }
    }

    std::vector<LCN_RUN> runs;
    uint64_t vcn = 0;
    const bit_scanner scan(bits.data(), clusters);
    for (uint64_t at = 0; at < clusters;) {
        const uint64_t first = scan.next(at, false);
        if (first >= clusters) break;
        if (first > at && progress_on(options)) show_status("looking for unalloc cluster");
        const uint64_t end = scan.next(first, true);
        if (mode == unalloc_scan_runs) {
            // A run counts at most 2^32-1 clusters: a longer stretch is split.
            for (uint64_t s = first; s < end;) {
                const uint32_t n = uint32_t(std::min<uint64_t>(end - s, 0xFFFFFFFFu));
                runs.emplace_back(s, vcn, n, false);
                vcn += n;
                s += n;
            }
        }
        if (calls && mode == unalloc_scan_read) {
            w.read_stretch(first, end);
        } else if (calls) {
            for (uint64_t c = first; c < end; ++c) {
                w.count_free(c);
                w.hand(c, nullptr, 0);
            }
        } else {
            w.free_seen += end - first;
        }
        at = end;
    }
    clear_status_line_if_enabled(options);
    if (mode == unalloc_scan_runs && w.target) {
        w.record.data = reinterpret_cast<const uint8_t*>(&runs);
        w.record.length = uint32_t(runs.size());
        w.record.offset = 0;
        w.record.index = 0;
        w.target(&w.record);
    }
    // Clusters that could not be read leave the pass short of what it
    // should have searched: a problem, as any read of evidence that fails.
    if (w.unread)
        print_error("prob reading volume: %llu free clusters could not be read and were not scanned\n",
                    static_cast<ull>(w.unread));
    return w.unread == 0;
}
