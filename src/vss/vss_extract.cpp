/*
 * Writes the blocks of one snapshot to an output file and can compare each block with a reference
 * image on the way. Both entry points first have snapshot_range turn the asked byte range into
 * block offsets and refuse an unusable target. They then walk the range in ascending order and get
 * the blocks from read_snapshot_block. A block that cannot be rebuilt completely makes the final
 * result false but does not end the walk. For a reported mismatch, the verifying walk also prints
 * what the stores' bitmaps and descriptors say about the block.
 */
#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "util/hexview/hex_view.h"
#include "vss/vss_container.h"
#include "vss/vss_text.h"

namespace {

// Rebuilt blocks reach the output file in pieces of this many blocks.
constexpr uint32_t k_blocks_per_write = 64;

// Half-open range of volume byte offsets: first is a multiple of the block size, limit is
// excluded.
struct block_range {
    uint64_t first = 0;
    uint64_t limit = 0;
};

bool same_file(const platform::file_facts& a, const platform::file_facts& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

}  // namespace

namespace {

// The range's blocks; false when the output, the volume or the snapshot is missing.
bool snapshot_range(vss_container& c, uni::fileio& out, uint32_t snapshot, uint64_t start, uint64_t length,
                    block_range& range) {
    if (!out.is_open() || !c.has_valid_volume()) return false;
    bool known = false;
    // Matches on store_index and not on the map key, because the rebuild selects stores by that
    // number.
    for (const auto& [key, entry] : c.snapshots) known = known || uint32_t(entry.store_index) == snapshot;
    const uint64_t v = c.volume_size_for_snapshot(snapshot);
    if (v == 0 || !known) return false;
    // The output must not be the image itself.
    platform::file_facts output_facts, image_facts;
    // Device and inode are compared instead of paths, so a link to the image or another spelling
    // of its path is caught too.
    if (!out.memory && platform::stat_fd(out.fd, output_facts) && platform::stat_path(c.image_path, image_facts) &&
        same_file(output_facts, image_facts)) {
        std::fprintf(stderr, "output file is the image being read, refused\n");
        return false;
    }
    range.first = start - start % vss_block_size;
    const uint64_t end_byte = start + length;
    // Rounds up to a block boundary. With 16 KiB blocks, start 20000 and length 10000 give first
    // 16384 and end 32768.
    const uint64_t end = end_byte % vss_block_size ? end_byte - end_byte % vss_block_size + vss_block_size : end_byte;
    // Start 0 with length 0 gives end 0, which selects everything up to the volume size; a length
    // that reaches past the volume is cut there too.
    range.limit = (range.first + length <= v && end != 0) ? end : v;
    return range.first < v;
}

// The loops call this with b below limit, so limit is above zero and the division is defined.
void show_progress(uint64_t b, uint64_t limit) {
    show_status_width(40, "percent done: %d\n", int(float(b) / float(limit) * 100.0f));
}

}  // namespace

bool vss_container::extract_snapshot(uni::fileio& out, uint32_t snapshot, uint64_t start, uint64_t length) {
    block_range range;
    if (!snapshot_range(*this, out, snapshot, start, length, range)) return false;
    bool result = true;
    std::vector<uint8_t> block(vss_block_size);
    std::vector<uint8_t> pending;
    pending.reserve(size_t(vss_block_size) * k_blocks_per_write);
    for (uint64_t b = range.first; b < range.limit; b += vss_block_size) {
        show_progress(b, range.limit);
        if (!read_snapshot_block(block, snapshot, b)) {
            std::fprintf(stderr, "snapshot %u: block at 0x%08" PRIx64 " could not be rebuilt completely\n", snapshot,
                         b);
            result = false;
        }
        // Added even after a failed rebuild, so that the blocks after it keep their distance from
        // the start of the range.
        pending.insert(pending.end(), block.begin(), block.end());
        // 64 blocks of 16 KiB make writes of 1 MiB.
        if (pending.size() >= size_t(vss_block_size) * k_blocks_per_write) {
            if (!out.append(pending)) result = false;
            pending.clear();
        }
    }
    // A block count that is not a multiple of 64 leaves a rest to write here.
    if (!pending.empty() && !out.append(pending)) result = false;
    clear_status_line();
    return result;
}

// Writes blocks one at a time and compares each with the same offset in the reference. Mismatches
// up to mismatch_limit are reported without changing the result; the next one ends the run with
// false. With a limit of 2 the third differing block stops it; with 0 the first one does,
// unreported.
bool vss_container::verify_snapshot(uni::fileio& out, uint32_t snapshot, uint64_t start, uint64_t length,
                                    const std::string& reference_path, uint64_t mismatch_limit) {
    block_range range;
    if (!snapshot_range(*this, out, snapshot, start, length, range)) return false;
    uni::fileio reference(reference_path, false, false);
    if (!reference.is_open()) {
        std::fprintf(stderr, "can't open orig image for verify purposes, aborting\n");
        return false;
    }
    bool result = true;
    uint64_t reported = 0;
    std::vector<uint8_t> block(vss_block_size);
    std::vector<uint8_t> base;
    for (uint64_t b = range.first; b < range.limit; b += vss_block_size) {
        show_progress(b, range.limit);
        if (!read_snapshot_block(block, snapshot, b)) {
            std::fprintf(stderr, "snapshot %u: block at 0x%08" PRIx64 " could not be rebuilt completely\n", snapshot,
                         b);
            result = false;
        }
        out.append(block);
        base.clear();
        reference.read_at(base, vss_block_size, b);
        // A reference that ends early compares as zeros, and base[d] below stays in bounds.
        base.resize(vss_block_size, 0);
        uint32_t d = 0;
        while (d < vss_block_size && base[d] == block[d]) ++d;
        if (d == vss_block_size) continue;
        if (reported == mismatch_limit) {
            clear_status_line();
            return false;
        }
        ++reported;
        const unsigned r = base[d], t = block[d];
        std::cout << "\n------------------------------------" << std::endl;
        std::fprintf(stderr, "offset: 0x%08" PRIx64 " - mismatch [at delta: 0x%08x : 0x%02x vs 0x%02x]\n", b, d, r,
                     t);
        std::ostringstream report;
        char line[128];
        std::snprintf(line, sizeof line, "offset: 0x%08" PRIx64 " - mismatch [at delta: 0x%08x : 0x%02x vs 0x%02x]\n",
                      b, d, r, t);
        report << line;
        std::snprintf(line, sizeof line, "0x%08" PRIx64 " : ", b);
        report << line;
        bool any_set = false;
        bool left = false;
        for (uint32_t i = 1; i <= store_count; ++i) {
            bool bit = false;
            // The return value tells whether the store has an answer for this block, and bit is
            // that answer.
            if (bit_test(bit, i, b)) {
                any_set = any_set || bit;
                const std::string cell = std::to_string(i) + ":" + (bit ? "set" : "clr");
                report << (left ? std::left : std::right) << std::setfill(' ') << std::setw(6) << cell;
                if (i > 1) {
                    bool prev = false;
                    const bool prev_ok = previous_bit_test(prev, i, b);
                    // A failed lookup in the previous bitmap counts as clear.
                    prev = prev_ok && prev;
                    any_set = any_set || prev;
                    // The # marks a store whose current and previous bitmaps disagree about the
                    // block.
                    const std::string pcell = std::string("[p|") + (prev ? "set" : "clr") + "]" + (prev == bit ? " " : "#");
                    report << ":" << std::left << std::setw(9) << pcell;
                    left = true;
                }
            } else {
                const std::string cell = std::to_string(i) + ":no data";
                report << (left ? std::left : std::right) << std::setfill(' ') << std::setw(6) << cell;
            }
        }
        report << "\n";
        vss_descriptor_set set;
        // Starting at store 1 with later set searches all stores; follow is off, so descriptors
        // filed at forwarder targets stay out of the report.
        const bool has_descriptors = pull_descriptors_at_vol_offset(set, b, 1, true, false);
        if (!has_descriptors) {
            report << "no descriptors\n";
        } else {
            dump_snapshot_numbers(report, set);
            report << "\n";
        }
        // An entry is to be ignored when both sources are silent: no bit set in a current or
        // previous bitmap, and no descriptor under the offset.
        std::cout << (!has_descriptors && !any_set ? "==> IGNORE THIS ENTRY (no bitmap entry set AND no descriptors)"
                                                   : "==> LOOK AT THIS ENTRY")
                  << "\n";
        std::cout << report.str();
        std::cout << "base: ";
        hex_view_buffer(base.data(), 16, std::cout, 0, b);
        std::cout << "test: ";
        hex_view_buffer(block.data(), 16, std::cout, 0, b);
        std::cout.flush();
    }
    clear_status_line();
    return result;
}
