/*
 * Keeps cluster data as a list of ranges, each a start and a count with a sparse flag, and reads
 * what the ranges cover from a device. Lists grow through append, which joins neighbours, and
 * append_sparse, which records holes that have no place on the device. The bulk readers share one
 * path: ranges_from drops the leading clusters, wanted_bytes settles the length, and walk_pieces
 * reads piece by piece and hands each to a sink that stores, hashes or looks for zero clusters. A
 * cluster's byte offset is its number times the cluster size plus the list's base, so these fields
 * must be set before ranges are added.
 */
#include "disk/cluster_range_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "disk/raw_disk_io.h"
#include "frame/io/fileio.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace {

// Largest count a range may reach by joining; beyond it append starts a new range.
constexpr uint64_t k_join_limit = 0xFFFFFFFFull;
constexpr size_t k_pending_floor = 4096;

// An overflowing product becomes all ones, so an impossible size stays huge instead of wrapping to
// a small one that looks valid.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return ~0ull;
    return r;
}

// Byte offset of a cluster, false when it is beyond 64 bits.
bool checked_offset(const cluster_range_list& l, uint64_t lcn, uint64_t& offset) {
    uint64_t r;
    // Product and sum are both checked, since a wrapped offset would read some other place on the
    // device. The offset is meaningful only when the answer is true.
    if (__builtin_mul_overflow(lcn, uint64_t(l.cluster_size), &r)) return false;
    if (__builtin_add_overflow(r, l.base, &offset)) return false;
    return true;
}

// Cluster numbers collected one by one and handed over as joined runs.
class pending_clusters {
public:
    pending_clusters() { numbers_.reserve(k_pending_floor); }
    void add(uint64_t n) { numbers_.push_back(n); }
    // Empties the collection into the list, and costs next to nothing when there is nothing to
    // hand over, so callers may flush at each break in a run. The numbers are dropped if the list
    // has no cluster size, because append_clusters refuses them.
    void flush_into(cluster_range_list& list) {
        if (numbers_.empty()) return;
        list.append_clusters(numbers_);
        numbers_.clear();
        if (numbers_.capacity() < k_pending_floor) numbers_.reserve(k_pending_floor);
    }

private:
    std::vector<uint64_t> numbers_;
};

template <class T>
bool append_number_runs(cluster_range_list& l, const std::vector<T>& clusters) {
    if (l.cluster_size == 0 || clusters.empty()) return false;
    uint64_t first = clusters[0], length = 1;
    // Gathers consecutive numbers into one run: 5, 6, 7, 10 becomes start 5 count 3 and start 10
    // count 1.
    for (size_t i = 1; i < clusters.size(); ++i) {
        uint64_t n = clusters[i];
        // The test against 0 keeps a run that ends at the highest number from continuing at
        // cluster 0 after wrapping.
        if (first + length == n && first + length != 0) {
            ++length;
            continue;
        }
        l.append(first, length);
        first = n;
        length = 1;
    }
    // The last run is still open when the loop ends.
    l.append(first, length);
    return true;
}

// Clusters per read: 64 of 4096 bytes make 256 KiB. Larger clusters take half as many, which holds
// back the buffer's growth.
uint32_t chunk_clusters(uint32_t cluster_size) { return cluster_size > 4096 ? 32 : 64; }

// Bytes a read of the whole list (from `first` on) covers when size is all ones.
uint64_t wanted_bytes(const cluster_range_list& l, const std::vector<_simple_cluster_range>& work, uint64_t size) {
    // An explicit size is returned even when it exceeds the list; walk_pieces then ends with
    // `reached` false.
    if (size != k_whole_list) return size;
    uint64_t clusters = 0;
    for (const auto& r : work) {
        if (__builtin_add_overflow(clusters, r.count(), &clusters)) return ~0ull;
    }
    return saturating_mul(clusters, l.cluster_size);
}

