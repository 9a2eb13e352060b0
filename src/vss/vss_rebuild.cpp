/*
 * Rebuilds a 16 KiB block as it stood when a snapshot was taken. Copies saved after snapshot s lie
 * in store s or later ones, and a block that none of them holds is read from the live volume.
 * read_snapshot_block chooses the source by bitmaps and descriptors, and leaves blocks made of
 * parts to read_block_from_descriptors, which recurses into the next store. Forwarders lead back
 * into read_snapshot_block at another offset. Nested calls share m_depth, m_in_progress and
 * m_rebuild_failed; the outermost call resets the last two and reports failures from below.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "frame/io/fileio.h"
#include "ntfs/volume/ntfs_volume.h"
#include "vss/vss_container.h"

namespace {

// One bit per 512-byte sector, so 32 bits cover a 16 KiB block, with bit 0 for its first sector.
constexpr uint32_t k_all_sectors = 0xFFFFFFFF;
// Forwarders nest one rebuild in another; real stores never chain more than
// a few, so a deeper chain is taken as a loop.
constexpr uint32_t k_forward_depth_limit = 64;

// Flags of exactly 0 mark a plain copy; flags of exactly 8 count as one just when flag8 is given,
// which read_snapshot_block does for forwarded reads.
bool plain_or_flag8(const vss_store_blk_descriptor_stub_ex* d, bool flag8) {
    return d->flags == 0 || (flag8 && d->flags == 8);
}

// Leaves the target alone when either buffer is shorter than a block, as the sector copy works on
// full blocks.
void copy_sectors(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, uint32_t mask) {
    if (to.size() < vss_block_size || from.size() < vss_block_size) return;
    apply_overlay_sectors(to.data(), from.data(), vss_block_size, mask);
}

}  // namespace

void vss_container::trace_line(const char* label, uint64_t value) {
    if (!trace) return;
    // Holds a label of up to 76 characters beside the 18 of the hex number, the newline and the
    // closing zero; a longer label is cut.
    char text[96];
    std::snprintf(text, sizeof text, "%s0x%08" PRIx64 "\n", label, value);
    std::ostringstream line;
    line << text;
    trace->append_text(line);
}

// The caller must size the buffer beforehand. A failure is not noted in m_rebuild_failed, unlike
// in the two block readers below.
bool vss_container::read_raw(std::vector<uint8_t>& buffer, uint32_t count, uint64_t offset) {
    if (!has_valid_volume() || buffer.size() < count) return false;
    return device_read(buffer.data(), count, offset);
}

// A failure sticks in m_rebuild_failed, so callers in the middle of a rebuild can drop the return
// value and the outermost call still fails.
bool vss_container::read_live_block(std::vector<uint8_t>& buffer, uint64_t offset) {
    buffer.resize(vss_block_size);
    if (device_read(buffer.data(), vss_block_size, offset)) return true;
    m_rebuild_failed = 1;
    return false;
}

bool vss_container::read_store_copy(std::vector<uint8_t>& buffer, const vss_store_blk_descriptor_stub_ex* d) {
    buffer.resize(vss_block_size);
    trace_line("offset [image/vss]: ", d->store_data_offset);
    if (device_read(buffer.data(), vss_block_size, d->store_data_offset)) return true;
    m_rebuild_failed = 1;
    return false;
}

// The return value tells whether the store could answer, and bit is the answer. Callers must test
// both, because bit is also false for an unknown store.
bool vss_container::bit_test(bool& bit, uint32_t snapshot, uint64_t offset) {
    bit = false;
    auto found = stores.find(snapshot);
    if (found == stores.end()) return false;
    return found->second.current_bitmaps.is_set_look_only_at_this_snap(bit, snapshot, offset,
                                                                       invert_store_bitmaps != 0);
}

bool vss_container::previous_bit_test(bool& bit, uint32_t snapshot, uint64_t offset) {
    bit = false;
    if (snapshot == 0) return false;
    auto found = stores.find(snapshot);
    if (found == stores.end()) return false;
    // The previous bitmap kept with store n is asked about n - 1: for store 3 the question is
    // about 2. Number 0 is turned away above because the subtraction would wrap.
    return found->second.previous_bitmaps.is_set_look_at_prev_bitmap_on_next_snap(bit, snapshot - 1, offset,
                                                                                   invert_store_bitmaps != 0);
}

// Goes on at the descriptor's relative offset, passing the store it came from as p. Callers drop
// the result, since the nested call records its failures in m_rebuild_failed.
bool vss_container::forward(std::vector<uint8_t>& buffer, const vss_store_blk_descriptor_stub_ex* d,
                            uint32_t snapshot) {
    return read_snapshot_block(buffer, snapshot, d->relative_store_offset, d->store_index, true);
}

namespace {

// Gathers the descriptors of the stores from `snapshot` on (only that store
// unless `later`) that one of the stores' indexes files under the offset;
// forwarders found lead on to their relative offsets, each offset visited once.
void gather_descriptors(vss_descriptor_set& set, const vss_snapshot_map& snapshots,
                        std::map<uint32_t, vss_store_metadata>& stores, uint64_t offset, uint32_t snapshot,
                        bool later, bool follow, descriptor_index_map vss_store_metadata::*index) {
    set.clear();
    std::set<uint64_t> visited;
    std::set<uint64_t> pending;
    uint64_t x = offset;
    for (;;) {
        visited.insert(x);
        for (const auto& [key, entry] : snapshots) {
            const uint32_t i = uint32_t(entry.store_index);
            if (i < snapshot || (!later && i != snapshot)) continue;
            auto store = stores.find(i);
            if (store == stores.end()) continue;
            const descriptor_index_map& by = store->second.*index;
            auto hit = by.find(x);
            if (hit == by.end()) continue;
            for (uint32_t n : hit->second) {
                const vss_store_blk_descriptor_stub_ex* d = &store->second.descriptors[n];
                // The key puts the store number above the block index, so the set runs store by
                // store: store 2 with index 5 becomes 0x200000005. read_block_from_descriptors
                // relies on this order to pick out one store's entries. The pointers lead into the
                // store's own descriptor list and hold only while that list is unchanged.
                set.emplace((uint64_t(i) << 32) | d->block_index, d);
                if (follow && (d->flags & vss_flag_forwarder)) pending.insert(d->relative_store_offset);
            }
        }
        while (!pending.empty() && visited.count(*pending.begin())) pending.erase(pending.begin());
        // Forwarders that point at each other end here too, since offsets already visited have
        // been dropped from the front of pending.
        if (pending.empty()) break;
        x = *pending.begin();
        pending.erase(pending.begin());
    }
}

}  // namespace

// later adds the stores above snapshot, and follow adds what is filed at forwarder targets. The
// rebuild methods leave follow off because they resolve forwarders through forward().
bool vss_container::pull_descriptors_at_vol_offset(vss_descriptor_set& set, uint64_t offset, uint32_t snapshot,
                                                   bool later, bool follow) {
    gather_descriptors(set, snapshots, stores, offset, snapshot, later, follow, &vss_store_metadata::by_block_offset);
    return !set.empty();
}

bool vss_container::pull_descriptors_at_store_offset(vss_descriptor_set& set, uint64_t offset, uint32_t snapshot) {
    gather_descriptors(set, snapshots, stores, offset, snapshot, true, true, &vss_store_metadata::by_store_offset);
    return !set.empty();
}

// Reads the bytes that one descriptor stands for: a forwarder's from its relative offset, an
// overlay's with the sectors it lacks zeroed, otherwise the whole stored block. For an overlay,
// first_offset is the volume offset of its first held sector and count the number of held bytes;
// for the other kinds count stays 0.
bool vss_container::read_descriptor_block(std::vector<uint8_t>& buffer, uint64_t& first_offset, uint32_t& count,
                                          const vss_store_blk_descriptor_stub_ex* d) {
    if (!d || (d->block_offset == 0 && d->relative_store_offset == 0 && d->store_data_offset == 0) ||
        !has_valid_volume())
        return false;
    first_offset = 0;
    count = 0;
    buffer.assign(vss_block_size, 0);
    first_offset = d->block_offset;
    if (d->flags & vss_flag_forwarder) {
        trace_line("offset [image/forwarder]: ", d->store_data_offset);
        if (device_read(buffer.data(), vss_block_size, d->relative_store_offset)) return true;
        m_rebuild_failed = 1;
        return false;
    }
    if (d->flags & vss_flag_overlay) {
        trace_line("offset [image/overlay]: ", d->store_data_offset);
        if (!device_read(buffer.data(), vss_block_size, d->store_data_offset)) m_rebuild_failed = 1;
        for (uint32_t i = 0; i < 32; ++i) {
            // With bitmap 0xC, sectors 0 and 1 move first_offset on by 1024, and sectors 2 and 3
            // bring count to 1024. Clear bits after that leave first_offset alone, because count
            // is no longer 0.
            if (!(d->allocation_bitmap & (1u << i))) {
                std::memset(buffer.data() + 512 * i, 0, 512);
                if (count == 0) first_offset += 512;
            } else {
                count += 512;
            }
        }
        return true;
    }
    trace_line("offset [image/vss]: ", d->store_data_offset);
    if (device_read(buffer.data(), vss_block_size, d->store_data_offset)) return true;
    m_rebuild_failed = 1;
    return false;
}

// Works from the back of the list to the front, so the entry nearest the front is written last and
// wins. If the first holds sectors 0x3 and the second 0x6, sector 1 comes from the first.
void vss_container::apply_overlays(std::vector<uint8_t>& buffer,
                                   const std::vector<const vss_store_blk_descriptor_stub_ex*>& list,
                                   uint32_t wanted) {
    std::vector<uint8_t> scratch;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        uint64_t first = 0;
        uint32_t count = 0;
        if (read_descriptor_block(scratch, first, count, *it) && scratch.size() >= vss_block_size)
            copy_sectors(buffer, scratch, wanted & (*it)->allocation_bitmap);
    }
}

// Fills the wanted sectors from store q.snapshot and asks the next store for the rest. covered
// tells which sectors were found, so nested callers must look at it as well as at the return
// value. All levels share one descriptor set through q.descriptors, and entries erased here are
// gone for the caller too.
bool vss_container::read_block_from_descriptors(std::vector<uint8_t>& buffer, uint32_t& covered,
                                                vss_block_request& q, bool top) {
    covered = 0;
    // Also ends the recursion: past the last store there is nothing left to ask.
    if (q.snapshot == 0 || q.snapshot > store_files.size() || !q.descriptors || q.descriptors->empty()) return false;
    if (buffer.size() < vss_block_size) buffer.resize(vss_block_size);
    if (!has_valid_volume()) return false;
    vss_descriptor_set& set = *q.descriptors;
    const uint64_t store_low = uint64_t(q.snapshot) << 32;
    // Keys of one store: for store 2, from 0x200000000 to 0x2FFFFFFFF.
    const uint64_t store_high = store_low | 0xFFFFFFFFULL;
    const bool flag8 = q.use_flag8 != 0;
    bool filled = false;
    bool done = false;
    if (q.own_block_first && q.wanted == k_all_sectors) {
        auto it = set.lower_bound(store_low);
        for (; it != set.end() && it->first <= store_high; ++it)
            if (plain_or_flag8(it->second, flag8)) break;
        if (it != set.end() && it->first <= store_high) {
            read_store_copy(buffer, it->second);
            // If it stayed in the set, the walk below would meet it again and stop there, before
            // overlays filed after it.
            set.erase(it);
            filled = true;
        } else {
            // filled stays false for live data, so later stores are still asked for the sectors
            // that this store's overlays lack.
            read_live_block(buffer, q.block_offset);
        }
    } else if (top) {
        // Without own_block_first the buffer keeps what the caller put there, which can be a store
        // copy that overlays go on top of.
        if (q.own_block_first) std::memset(buffer.data(), 0, vss_block_size);
    } else {
        std::memset(buffer.data(), 0, vss_block_size);
        bool bit = false;
        // In a nested call a bit known to be clear passes the request on to the next store, unless
        // this store holds a plain descriptor for the block.
        if (bit_test(bit, q.snapshot, q.block_offset) && !bit) {
            done = true;
            for (auto it = set.lower_bound(store_low); it != set.end() && it->first <= store_high; ++it)
                if (plain_or_flag8(it->second, flag8)) done = false;
        }
    }

    std::vector<const vss_store_blk_descriptor_stub_ex*> overlays;
    std::vector<uint8_t> scratch;
    if (!done) {
        for (auto it = set.lower_bound(store_low); it != set.end() && it->first <= store_high;) {
            const vss_store_blk_descriptor_stub_ex* d = it->second;
            if (d->flags == 8 && !flag8) {
                ++it;
                continue;
            }
            if (d->flags & vss_flag_overlay) {
                if (d->allocation_bitmap & q.wanted) {
                    overlays.push_back(d);
                    covered |= d->allocation_bitmap;
                    // Overlays further on could add nothing, as earlier ones win for sectors held
                    // twice.
                    if ((covered & q.wanted) == q.wanted) break;
                }
                ++it;
                continue;
            }
            if (d->flags & vss_flag_forwarder) {
                // The iterator ends with the erase, but d points into the store's list and can
                // still be used.
                set.erase(it);
                forward(buffer, d, q.requested_snapshot);
                break;
            }
            uint64_t first = 0;
            uint32_t count = 0;
            if (!read_descriptor_block(scratch, first, count, d) || scratch.size() < vss_block_size) {
                ++it;
                continue;
            }
            // On a stored block, a bitmap of 0 means that the copy is good for all its sectors.
            if (d->allocation_bitmap == 0) {
                copy_sectors(buffer, scratch, q.wanted);
                filled = true;
            } else {
                copy_sectors(buffer, scratch, d->allocation_bitmap & q.wanted);
            }
            break;
        }
    }

    if (done || ((covered & q.wanted) != q.wanted && !filled)) {
        vss_block_request nested = q;
        nested.snapshot = q.snapshot + 1;
        // With everything wanted and 0x0000FFFF covered here, the next store is asked for
        // 0xFFFF0000.
        nested.wanted = q.wanted & ~covered;
        nested.own_block_first = 0;
        uint32_t c = 0;
        scratch.assign(vss_block_size, 0);
        if (read_block_from_descriptors(scratch, c, nested, false) && c != 0) {
            copy_sectors(buffer, scratch, c);
            covered |= c;
        }
        // The overlays must go on after the later store's sectors. c can carry bits beyond those
        // asked for, since covered takes in an overlay's whole bitmap, and this store's own
        // sectors have to win.
        apply_overlays(buffer, overlays, q.wanted);
    } else {
        apply_overlays(buffer, overlays, q.wanted);
        if (filled) covered = q.wanted;
    }
    return true;
}

// Rebuilds block o of snapshot s, where s 0 means the live volume. forwarded marks a call for a
// forwarder's target, and p is the store that forwarder came from. After a failed device read a
// nested call still returns true; the outermost result is what reports it.
bool vss_container::read_snapshot_block(std::vector<uint8_t>& buffer, uint32_t s, uint64_t o, uint32_t p,
                                        bool forwarded) {
    buffer.resize(vss_block_size);
    // Offsets must be block-aligned. A forwarder with a bad target marks the whole rebuild as
    // failed.
    if (o % vss_block_size != 0 || s > store_count) {
        if (m_depth > 0) m_rebuild_failed = 1;
        return false;
    }
    const bool outer = m_depth == 0;
    if (outer) {
        m_rebuild_failed = 0;
        m_in_progress.clear();
    }
    if (s == 0) {
        if (!read_live_block(buffer, o)) std::memset(buffer.data(), 0, vss_block_size);
        return outer ? m_rebuild_failed == 0 : true;
    }
    // A forwarder that leads back to a block being rebuilt is a loop: cut it.
    const auto pair = std::make_pair(s, o);
    if (m_depth >= k_forward_depth_limit || m_in_progress.count(pair)) {
        std::memset(buffer.data(), 0, vss_block_size);
        m_rebuild_failed = 1;
        return false;
    }
    // Undone at the end of the method. No path between returns early, which keeps the pair and the
    // depth in step.
    m_in_progress.insert(pair);
    ++m_depth;
    std::memset(buffer.data(), 0, vss_block_size);
    const bool flag8 = forwarded;

    auto rebuild = [&](uint32_t snapshot, vss_descriptor_set& set, bool own_first) {
        vss_block_request q;
        q.snapshot = snapshot;
        q.block_offset = o;
        q.descriptors = &set;
        q.wanted = k_all_sectors;
        q.own_block_first = own_first;
        q.use_flag8 = flag8;
        q.requested_snapshot = s;
        uint32_t covered = 0;
        return read_block_from_descriptors(buffer, covered, q, true);
    };

    bool bit = false;
    // Needs a definite answer: an unknown bitmap is handled like a set bit.
    const bool clear_bit = bit_test(bit, s, o) && !bit;
    vss_descriptor_set set;
    if (!clear_bit) {
        if (!pull_descriptors_at_vol_offset(set, o, s, true, false)) {
            // No store from s on has a descriptor for the block, so the live volume supplies it.
            read_live_block(buffer, o);
        } else {
            bool stopped = false;
            for (auto it = set.begin(); it != set.end(); ++it) {
                const vss_store_blk_descriptor_stub_ex* d = it->second;
                // The set is in store order, so entries of s come first and lead to a full
                // rebuild. Otherwise the first usable entry of a later store decides.
                if (d->store_index == s) {
                    if (forwarded && d->flags == 8) {
                        read_store_copy(buffer, d);
                        set.erase(it);
                    }
                    if (!rebuild(s, set, true)) read_live_block(buffer, o);
                    stopped = true;
                    break;
                }
                if (d->flags == 0 || d->flags == 0x28 || (d->flags == 8 && !forwarded)) {
                    read_store_copy(buffer, d);
                    stopped = true;
                    break;
                }
                // On this path p rises with each hop, because forwarders from p or earlier stores
                // are passed over.
                if ((d->flags & vss_flag_forwarder) && d->store_index > p) {
                    forward(buffer, d, s);
                    stopped = true;
                    break;
                }
            }
            if (!stopped) read_live_block(buffer, o);
        }
    } else {
        // With the bit known to be clear, the store's own entries are tried alone first. The
        // buffer holds zeros by now, and they remain the answer where nothing below picks a
        // source.
        pull_descriptors_at_vol_offset(set, o, s, false, false);
        if (!set.empty()) {
            bool own_first = false;
            bool prev = false;
            // A set previous bit asks for the store's own copy or the live block as the base.
            // Store 1 has no predecessor, hence the test for 2.
            if (s >= 2 && previous_bit_test(prev, s, o) && prev) {
                own_first = true;
            } else {
                for (auto it = set.begin(); it != set.end(); ++it) {
                    const vss_store_blk_descriptor_stub_ex* d = it->second;
                    if (d->store_index != s) continue;
                    if (d->flags == 0 || (d->flags == 8 && forwarded && s == p)) {
                        read_store_copy(buffer, d);
                        // Erased so that the rebuild adds just the remaining entries; when none
                        // remain, this copy is the answer.
                        set.erase(it);
                        break;
                    }
                }
            }
            if (!set.empty()) rebuild(s, set, own_first);
        } else if (pull_descriptors_at_vol_offset(set, o, s, true, false)) {
            const uint32_t e = set.begin()->second->store_index;
            bool later_bit = false;
            // A set bit in the very next store means rebuilding from that store.
            // requested_snapshot stays s, so forwarders met there are resolved for the snapshot
            // that was asked for.
            if (e == s + 1 && bit_test(later_bit, e, o) && later_bit) {
                vss_block_request q;
                q.snapshot = e;
                q.block_offset = o;
                q.descriptors = &set;
                q.wanted = k_all_sectors;
                q.own_block_first = 1;
                q.use_flag8 = flag8;
                q.requested_snapshot = s;
                uint32_t covered = 0;
                read_block_from_descriptors(buffer, covered, q, true);
            } else {
                // Last resort for a read that is not forwarded: the last flag 8 copy seen, used
                // when the walk finds neither a plain copy nor a forwarder.
                const vss_store_blk_descriptor_stub_ex* last8 = nullptr;
                bool stopped = false;
                for (const auto& [key, d] : set) {
                    if (d->flags == 8) last8 = d;
                    if (d->flags == 0 || d->flags == 0x28 ||
                        (forwarded && d->store_index == p && d->flags == 8)) {
                        read_store_copy(buffer, d);
                        stopped = true;
                        break;
                    }
                    if ((d->flags & vss_flag_forwarder) && (!forwarded || (p != 0 && d->store_index > p))) {
                        forward(buffer, d, s);
                        stopped = true;
                        break;
                    }
                }
                if (!stopped) {
                    if (forwarded)
                        read_live_block(buffer, o);
                    else if (last8)
                        read_store_copy(buffer, last8);
                }
            }
        } else {
            bool prev = false;
            // No descriptor exists from s on. The live block is taken if the previous bitmap has
            // it set or a forwarder led here; otherwise the block reads as zeros.
            if ((s >= 2 && previous_bit_test(prev, s, o) && prev) || forwarded) read_live_block(buffer, o);
        }
    }
    --m_depth;
    m_in_progress.erase(pair);
    return outer ? m_rebuild_failed == 0 : true;
}

// Reads from any offset and puts the byte at offset first in the buffer. With descriptors, count
// runs to the end of the block: offset 20000 lies 3616 bytes into the block at 16384, so count is
// 12768. count is set before the read, so test the return value first.
bool vss_container::read_data_raw(std::vector<uint8_t>& buffer, uint32_t& count, uint32_t s, uint64_t offset,
                                  bool own_block_first) {
    count = 0;
    if (s > store_files.size()) return false;
    if (buffer.size() < vss_block_size) buffer.resize(vss_block_size);
    const uint64_t aligned = offset - offset % vss_block_size;
    const uint32_t delta = uint32_t(offset - aligned);
    vss_descriptor_set set;
    if (s != 0 && pull_descriptors_at_vol_offset(set, aligned, s, true, false)) {
        count = vss_block_size - delta;
        m_rebuild_failed = 0;
        m_in_progress.clear();
        vss_block_request q;
        q.snapshot = s;
        q.block_offset = aligned;
        q.descriptors = &set;
        q.wanted = k_all_sectors;
        q.own_block_first = own_block_first;
        q.use_flag8 = 0;
        // Forwarders met here are read as snapshot 0, that is, from the live volume at their
        // relative offset.
        q.requested_snapshot = 0;
        uint32_t covered = 0;
        ++m_depth;  // forwarders met below are nested rebuilds of this one
        const bool ok = read_block_from_descriptors(buffer, covered, q, true);
        --m_depth;
        // Source and target overlap, hence memmove. Bytes past count are leftovers.
        if (delta != 0) std::memmove(buffer.data(), buffer.data() + delta, vss_block_size - delta);
        return ok && m_rebuild_failed == 0;
    }
    if (trace) {
        std::ostringstream line;
        line << "vss_container::read_data_raw - !snap || !pull_descriptors_at_vol_offset\n";
        trace->append_text(line);
    }
    if (!has_valid_volume()) return false;
    count = vss_block_size;
    trace_line("offset [image]: ", offset);
    return device_read(buffer.data(), vss_block_size, offset);
}
