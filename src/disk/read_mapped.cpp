// Reads of a file of a volume, given by its cluster runs, as one stream.
//
// Clusters that lie next to each other on the device are read with one
// request straight into the caller's buffer; the bytes delivered are the same
// as reading cluster by cluster.
#include <cstring>

#include "disk/raw_disk_io.h"

namespace {

struct run_hit {
    const LCN_RUN_EX* run = nullptr;
    size_t index = 0;
    uint64_t end = 0;           // first cluster after the stretch that this run serves
    uint64_t takeover = ~0ull;  // lowest start above k of the runs listed before it
};

// The run that holds cluster k, taking the first of the list when runs
// overlap, and how far it keeps serving: up to its own end, or up to the
// start of an earlier run of the list that would take over. The scan starts
// at `from`; the runs before it are known not to hold k, and `takeover` is
// the lowest start above k among them.
run_hit find_run(const std::vector<LCN_RUN_EX>& runs, uint64_t k, size_t from, uint64_t takeover) {
    run_hit hit;
    for (size_t i = from; i < runs.size(); ++i) {
        const LCN_RUN_EX& r = runs[i];
        if (k >= r.vcn && k - r.vcn < r.count) {
            hit.run = &r;
            hit.index = i;
            hit.takeover = takeover;
            hit.end = r.vcn + r.count;
            if (hit.end < r.vcn) hit.end = ~0ull;  // the run reaches the top of the VCN space
            if (takeover < hit.end) hit.end = takeover;
            return hit;
        }
        if (r.vcn > k && r.vcn < takeover) takeover = r.vcn;
    }
    return hit;
}

}  // namespace

bool RAW_DISK_IO::read_span(uint8_t* buffer, uint64_t length, uint64_t device_offset) {
    // Bytes of a cluster that straddles the device end read as zeros.
    uint64_t done = 0;
    while (done < length) {
        uint64_t at = device_offset + done;
        if (at >= size_bytes) {
            std::memset(buffer + done, 0, size_t(length - done));
            return true;
        }
        uint64_t chunk = length - done;
        if (chunk > 0x40000000) chunk = 0x40000000;
        uint32_t n = uint32_t(chunk);
        if (!read_by_kind(buffer + done, n, at, true) || n == 0) return false;
        done += n;
        if (n < chunk) {
            // The device ended inside the request.
            std::memset(buffer + done, 0, size_t(length - done));
            return true;
        }
    }
    return true;
}

bool RAW_DISK_IO::read_mapped(const std::vector<LCN_RUN_EX>& runs, uint32_t cluster_size, uint64_t offset,
                              uint8_t* buffer, uint32_t& size, uint64_t& status) {
    const bool skip_sparse = (status & 1) != 0;
    const uint64_t C = cluster_size;
    if (!buffer || size == 0 || runs.empty() || C == 0 || offset > ~0ull - size) {
        if (skip_sparse) status &= ~uint64_t(2);
        return false;
    }
    const uint64_t first = offset / C;
    const uint64_t end = offset + size;
    const uint64_t last = end / C;
    const uint64_t head = offset % C;
    const uint64_t tail = end % C;
    status = 8;
    if ((first & 0xFFFF) == 0) status = (last == first + 16) ? 0x38 : 0x18;

    // One past the last cluster of the request, kept from wrapping to 0 when
    // the request ends at the top of the offset space (a cluster of one byte).
    const uint64_t stop = last == ~0ull ? last : last + 1;
    const uint64_t want = size;
    uint64_t position = 0;
    bool emitted = false;  // a cluster has contributed to the buffer
    uint64_t k = first;
    size_t scan_from = 0;
    uint64_t known_takeover = ~0ull;
    while (k <= last && position < want) {
        run_hit hit = find_run(runs, k, scan_from, known_takeover);
        if (!hit.run) break;  // a gap: the stream ends here
        const LCN_RUN_EX& r = *hit.run;
        uint64_t stretch_end = hit.end < stop ? hit.end : stop;
        // Where the next stretch is looked up: after this run when the run
        // simply ended there, from the top when an earlier run takes over.
        if (hit.takeover == stretch_end) {
            scan_from = 0;
            known_takeover = ~0ull;
        } else {
            scan_from = hit.index + 1;
            known_takeover = hit.takeover;
        }
        if (r.sparse && skip_sparse) {
            k = stretch_end;
            continue;
        }
        // Bytes of clusters k .. stretch_end - 1: the first cluster of the
        // request from its head, the last one up to its tail, others whole.
        const uint64_t start_in_k = (k == first) ? head : 0;
        const bool tail_applies = (stretch_end - 1 == last) && tail != 0 && !(!emitted && stretch_end - 1 == k);
        const uint64_t end_in_last = tail_applies ? tail : C;
        uint64_t span = (stretch_end - k) * C - start_in_k - (C - end_in_last);
        uint64_t piece = span < want - position ? span : want - position;

        if (r.sparse) {
            std::memset(buffer + position, 0, size_t(piece));
            status |= 2;
        } else {
            if (!opened || mapping.cluster_size == 0 || C % mapping.cluster_size != 0) {
                std::memset(buffer, 0, size_t(want));
                return false;
            }
            // A run placed so high that its later clusters would wrap past the
            // top of the LCN space names no cluster: wrapping would read the
            // start of the volume as this file's data.
            uint64_t lcn = 0, last_touched = 0, cluster_byte = 0, touched_byte = 0;
            bool overflow = __builtin_add_overflow(r.lcn, k - r.vcn, &lcn) ||
                            __builtin_add_overflow(lcn, (start_in_k + piece - 1) / C, &last_touched) ||
                            __builtin_mul_overflow(lcn, C, &cluster_byte) ||
                            __builtin_add_overflow(cluster_byte, mapping.base_offset, &cluster_byte) ||
                            __builtin_mul_overflow(last_touched, C, &touched_byte) ||
                            __builtin_add_overflow(touched_byte, mapping.base_offset, &touched_byte);
            // Every cluster read must begin on the device.
            if (overflow || touched_byte >= size_bytes ||
                !read_span(buffer + position, piece, cluster_byte + start_in_k)) {
                std::memset(buffer, 0, size_t(want));
                return false;
            }
        }
        emitted = true;
        position += piece;
        k = stretch_end;
    }
    if (position < want) std::memset(buffer + position, 0, size_t(want - position));
    size = uint32_t(position);
    if (skip_sparse) status &= ~uint64_t(2);
    return true;
}