// Walks the data of `work` in pieces of at most `chunk` clusters, cut to
// `size` bytes, reading placed pieces from the device and zero-filling sparse
// ones. sink(bytes, length, range, first cluster of the piece within the
// range) answers false to mark the piece failed. Answers false on a failed
// read or when any piece failed; `reached` tells whether size was reached.
template <class Sink>
bool walk_pieces(const cluster_range_list& l, const std::vector<_simple_cluster_range>& work, RAW_DISK_IO* device,
                 uint64_t size, uint64_t chunk, std::vector<uint8_t>& buf, bool& reached, Sink&& sink) {
    reached = false;
    uint64_t done = 0;
    bool result = true;
    // Nothing to read counts as reached, and the sink is not called.
    if (size == 0) {
        reached = true;
        return true;
    }
    for (const auto& r : work) {
        uint64_t count = r.count();
        for (uint64_t pos = 0; pos < count;) {
            uint64_t n = std::min(chunk, count - pos);
            uint64_t bytes = n * l.cluster_size;
            // done is below size here, because the walk returns as soon as they meet, so the
            // subtraction can not wrap. A range of 3 clusters of 4096 with size 10000 is cut from
            // 12288 to 10000.
            if (bytes > size - done) bytes = size - done;
            if (buf.size() < bytes) buf.resize(bytes);
            if (r.sparse()) {
                // The buffer still holds the piece before, so the zeros have to be written anew.
                std::memset(buf.data(), 0, bytes);
            } else {
                uint64_t offset;
                if (!checked_offset(l, r.start + pos, offset)) return false;
                // The request length is 32 bits wide, so the chunk chosen by the caller must stay
                // below 4 GiB.
                uint32_t got = uint32_t(bytes);
                if (!device->read(buf.data(), got, offset, false)) return false;
                // A short read that the device reports as success is filled up with zeros, and the
                // piece counts at full length. Without this, bytes of an earlier piece would show
                // through.
                if (got < bytes) std::memset(buf.data() + got, 0, bytes - got);
            }
            // A refused piece makes the final answer false but does not stop the walk: later
            // pieces are still read and passed on.
            if (!sink(buf.data(), bytes, r, pos)) result = false;
            done += bytes;
            pos += n;
            if (done >= size) {
                reached = true;
                return result;
            }
        }
    }
    // Gets here when the ranges end before size; the answer can still be true, so a caller that
    // needs the full length must look at `reached`.
    return result;
}

bool all_zero(const uint8_t* p, uint32_t length) {
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        // Copied into a word because p need not be aligned for 64-bit access.
        std::memcpy(&w, p + i, 8);
        if (w) return false;
    }
    for (; i < length; ++i)
        if (p[i]) return false;
    return true;
}

bool device_ready(RAW_DISK_IO* device) { return device && device->opened; }

// Where the pieces of a read go: appended to a file, or copied on in a buffer.
struct piece_store {
    // Takes precedence over the buffer when both are set.
    uni::fileio* file = nullptr;
    uint8_t* buffer = nullptr;  // null: the bytes are not kept
    // Bytes put so far, which is the next write position in the buffer; not advanced for a file.
    size_t filled = 0;

    bool put(const uint8_t* p, uint64_t bytes) {
        if (file) return file->append(p, bytes);
        // There is no bounds check: the buffer must have room for the whole read, which the
        // readers provide by sizing it to the byte count that also limits walk_pieces.
        if (buffer) std::memcpy(buffer + filled, p, bytes);
        filled += bytes;
        return true;
    }
};

