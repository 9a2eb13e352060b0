/*
 * Opens a volume image or a separate catalog file and fills the container's maps with the catalog,
 * the store metadata and the run lists. For an image, control goes from the live $MFT runs to the
 * catalog, then to each store file and its block chains, and last to the place of each snapshot's
 * $MFT. That last step reads rebuilt snapshot blocks, so it needs the stores loaded first. For a
 * catalog file, the stores come from files in the same directory. The store index serves as the
 * snapshot number throughout, and the lookups and bitmap tests work on the maps filled here.
 */
#include "vss/vss_container.h"

#include <algorithm>
#include <sstream>

#include "frame/io/fileio.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "ntfs/paths/path_lookup.h"
#include "util/bytes/le_read.h"

namespace {
// Most bytes read from a separate catalog file, which also keeps the later cast of the length to
// 32 bits exact.
constexpr uint64_t k_catalog_read_limit = 16777216;
}  // namespace

vss_container::~vss_container() { drop_volume(); }

// Resetting the pointer lets this run repeatedly, as it does when open_image fails and the
// destructor follows.
void vss_container::drop_volume() {
    delete volume;
    volume = nullptr;
}

// Forgets the volume pointer without deleting it, so an owner of an open volume must call
// drop_volume first, as open_image does.
void vss_container::clear() {
    invert_overlay_bitmaps = 0;
    invert_store_bitmaps = 0;
    image_path.clear();
    catalog_path.clear();
    catalog_file_name.clear();
    volume = nullptr;
    volume_offset = 0;
    svi_record = 0;
    catalog_record = 0;
    store_files.clear();
    catalog_bytes.clear();
    catalog_size = 0;
    catalog_headers.clear();
    snapshots.clear();
    catalog_runs.clear();
    catalog_loaded = 0;
    trace = nullptr;
    clear_stores();
}

void vss_container::clear_stores() {
    store_file_paths.clear();
    stores.clear();
    store_runs.clear();
    mft_positions.clear();
    store_count = 0;
    mapped_run_key = 0;
}

bool vss_container::has_valid_volume() const { return volume && volume->is_valid(); }

// A short read returns false but still reports its length in got, while a failed one leaves got at
// 0. walk_store_chain relies on this to use a partial last block.
bool vss_container::device_read(uint8_t* buffer, uint32_t length, uint64_t offset, uint32_t* got) {
    if (got) *got = 0;
    if (!volume) return false;
    uint32_t n = length;
    if (!volume->read_device(offset, buffer, &n)) return false;
    if (got) *got = n;
    return n == length;
}

bool vss_container::load_file_runs(std::vector<_cluster_run>& runs, uint32_t low, uint32_t high, uint64_t record,
                                   bool reg) {
    runs.clear();
    if (!has_valid_volume()) return false;
    std::vector<_test_attribute_stats> attributes;
    if (!get_inode_attributes(*volume, record, attributes)) return false;
    // Data without clusters has no runs and counts as a failure, so nothing is registered for it.
    if (!get_unnamed_data_cluster_runs(attributes, runs) || runs.empty()) return false;
    if (reg) {
        add_store_runs(low, high, runs);
        // The position is the live volume's, whichever record was loaded. emplace keeps the first
        // value, so the store files, all loaded with low 0, leave the entry made for the live $MFT
        // as it is.
        mft_positions.emplace(low, uint64_t(volume->m_mft_file_pos));
    }
    return true;
}

bool vss_container::get_file_runs(std::vector<_cluster_run>& runs, uint64_t record) {
    return load_file_runs(runs, 0, 0, record, false);
}

uint64_t vss_container::volume_size_for_snapshot(uint32_t snapshot) const {
    for (const auto& [key, entry] : snapshots)
        if (uint32_t(entry.store_index) >= snapshot) return entry.volume_size;
    return 0;
}

bool vss_container::add_store_runs(uint32_t low, uint32_t high, const std::vector<_cluster_run>& runs) {
    // The key holds high in its upper and low in its lower 32 bits. The live $MFT is key 0, the
    // store file of index 3 is 0x300000000, and the $MFT of snapshot 3 is 0x300000003. A key
    // already present keeps its old runs.
    store_runs.emplace((uint64_t(high) << 32) | low, runs);
    return true;
}