// Allocation failures of the readers are a false answer.
template <class F>
bool allocation_guarded(F&& f) {
    // length_error is caught beside bad_alloc because a vector asked for more than its maximum
    // size, such as a saturated byte count, throws that instead.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- building

cluster_range_list::cluster_range_list(const std::vector<_cluster_run>& runs, uint64_t base_, uint32_t cluster_size_,
                                       uint32_t bytes_per_sector_) {
    // Returns before the geometry is stored and leaves the runs out, as append would refuse them
    // too.
    if (cluster_size_ == 0) return;
    base = base_;
    cluster_size = cluster_size_;
    bytes_per_sector = bytes_per_sector_;
    for (const auto& r : runs) append(uint64_t(r.lcn), r.length);
}

// Adds a placed range, lengthening the last one where it continues it: after start 100 count 5,
// append(105, 3) leaves a single range of start 100 count 8. Only the last range is looked at, so
// the order of the calls is the order of the data. A count of 0 is accepted.
bool cluster_range_list::append(uint64_t start, uint64_t count) {
    if (cluster_size == 0) return false;
    // A count of all ones is stored as the largest count the mask allows, and is never joined.
    if (count == ~0ull) {
        ranges.push_back({start, count & k_range_count_mask});
        return true;
    }
    // Masked so that high bits in a caller's count can not set the sparse flag.
    uint64_t c = count & k_range_count_mask;
    // A range starting at cluster 0 stands alone; this also rules out a match when the end of the
    // last range wraps to 0.
    if (!ranges.empty() && start != 0) {
        auto& last = ranges.back();
        // A sparse range has no place, so nothing placed continues it.
        if (!last.sparse() && last.start + last.count() == start && last.count() + c <= k_join_limit) {
            last.count_flags += c;
            return true;
        }
    }
    ranges.push_back({start, c});
    return true;
}

// The start of 0 is only a placeholder and the flag marks the hole. Neighbouring holes stay
// separate ranges, and an empty one is refused.
bool cluster_range_list::append_sparse(uint64_t count) {
    if (count == 0 || cluster_size == 0) return false;
    ranges.push_back({0, (count & k_range_count_mask) | k_range_sparse});
    return true;
}

bool cluster_range_list::add_cluster(uint64_t lcn) {
    if (cluster_size == 0) return false;
    return append(lcn, 1);
}

bool cluster_range_list::append_clusters(const std::vector<uint32_t>& clusters) {
    return append_number_runs(*this, clusters);
}

bool cluster_range_list::append_clusters(const std::vector<uint64_t>& clusters) {
    return append_number_runs(*this, clusters);
}

// Answers true for an empty vector as well, where append_clusters answers false.
bool cluster_range_list::append_runs(const std::vector<_cluster_run>& runs) {
    if (cluster_size == 0) return false;
    for (const auto& r : runs) append(uint64_t(r.lcn), r.length);
    return true;
}

// Cuts the interval out of every placed range it overlaps and keeps the order of the rest.
// Removing start 13 count 4 from start 10 count 10 leaves start 10 count 3 and start 17 count 3.
// An empty interval counts as success; otherwise true means that something overlapped.
bool cluster_range_list::remove(const _simple_cluster_range& range) {
    uint64_t n = range.count();
    if (n == 0) return true;
    if (ranges.empty()) return false;
    uint64_t lo = range.start;
    // An interval running past 64 bits is clamped, as a wrapped end would lie below its start and
    // match nothing.
    uint64_t hi = lo + n > lo ? lo + n : ~0ull;  // one past the last
    bool removed = false;
    std::vector<_simple_cluster_range> out;
    // One more slot, since cutting the middle out of a range leaves two.
    out.reserve(ranges.size() + 1);
    for (const auto& r : ranges) {
        uint64_t s = r.start, e = r.start + r.count();
        // The flag bits are carried over to both remaining parts.
        uint64_t flags = r.count_flags & ~k_range_count_mask;
        // Sparse ranges are kept whole: their start of 0 is no real position and must not match an
        // interval that covers low clusters.
        if (r.sparse() || r.count() == 0 || e <= lo || s >= hi) {
            out.push_back(r);
            continue;
        }
        removed = true;
        if (s < lo) out.push_back({s, (lo - s) | flags});
        if (e > hi) out.push_back({hi, (e - hi) | flags});
    }
    ranges.swap(out);
    return removed;
}

// True when at least one removal succeeded, or when there was nothing to remove. `other` must be a
// different list, because remove() replaces the ranges that this loop would be walking.
bool cluster_range_list::remove_list(const cluster_range_list& other) {
    if (other.ranges.empty()) return true;
    bool any = false;
    for (const auto& r : other.ranges)
        if (!r.sparse() && remove(r)) any = true;
    return any;
}

// ---------------------------------------------------------------- queries

uint64_t cluster_range_list::cluster_offset(uint64_t lcn) const {
    if (!usable()) return 0;
    return uint64_t(cluster_size) * lcn + base;
}

// Counts sparse clusters too, as they are part of the data's length. Overflow gives all ones.
uint64_t cluster_range_list::total_clusters() const {
    if (!usable()) return 0;
    uint64_t total = 0;
    for (const auto& r : ranges)
        if (__builtin_add_overflow(total, r.count(), &total)) return ~0ull;
    return total;
}

uint64_t cluster_range_list::total_bytes() const {
    if (!usable()) return 0;
    return saturating_mul(total_clusters(), cluster_size);
}

// All ones stands for "no cluster", since 0 is a valid cluster number.
uint64_t cluster_range_list::first_lcn() const { return usable() ? ranges[0].start : ~0ull; }

uint64_t cluster_range_list::first_offset() const { return usable() ? cluster_offset(ranges[0].start) : ~0ull; }

uint64_t cluster_range_list::first_sector() const {
    if (!usable() || bytes_per_sector == 0) return ~0ull;
    // base is part of the offset, so the sector is numbered from the same origin as base.
    return first_offset() / bytes_per_sector;
}

bool cluster_range_list::get_range(uint64_t& byte_offset, uint64_t& start, uint64_t& count, uint32_t index) const {
    // Cleared first, so a false answer leaves zeros and no stale values.
    byte_offset = start = count = 0;
    if (!usable() || index >= ranges.size()) return false;
    start = ranges[index].start;
    count = ranges[index].count();
    byte_offset = cluster_offset(start);
    return true;
}

// Maps a position within the data to a cluster on the device. With ranges 100 count 4 and 200
// count 4, index 5 passes the first range (sum becomes 4) and gives 200 + 1 = 201.
bool cluster_range_list::locate(uint64_t& byte_offset, uint64_t& lcn, uint64_t index) const {
    byte_offset = lcn = 0;
    if (!usable()) return false;
    uint64_t sum = 0;
    for (const auto& r : ranges) {
        uint64_t c = r.count();
        // index - sum wraps when index is the smaller, so the second test is needed for the first
        // to mean anything.
        if (index - sum < c && index >= sum) {
            lcn = r.start + (index - sum);
            byte_offset = cluster_offset(lcn);
            return true;
        }
        sum += c;
    }
    return false;
}

bool cluster_range_list::contains(uint64_t lcn) const {
    if (!usable()) return false;
    for (const auto& r : ranges)
        if (!r.sparse() && r.start <= lcn && lcn - r.start < r.count()) return true;
    return false;
}

bool cluster_range_list::to_cluster_numbers(std::vector<uint64_t>& out) const {
    out.clear();
    if (!usable()) return false;
    for (const auto& r : ranges)
        for (uint64_t i = 0; i < r.count(); ++i) out.push_back(r.start + i);
    return !out.empty();
}

// Copies the ranges without their first `first` clusters. With 100 count 4 and 200 count 4, first
// = 5 drops the first range, skips one cluster of the second and leaves 201 count 3. The answer is
// false when `first` lies at or past the end.
bool cluster_range_list::ranges_from(std::vector<_simple_cluster_range>& out, uint64_t first) const {
    out.clear();
    if (!usable()) return false;
    if (first == 0) {
        out = ranges;
        return true;
    }
    // A list of its own with the same geometry, since append refuses to work without a cluster
    // size. Ranges that touch may come out joined.
    cluster_range_list work(base, cluster_size, bytes_per_sector);
    uint64_t sum = 0;
    bool found = false;
    for (const auto& r : ranges) {
        uint64_t c = r.count();
        if (!found && first >= sum && first - sum < c) {
            found = true;
            uint64_t skip = first - sum;
            // The rest of a hole must stay a hole; through append it would become real clusters
            // starting at `skip`.
            if (r.sparse())
                work.append_sparse(c - skip);
            else
                work.append(r.start + skip, c - skip);
        } else if (found) {
            if (r.sparse())
                work.append_sparse(c);
            else
                work.append(r.start, c);
        }
        sum += c;
    }
    if (!found) return false;
    out.swap(work.ranges);
    return true;
}

// The three vectors run in parallel, one element per remaining range. They are cleared first and
// so stay empty on failure.
bool cluster_range_list::to_vectors(std::vector<uint64_t>& offsets, std::vector<uint64_t>& starts,
                                    std::vector<uint64_t>& counts, uint64_t first_data_cluster) const {
    offsets.clear();
    starts.clear();
    counts.clear();
    std::vector<_simple_cluster_range> work;
    if (!ranges_from(work, first_data_cluster)) return false;
    for (const auto& r : work) {
        offsets.push_back(uint64_t(cluster_size) * r.start + base);
        starts.push_back(r.start);
        counts.push_back(r.count());
    }
    return true;
}

bool cluster_range_list::read_first_sector(std::vector<uint8_t>& out, RAW_DISK_IO* device) const {
    if (!usable() || !device_ready(device) || bytes_per_sector == 0) return false;
    // Only grows: a larger vector keeps its size, and the bytes after the first sector are left as
    // they were.
    if (out.size() < bytes_per_sector) out.resize(bytes_per_sector);
    uint32_t n = bytes_per_sector;
    return device->read(out.data(), n, first_offset(), false);
}

void cluster_range_list::to_text(std::ostream& os, const std::string& separator, bool with_offsets, bool hex) const {
    // A list without a cluster size prints nothing at all, while one without ranges says so.
    if (cluster_size == 0) return;
    if (ranges.empty()) {
        os << "no clusters";
        return;
    }
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto& r = ranges[i];
        // Each range reads offset-start/count, or start/count without offsets.
        if (with_offsets) os << number_to_text(uint64_t(cluster_size) * r.start + base, hex, 2) << "-";
        os << number_to_text(r.start, hex, 2) << "/" << number_to_text(r.count(), hex, 2);
        if (i + 1 < ranges.size()) os << separator;
    }
    if (not_backed) os << " [total clusters not backed by size of content (guess)]";
}

bool cluster_range_list::name_text(std::string& out) const {
    // A plain range list has no name to give, so out is emptied and the answer is false.
    out.clear();
    return false;
}

bool cluster_range_list::path_text(const std::string&) const { return false; }

uint64_t cluster_runs_total_bytes(const std::vector<_cluster_run>& runs, uint32_t cluster_size) {
    uint64_t total = 0;
    // Both the product and the sum saturate, so runs too large to add up report all ones.
    for (const auto& r : runs)
        if (__builtin_add_overflow(total, saturating_mul(r.length, cluster_size), &total)) return ~0ull;
    return total;
}

bool build_free_cluster_lists(cluster_range_list& free_list, cluster_range_list& bad_list,
                              const std::vector<uint8_t>& map, uint32_t entry_width, uint64_t base,
                              uint32_t cluster_size, uint32_t bytes_per_sector, uint64_t entry_limit) {
    // Both lists are emptied before the map is examined, so a false answer leaves no earlier
    // ranges behind.
    free_list.ranges.clear();
    bad_list.ranges.clear();
    if (map.empty()) return false;
    for (auto* l : {&free_list, &bad_list}) {
        l->base = base;
        l->bytes_per_sector = bytes_per_sector;
        l->cluster_size = cluster_size;
    }
    pending_clusters free_pending, bad_pending;
    if (entry_width == 1) {
        // Bits past the entry limit are padding of the last bytes or beyond the volume, and would
        // otherwise be listed as free.
        uint64_t limit = std::min<uint64_t>(entry_limit, uint64_t(map.size()) * 8);
        for (uint64_t c = 0; c < limit; ++c) {
            // The lowest bit comes first and a set bit means in use: cluster 10 is bit 2 of byte
            // 1. A used cluster ends the free run collected so far.
            if ((map[c >> 3] >> (c & 7)) & 1)
                free_pending.flush_into(free_list);
            else
                free_pending.add(c);
        }
    } else if (entry_width == 16 || entry_width == 32) {
        uint32_t width = entry_width / 8;
        uint64_t entries = std::min<uint64_t>(map.size() / width, entry_limit);
        uint32_t bad_mark = entry_width == 32 ? 0x0FFFFFF7u : 0xFFF7u;
        // The entry's index serves as the cluster number unchanged, so base must be the offset
        // cluster 0 would have, as fat32_cluster_base computes it for FAT32.
        for (uint64_t i = 0; i < entries; ++i) {
            uint32_t v = 0;
            // v starts at 0, so a 16-bit entry leaves the upper half clear. The copy takes the
            // bytes in host order, which must be little-endian as in the table.
            std::memcpy(&v, map.data() + i * width, width);
            if (v == 0) {
                bad_pending.flush_into(bad_list);
                free_pending.add(i);
            } else if (v == bad_mark) {
                // Each kind of entry closes the other's run, and a used one closes both, so the
                // pending numbers stay limited to the current run.
                free_pending.flush_into(free_list);
                bad_pending.add(i);
            } else {
                free_pending.flush_into(free_list);
                bad_pending.flush_into(bad_list);
            }
        }
    } else {
        return false;
    }
    // Runs that reach the end of the map have met no entry to close them.
    free_pending.flush_into(free_list);
    bad_pending.flush_into(bad_list);
    return !free_list.ranges.empty() || !bad_list.ranges.empty();
}