bool vss_container::find_store_runs(uint32_t low, uint32_t high, std::vector<_cluster_run>& runs) const {
    return find_store_runs_by_key((uint64_t(high) << 32) | low, runs);
}

bool vss_container::find_store_runs_by_key(uint64_t key, std::vector<_cluster_run>& runs) const {
    auto found = store_runs.find(key);
    if (found == store_runs.end()) return false;
    runs = found->second;
    return true;
}

// The return value says whether the bit could be looked up, and answer holds the bit itself.
// Callers must check both, since an unknown store also leaves answer false.
bool vss_container::is_block_set_in_snapshot(bool& answer, uint32_t snapshot, uint64_t offset) {
    answer = false;
    auto found = stores.find(snapshot);
    if (found == stores.end()) return false;
    return found->second.current_bitmaps.is_set_look_only_at_this_snap(answer, snapshot, offset,
                                                                       invert_store_bitmaps != 0);
}

bool vss_container::is_block_set_in_snapshot_range(uint32_t first, uint32_t last, uint64_t offset) {
    // The 64-bit counter lets the loop end even when last is 0xFFFFFFFF, where a 32-bit one would
    // wrap to 0. Snapshots without a loaded store are skipped.
    for (uint64_t i = first; i <= last; ++i) {
        auto found = stores.find(uint32_t(i));
        if (found == stores.end()) continue;
        bool answer = false;
        if (found->second.current_bitmaps.is_set_look_only_at_this_snap(answer, uint32_t(i), offset,
                                                                        invert_store_bitmaps != 0) &&
            answer)
            return true;
    }
    return false;
}

bool vss_container::is_block_set_in_next_previous_bitmap(bool& answer, uint32_t snapshot, uint64_t offset) {
    answer = false;
    // The previous bitmap that concerns a snapshot is kept by the store after it: a question about
    // snapshot 2 goes to store 3. The newest snapshot has no such store, so the result is false.
    auto found = stores.find(snapshot + 1);
    if (found == stores.end()) return false;
    return found->second.previous_bitmaps.is_set_look_at_prev_bitmap_on_next_snap(answer, snapshot, offset,
                                                                                  invert_store_bitmaps != 0);
}

// ------------------------------------------------------------------ loading

bool vss_container::open_image(const std::string& path, uint64_t offset, bool load_stores) {
    // Must come before clear(), which would lose the only pointer to the old volume.
    drop_volume();
    clear();
    invert_overlay_bitmaps = 0;
    invert_store_bitmaps = 1;
    volume_offset = offset;
    auto fail = [&]() {
        drop_volume();
        return false;
    };
    volume = new CNtfs(path, offset, false, false, ntfs_source_path);
    if (!volume->is_valid()) return fail();
    std::vector<_cluster_run> live_runs;
    // Record 0 is $MFT. Registering it first puts its runs under key 0 and its position under
    // snapshot 0, and place_snapshot_mfts starts from both.
    if (!load_file_runs(live_runs, 0, 0, 0, true)) return fail();
    image_path = path;
    catalog_file_name = "{" + vss_identifier_text + "}";
    if (!find_child_by_name(k_root_record, "system volume information", svi_record, volume)) return fail();
    if (!find_child_by_name(svi_record, catalog_file_name, catalog_record, volume)) return fail();
    std::string bytes;
    if (!read_vss_catalog_bytes(volume, catalog_record, bytes, nullptr)) return fail();
    // The result is not checked: the runs are extra information, and catalog_runs is simply empty
    // when they cannot be had.
    get_file_runs(catalog_runs, catalog_record);
    catalog_bytes.assign(bytes.begin(), bytes.end());
    std::string().swap(bytes);
    catalog_size = catalog_bytes.size();
    catalog_path = "\\System Volume Information\\" + catalog_file_name;
    const uint32_t size = catalog_size > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(catalog_size);
    if (!parse_vss_catalog(catalog_headers, snapshots, catalog_bytes.data(), size)) return fail();
    catalog_loaded = catalog_headers.empty() ? 0 : 1;
    if (!load_stores) return true;
    if (!load_volume_stores()) return fail();
    if (live_runs.empty()) {
        if (!find_store_runs_by_key(0, live_runs)) return fail();
    }
    if (!mft_positions.count(0)) return fail();
    place_snapshot_mfts(live_runs);
    return true;
}