// ---------------------------------------------------------------- reading

bool read_cluster_range_data(const cluster_range_list& list, uni::fileio* out_file, std::vector<uint8_t>* buffer,
                             cluster_range_list* zero_clusters, RAW_DISK_IO* device, uint32_t first_data_cluster,
                             uint64_t size, bool collect_zero_clusters, bool no_buffer) {
    return allocation_guarded([&] {
        if (!list.usable()) return false;
        if (out_file && !out_file->is_open()) return false;
        if (!device_ready(device)) return false;
        if (collect_zero_clusters && !zero_clusters) return false;
        // With neither a file nor a buffer, the caller has to say through no_buffer that the bytes
        // are not wanted.
        if (!out_file && !no_buffer && !buffer) return false;
        if (collect_zero_clusters) {
            // The result takes over the source's geometry, so its cluster numbers lead to the same
            // device offsets.
            zero_clusters->base = list.base;
            zero_clusters->bytes_per_sector = list.bytes_per_sector;
            zero_clusters->cluster_size = list.cluster_size;
            zero_clusters->ranges.clear();
        }
        std::vector<_simple_cluster_range> work;
        if (!list.ranges_from(work, first_data_cluster)) return false;
        uint64_t want = wanted_bytes(list, work, size);
        piece_store store{out_file};
        if (!out_file && !no_buffer) {
            // Sized and zeroed for the whole read up front; if the ranges end before `want`, the
            // tail stays zero.
            buffer->assign(want, 0);
            store.buffer = buffer->data();
        }
        const uint32_t cs = list.cluster_size;
        std::vector<uint8_t> chunk(uint64_t(chunk_clusters(cs)) * cs, 0);
        pending_clusters zeros;
        bool reached;
        // `reached` is not consulted, so a list shorter than the requested size still succeeds.
        // hash_and_copy_cluster_range_data is stricter.
        return walk_pieces(list, work, device, want, chunk_clusters(cs), chunk, reached,
                           [&](const uint8_t* p, uint64_t bytes, const _simple_cluster_range& r, uint64_t pos) {
                               // Sparse pieces are zero by definition and have no cluster on the
                               // device to report.
                               if (collect_zero_clusters && !r.sparse()) {
                                   // A cluster cut by the size is not judged.
                                   for (uint64_t k = 0; (k + 1) * cs <= bytes; ++k) {
                                       // With 10000 bytes and clusters of 4096, only k = 0 and k =
                                       // 1 are tested.
                                       if (all_zero(p + k * cs, cs))
                                           zeros.add(r.start + pos + k);
                                       else
                                           zeros.flush_into(*zero_clusters);
                                   }
                                   // Zero runs crossing a piece boundary are not split by this:
                                   // append joins 100 count 64 and 164 count 64 into 100 count
                                   // 128.
                                   zeros.flush_into(*zero_clusters);
                               }
                               return store.put(p, bytes);
                           });
    });
}

bool read_cluster_range_to_buffer(const cluster_range_list& list, std::vector<uint8_t>& buffer, RAW_DISK_IO* device,
                                  uint32_t first_data_cluster, uint64_t size) {
    // Checked here too, so that an unusable list leaves the buffer as it was.
    if (!list.usable()) return false;
    return read_cluster_range_data(list, nullptr, &buffer, nullptr, device, first_data_cluster, size, false, false);
}

// The file is left open for the caller, on success and on failure alike.
bool copy_cluster_range_to_file(const cluster_range_list& list, uni::fileio& out_file, RAW_DISK_IO* device,
                                uint32_t first_data_cluster, uint64_t size) {
    if (!list.usable()) return false;
    return read_cluster_range_data(list, &out_file, nullptr, nullptr, device, first_data_cluster, size, false, false);
}

bool read_cluster_range_with_zero_map(const cluster_range_list& list, cluster_range_list& zero_clusters,
                                      std::vector<uint8_t>& buffer, RAW_DISK_IO* device,
                                      uint32_t first_data_cluster, uint64_t size) {
    // Emptied ahead of the checks, so that a failed call does not leave the zero ranges of an
    // earlier one.
    zero_clusters.ranges.clear();
    if (!list.usable()) return false;
    return read_cluster_range_data(list, nullptr, &buffer, &zero_clusters, device, first_data_cluster, size, true,
                                   false);
}