// Gives each snapshot either the live $MFT's runs and position or just a position of its own.
// Snapshots are taken to be numbered from 1 up to the number of store files.
void vss_container::place_snapshot_mfts(const std::vector<_cluster_run>& live_runs) {
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    // Byte 48 of an NTFS boot sector holds the first cluster of $MFT.
    const uint64_t live_mft = le::u64(volume->m_boot + 48) * cluster;
    // Descriptors are looked up by 16 KiB block, so the offset is rounded down. With 4096-byte
    // clusters, $MFT at cluster 786433 lies at 3221229568 and its block starts at 3221225472.
    const uint64_t live_block = live_mft - live_mft % vss_block_size;
    const uint64_t live_position = mft_positions[0];
    for (uint32_t n = 1; n <= store_files.size(); ++n) {
        vss_descriptor_set at_mft;
        // A snapshot whose own boot sector still names the live $MFT cluster
        // takes the live $MFT runs even when $MFT's first block changed.
        std::vector<uint8_t> boot;
        uint64_t snap_mft_cluster = 0;
        if (pull_descriptors_at_vol_offset(at_mft, live_block, n, true, false)) {
            // The block at offset 0 is rebuilt as of snapshot n, so the cluster read from it is
            // where $MFT began at that time. If it cannot be read or names cluster 0, the loop
            // stops and later snapshots get no entry.
            if (!read_snapshot_block(boot, n, 0)) break;
            snap_mft_cluster = le::u64(boot.data() + 48);
            if (snap_mft_cluster == 0) break;
        }
        if (at_mft.empty() || snap_mft_cluster * cluster == live_mft) {
            store_runs.emplace((uint64_t(n) << 32) | n, live_runs);
            mft_positions.emplace(n, live_position);
            continue;
        }
        const uint64_t p = snap_mft_cluster * cluster;
        // Without a usable descriptor the $MFT start is read where the snapshot's boot sector puts
        // it.
        uint64_t candidate = p;
        vss_descriptor_set at_p;
        pull_descriptors_at_vol_offset(at_p, p - p % vss_block_size, n, true, false);
        for (const auto& [key, d] : at_p) {
            // An overlay with any of the low eight bits set decides at once. Otherwise the last
            // descriptor that is not a forwarder wins, as each one overwrites the candidate.
            if ((d->flags & vss_flag_overlay) && (d->allocation_bitmap & 0xFF)) {
                candidate = d->store_data_offset;
                break;
            }
            if (!(d->flags & vss_flag_forwarder)) candidate = d->relative_store_offset;
        }
        mft_positions.emplace(n, candidate);
    }
}

bool vss_container::load_volume_stores() {
    if (snapshots.empty()) return false;
    bool result = false;
    for (const auto& [key, entry] : snapshots) {
        uint64_t record = 0;
        if (!find_child_by_name(svi_record, make_store_file_name(entry), record, volume)) {
            result = false;
            continue;
        }
        result = true;
        store_files.emplace(entry.store_index, record);
        std::vector<_cluster_run> runs;
        load_file_runs(runs, 0, uint32_t(entry.store_index), record, true);
        load_store_from_volume(entry);
    }
    return result;
}

// Follows one linked list of store blocks and hands each block to the store. ok is true when the
// chain ends by a zero link or at the device size; a chain cut by the loop guard leaves both flags
// false, and only a read that yields nothing sets read_failed.
void vss_container::walk_store_chain(vss_store_metadata& store, const vss_snap_catalog_entry& entry, uint64_t start,
                                     uint64_t device_size, std::vector<uint8_t>& block, bool& ok,
                                     bool& read_failed) {
    // A chain is cut at a block seen before and after device size / 16 KiB
    // blocks, so a cyclic or endless chain ends.
    std::set<uint64_t> visited;
    // A device of 1 GiB has 65536 blocks of 16 KiB, so its limit is 65537.
    const uint64_t limit = device_size / vss_block_size + 1;
    ok = false;
    read_failed = false;
    uint64_t at = start;
    while (at + 4096 <= device_size) {
        if (visited.size() >= limit || !visited.insert(at).second) return;
        uint32_t got = 0;
        if (!device_read(block.data(), vss_block_size, at, &got) && got == 0) {
            read_failed = true;
            return;
        }
        store.add_store_block(block.data(), got, at, entry, true);
        // Bytes 40 to 47 of a block hold the offset of the next one, and 0 ends the chain.
        at = le::u64(block.data() + 40);
        if (at == 0) {
            ok = true;
            return;
        }
    }
    ok = true;  // ended at the device size
}