bool copy_cluster_range_with_zero_map(const cluster_range_list& list, cluster_range_list& zero_clusters,
                                      uni::fileio& out_file, RAW_DISK_IO* device, uint32_t first_data_cluster,
                                      uint64_t size) {
    zero_clusters.ranges.clear();
    if (!list.usable()) return false;
    return read_cluster_range_data(list, &out_file, nullptr, &zero_clusters, device, first_data_cluster, size, true,
                                   false);
}

bool find_zero_clusters(const cluster_range_list& list, cluster_range_list& zero_clusters, RAW_DISK_IO* device,
                        uint32_t first_data_cluster, uint64_t size) {
    zero_clusters.ranges.clear();
    if (!list.usable()) return false;
    // The last argument is no_buffer: the data is read and examined but kept nowhere.
    return read_cluster_range_data(list, nullptr, nullptr, &zero_clusters, device, first_data_cluster, size, true,
                                   true);
}

bool read_cluster_range_data_whole(const cluster_range_list& list, uni::fileio* out_file,
                                   std::vector<uint8_t>& buffer, RAW_DISK_IO* device, uint32_t first_data_cluster,
                                   uint64_t size) {
    return allocation_guarded([&] {
        if (!list.usable()) return false;
        if (out_file && !out_file->is_open()) return false;
        if (!device_ready(device)) return false;
        std::vector<_simple_cluster_range> work;
        if (!list.ranges_from(work, first_data_cluster)) return false;
        uint64_t want = wanted_bytes(list, work, size);
        const uint32_t cs = list.cluster_size;
        piece_store store{out_file};
        if (!out_file) {
            buffer.assign(want, 0);
            store.buffer = buffer.data();
        }
        // One request per range, up to this many bytes a request.
        uint64_t cap = cs <= 4096 ? uint64_t(cs) * 65536 : 0x1000000;
        uint64_t largest = 0;
        // No piece spans two ranges, so a buffer larger than the largest range would be wasted.
        for (const auto& r : work) largest = std::max(largest, saturating_mul(r.count(), cs));
        cap = std::min({cap, largest, want});
        // With clusters of 4096, a range of 100 and a size of 10000, the cap is 10000 bytes, or 2
        // clusters a request. The minimum of 1 is essential, since walk_pieces would never advance
        // with a chunk of 0.
        cap = std::max<uint64_t>(cap / cs, 1);  // whole clusters a request
        std::vector<uint8_t> piece;
        bool reached;
        return walk_pieces(list, work, device, want, cap, piece, reached,
                           [&](const uint8_t* p, uint64_t bytes, const _simple_cluster_range&, uint64_t) {
                               return store.put(p, bytes);
                           });
    });
}