bool vss_container::load_store_from_volume(const vss_snap_catalog_entry& entry) {
    if (!has_valid_volume()) return false;
    const uint32_t index = uint32_t(entry.store_index);
    // Creates the entry if it is missing. The reference stays good during the walks because map
    // nodes do not move.
    vss_store_metadata& store = stores[index];
    store.store_index = index;
    store.invert_overlay_bitmaps = invert_overlay_bitmaps;
    store.keep_bitmap_bytes = 1;
    RAW_DISK_IO* disk = volume->get_disk();
    const uint64_t disk_size = disk ? disk->disk_size() : 0;
    // The device holds the volume behind its offset.
    const uint64_t device_size = disk_size > volume_offset ? disk_size - volume_offset : 0;
    std::vector<uint8_t> block(vss_block_size, 0);
    bool ok = false;
    bool failed = false;
    walk_store_chain(store, entry, entry.store_block_list_offset, device_size, block, ok, failed);
    // Without its block list a store is of no use, so a failed read removes it again. A chain that
    // was merely cut keeps the blocks gathered so far.
    if (failed) {
        stores.erase(index);
        return false;
    }
    ++store_count;
    bool bitmap_ok = false;
    // The next walk overwrites failed, but a read failure here is not lost: it leaves bitmap_ok
    // false, which is returned. The store stays loaded either way.
    walk_store_chain(store, entry, entry.store_bitmap_offset, device_size, block, bitmap_ok, failed);
    walk_store_chain(store, entry, entry.previous_bitmap_offset, device_size, block, ok, failed);
    if (failed) return false;
    return bitmap_ok;
}

bool vss_container::open_catalog_file(const std::string& path, bool load_stores) {
    clear_stores();
    std::string dir, name;
    if (!split_path(path, dir, name)) {
        dir = ".";
        name = path;
    }
    catalog_path = path;
    std::string lower = path;
    to_lower(lower);
    const size_t p = lower.find(vss_identifier_text);
    // The path may name a store file, "{store guid}{vss identifier}", rather than the catalog. A
    // closing brace two characters before the identifier shows this, and the catalog's name is
    // then the last part: 36 characters of GUID text and two braces. It is cut from path, not
    // lower, to keep its case.
    if (p != std::string::npos && p > 1 && lower[p - 2] == '}') catalog_path = dir + "/" + path.substr(p - 1, 38);
    uni::fileio file(catalog_path, false, false);
    if (!file.is_open()) return catalog_loaded != 0;
    // This is the full file size, so it can exceed catalog_bytes.size() when the read limit cuts
    // the data.
    catalog_size = file.size();
    catalog_bytes.clear();
    file.read_at(catalog_bytes, int64_t(std::min<uint64_t>(catalog_size, k_catalog_read_limit)), 0);
    file.close();
    if (parse_vss_catalog(catalog_headers, snapshots, catalog_bytes.data(), uint32_t(catalog_bytes.size()))) {
        if (load_stores)
            for (const auto& [key, entry] : snapshots) add_store_file(dir + "/" + make_store_file_name(entry), entry);
        catalog_loaded = catalog_headers.empty() ? 0 : 1;
    }
    return catalog_loaded != 0;
}

// Loads a store file unless its index is already present. The path is recorded in every case, and
// the result tells whether the container has any loaded store, not whether this one loaded.
bool vss_container::add_store_file(const std::string& path, const vss_snap_catalog_entry& entry) {
    store_file_paths.push_back(path);
    const uint32_t index = uint32_t(entry.store_index);
    auto [it, inserted] = stores.emplace(index, vss_store_metadata());
    if (inserted) {
        if (it->second.load_store_file(path, entry))
            ++store_count;
        else
            stores.erase(it);
    }
    return store_count > 0;
}