bool hash_and_copy_cluster_range_data(const cluster_range_list& list, uni::fileio* out_file, uint8_t md5[16],
                                      std::vector<uint8_t>& sha1, std::vector<uint8_t>& sha256, uint32_t flags,
                                      RAW_DISK_IO* device, uint64_t size, uint64_t) {
    return allocation_guarded([&] {
        // The digests are cleared before any check, so a failed call leaves zeros and not an
        // earlier result.
        if (md5) std::memset(md5, 0, 16);
        sha1.assign(20, 0);
        sha256.assign(32, 0);
        // A size of 0 is a failure here, whereas the readers above accept it.
        if (!list.usable() || !device_ready(device) || size == 0) return false;
        std::vector<_simple_cluster_range> work;
        if (!list.ranges_from(work, 0)) return false;
        uint64_t want = wanted_bytes(list, work, size);
        // Without the flag or an open file the data is still hashed, and the copy is left out
        // without an error.
        bool copy = (flags & k_hash_copy) && out_file && out_file->is_open();
        authlib::MD5_CTX m;
        authlib::SHA1_CTX s1;
        authlib::SHA256_CTX s2;
        authlib::md5_init(&m);
        authlib::sha1_init(&s1);
        s2.clear();
        const uint32_t cs = list.cluster_size;
        std::vector<uint8_t> chunk(uint64_t(chunk_clusters(cs)) * cs, 0);
        bool reached;
        bool ok = walk_pieces(list, work, device, want, chunk_clusters(cs), chunk, reached,
                              [&](const uint8_t* p, uint64_t bytes, const _simple_cluster_range&, uint64_t) {
                                  uint32_t n = uint32_t(bytes);
                                  if (flags & k_hash_md5) authlib::md5_update(&m, p, n);
                                  if (flags & k_hash_sha1) authlib::sha1_update(&s1, p, n);
                                  if (flags & k_hash_sha256) authlib::sha256_update(&s2, p, n);
                                  // A failed append makes the whole call fail, though the
                                  // remaining pieces are still hashed and offered to the file.
                                  if (copy) return out_file->append(p, bytes);
                                  return true;
                              });
        // A digest over less than the requested size would look like a valid one, so the data must
        // have reached it. The outputs then keep their zeros.
        if (!reached || !ok) return false;
        if ((flags & k_hash_md5) && md5) authlib::md5_final(md5, &m);
        if (flags & k_hash_sha1) authlib::sha1_final(sha1.data(), &s1);
        if (flags & k_hash_sha256) authlib::sha256_final(&s2, sha256.data());
        // Closed only on success; after a failure the file is still open and may hold part of the
        // data.
        if (copy) out_file->close();
        return true;
    });
}

bool hash_cluster_range_data(const cluster_range_list& list, uint8_t md5[16], std::vector<uint8_t>& sha1,
                             std::vector<uint8_t>& sha256, uint32_t flags, RAW_DISK_IO* device, uint64_t size) {
    // The copy flag is masked out, so the null file is never used.
    return hash_and_copy_cluster_range_data(list, nullptr, md5, sha1, sha256, flags & ~k_hash_copy, device, size, 0);
}
