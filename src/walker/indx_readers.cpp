/*
 * Reads a directory's index entries from its $MFT record and the volume's clusters.
 * read_dir_index_attributes and collect_dir_index_entries decode the record, then
 * parse_record_indexes hands its 0x90 and 0xA0 attributes to parse_dir_index, which adds to one
 * pair of collections, by time and by key. From there the entries go back to the caller, into live
 * and slack maps, or through report_dir_index_entries and ctx.log_rec to the event callback. ctx
 * must hold a valid volume even when records come from an $MFT file, because parse_dir_index
 * refuses to work without one.
 */
#include "walker/indx_readers.h"

#include "disk/data_run.h"
#include "frame/dir/file_ops.h"
#include "frame/io/fileio.h"
#include "disk/file_reference.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/bytes/le_read.h"
#include "util/text/replace_cut.h"

namespace {

constexpr uint32_t k_block = 4096;
// 32 blocks of 4096 bytes make 131072 bytes, the most that one read of the chunked path asks for.
constexpr uint64_t k_chunk_blocks = 32;

// Records come from an open $MFT file, or from a volume that validates; a
// volume is needed either way for the index blocks.
bool source_ready(mft_entries_ctx& ctx)
{
    // With an open $MFT file the volume is not validated here, only checked for presence;
    // parse_dir_index tests is_valid itself.
    if (!ctx.mft_file || !ctx.mft_file->is_open()) {
        if (!ctx.volume || !ctx.volume->validate(&ctx.validate_status)) return false;
    }
    return ctx.volume != nullptr;
}

// The directory path as a file name in the current directory: separators,
// drive colons and commas become points, blanks underscores. "/" is mapped
// as well, so that no path can put a dump outside the current directory.
std::string dump_name(const std::string& path)
{
    // For example, "C:\Program Files" becomes "C..Program_Files".
    std::string name = path;
    replace_chars(name, '\\', '.', false);
    replace_chars(name, '/', '.', false);
    replace_chars(name, ' ', '_', false);
    replace_chars(name, ',', '.', false);
    replace_chars(name, ':', '.', false);
    return name;
}

// Blocks of 4096 bytes that the allocation's placed clusters hold.
uint64_t allocation_blocks(CNtfs& volume, const std::vector<LCN_RUN_EX>& runs)
{
    // The size is signed and is a divisor below, so zero and negative values end here.
    if (volume.m_cluster_size <= 0) return 0;
    const uint64_t cluster = uint64_t(volume.m_cluster_size);
    const uint64_t clusters = lcn_runs_total_bytes(runs, uint32_t(cluster), true) / cluster;
    // Clusters that hold several index blocks multiply, smaller ones divide: 10 clusters of 2
    // blocks each give 20 blocks, while 17 clusters at 8 per block give 2 and the odd cluster is
    // dropped.
    if (volume.is_large_cluster()) return clusters * volume.get_index_blocks_per_cluster();
    const uint64_t per_block = volume.get_clusters_per_index_block();
    return per_block ? clusters / per_block : 0;
}

void parse_blocks(live_entries& live, slack_entries& slack, uint64_t directory_reference, const uint8_t* blocks,
                  uint64_t length, uint64_t base, bool scan_slack)
{
    // A tail shorter than a block is not parsed: a length of 10000 gives the blocks at 0 and 4096.
    // base + p keeps entry offsets relative to the whole stream and not to this buffer.
    for (uint64_t p = 0; p + k_block <= length; p += k_block)
        parse_indx_block_entries(live, slack, directory_reference, blocks + p, int32_t(k_block), base + p, scan_slack);
}

// Every 0x90 and 0xA0 attribute of a decoded record, in attribute order.
void parse_record_indexes(const MFT_metadata& record, std::vector<uint8_t>& allocation_data,
                          std::vector<uint8_t>& root_data, indx_entries_by_time& by_time, indx_entries_by_key& by_key,
                          mft_entries_ctx& ctx, uint64_t directory_reference, uint32_t record_flags, bool scan_slack)
{
    // The results are not checked, so an attribute that cannot be read does not stop the others.
    for (const auto& [key, attribute] : record.attributes) {
        const uint64_t type = key & mft_record_mask;
        if (type == 0x90)
            parse_dir_index(root_data, by_time, by_key, directory_reference, ctx, attribute, 0x90, record_flags,
                            scan_slack);
        else if (type == 0xA0)
            parse_dir_index(allocation_data, by_time, by_key, directory_reference, ctx, attribute, 0xA0,
                            record_flags, scan_slack);
    }
}

}  // namespace

// Gathers entries in local live and slack sets first, from attribute.raw for a root and from the
// clusters in attribute.runs for an allocation, and only then lets parse_indx_records carry them
// over to by_time and by_key. These two are not cleared, so that calls for several attributes add
// up.
bool parse_dir_index(std::vector<uint8_t>& raw_index_data, indx_entries_by_time& by_time, indx_entries_by_key& by_key,
                     uint64_t directory_reference, mft_entries_ctx& ctx, const NTFS_ATTRIBUTE_HEADER_EX& attribute,
                     uint32_t attribute_type, uint32_t record_flags, bool scan_slack)
{
    if (!ctx.volume || !ctx.volume->is_valid()) return false;
    CNtfs& volume = *ctx.volume;
    live_entries live;
    slack_entries slack;
    bool failed = false;
    uni::fileio dump;
    std::string dump_path;
    if (ctx.indx_dump_raw) dump_path = dump_name(ctx.tree_root_path_utf8);

    if (attribute_type == 0x90) {
        if (ctx.indx_dump_raw) dump.open(dump_path + ".indx.root.bin", true, false, true);
        const std::vector<uint8_t>& r = attribute.raw;
        // The 16-bit word at offset 20 of a resident attribute is the offset of its value; reading
        // it takes 22 bytes.
        const uint64_t value = r.size() >= 22 ? le::u16(r.data() + 20) : 0;
        if (r.size() < 72 || r.size() < value + 40) {
            failed = true;
        } else {
            // Skips the 16 bytes of the index root header, so that the buffer starts at the node
            // header, where parse_index_entries begins. The check above leaves at least 24 bytes:
            // a value offset of 24 needs the full 72 and leaves 32, one of 40 needs 80 and leaves
            // 24.
            raw_index_data.assign(r.begin() + std::ptrdiff_t(value + 16), r.end());
            if (dump.is_open()) dump.append(raw_index_data);
            parse_index_entries(live, slack, directory_reference, raw_index_data.data(),
                                int32_t(raw_index_data.size()), 0, scan_slack);
        }
    } else if (attribute_type == 0xA0) {
        const std::vector<LCN_RUN_EX>& runs = attribute.runs;
        if (runs.empty()) {
            failed = true;
        } else {
            if (ctx.indx_dump_raw) dump.open(dump_path + ".indx.alloc.bin", true, false, true);
            const uint64_t blocks = allocation_blocks(volume, runs);
            // Without a hex dump nobody needs the raw bytes afterwards, so the allocation passes
            // through a small buffer and raw_index_data stays untouched. With one, all blocks are
            // kept there, and entry offsets from base 0 index straight into it.
            if (!ctx.hexdump) {
                std::vector<uint8_t> chunk;
                uint64_t running = 0;
                for (uint64_t s = 0; s < blocks; s += k_chunk_blocks) {
                    // 70 blocks are read as 32, 32 and 6. want stays apart from count, which the
                    // reader gets by pointer, so that the step of running does not depend on what
                    // comes back.
                    const uint64_t want = blocks - s < k_chunk_blocks ? blocks - s : k_chunk_blocks;
                    uint64_t count = want;
                    const bool ok = read_indx_blocks(volume, chunk, &count, runs, s);
                    if (dump.is_open()) dump.append(chunk);
                    if (ok) {
                        // A successful read that yields less than one block ends the loop, whereas
                        // a failed read only loses its own chunk: if the second fails, the third
                        // still starts at 2 * 32 * 4096 = 262144.
                        if (chunk.size() < k_block) break;
                        parse_blocks(live, slack, directory_reference, chunk.data(), chunk.size(), running, scan_slack);
                    }
                    // By the chunk's span, also for a failed read, so that
                    // every offset stays the entry's place in the stream.
                    running += want * k_block;
                }
            } else {
                // The reader is given a 32-bit block count, so a larger one is capped instead of
                // wrapping to a small number.
                const uint32_t all = blocks > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(blocks);
                if (!read_first_indx_blocks(volume, raw_index_data, runs, all)) {
                    failed = true;
                } else {
                    if (dump.is_open()) dump.append(raw_index_data);
                    if (raw_index_data.size() < k_block)
                        failed = true;
                    else
                        parse_blocks(live, slack, directory_reference, raw_index_data.data(), raw_index_data.size(),
                                     0, scan_slack);
                }
            }
        }
    }
    // Bit 0 of the record flags marks a record in use. In a deleted directory even the regular
    // entries count as not allocated: flags of 2 clear them, flags of 3 leave them. This must come
    // before parse_indx_records takes the entries over.
    if (!(record_flags & 1))
        for (auto& [key, entry] : live) entry.allocated = 0;
    bool result = false;
    if (!failed) result = parse_indx_records(by_time, by_key, live, slack, attribute_type, ctx.record_count);
    if (dump.is_open()) {
        // The size has to be taken while the file is open, and the removal follows the close. A
        // dump that received nothing is deleted so that no empty file stays behind.
        const uint64_t written = dump.size();
        dump.close();
        if (written == 0) remove_file(dump_path + (attribute_type == 0x90 ? ".indx.root.bin" : ".indx.alloc.bin"));
    }
    // Also true when this attribute failed but by_time already held entries, for example from the
    // root parsed before the allocation.
    return result || !by_time.empty();
}

bool read_dir_index_attributes(std::vector<uint8_t>& allocation_data, std::vector<uint8_t>& root_data,
                               indx_entries_by_time& by_time, indx_entries_by_key& by_key, mft_entries_ctx& ctx,
                               uint64_t directory_reference, uint32_t record_flags, bool scan_slack)
{
    // Only the raw buffers are reset. Entries already in by_time and by_key stay and would make
    // the final result true, so pass empty collections to learn about this directory alone.
    allocation_data.clear();
    root_data.clear();
    if (!source_ready(ctx)) return false;
    MFT_metadata record;
    // Only the record number selects the record; the sequence part of the reference is not
    // compared here, unlike in collect_dir_index_entries.
    if (!read_mft_entry(record, ctx, reference_record(directory_reference), 0)) return false;
    parse_record_indexes(record, allocation_data, root_data, by_time, by_key, ctx, directory_reference, record_flags,
                         scan_slack);
    return !by_time.empty();
}

void set_current_item_from_indx(mft_entries_ctx& ctx, const _NTFS_INDX_ENTRY_EXX& entry,
                                const std::string& directory_path)
{
    log_record& r = ctx.log_rec;
    // Clears the shared item first, so that nothing of the previous entry shows through in fields
    // not set below.
    r.reset();
    r.path = directory_path + "/" + entry.name;
    r.inode = reference_record(entry.file_reference());
    r.sequence = reference_sequence(entry.file_reference());
    r.size = entry.allocated_size();
    r.mtime = entry.modification_time();
    r.btime = entry.creation_time();
    r.ctime = entry.mft_change_time();
    r.atime = entry.access_time();
    r.time_type = 1;
    r.mode = entry.file_attributes();
    r.is_dir = entry.is_directory;
    r.flag2 = 1;
    r.flag3 = 1;
    r.position = entry.offset;
    r.note = entry.allocated ? "" : "slack";
    if (!entry.comment.empty()) r.note += ", " + entry.comment;
    // Gives 0x1D for a live allocation entry, 0x2D for a live root entry, 0x5D and 0x6D for their
    // slack counterparts.
    r.kind = (entry.allocated ? 0x0D : 0x4D) + (entry.source_attribute == 0xA0 ? 0x10 : 0x20);
}

bool report_dir_index_entries(uint64_t caller_value, mft_entries_ctx& ctx, const std::string& directory_path,
                              uint64_t directory_reference, uint32_t record_flags, bool scan_slack)
{
    std::vector<uint8_t> allocation_data, root_data;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    if (!read_dir_index_attributes(allocation_data, root_data, by_time, by_key, ctx, directory_reference, record_flags,
                                   scan_slack))
        return false;
    // One counter serves the whole directory: the callback gets its address each time, and nothing
    // here changes it.
    uint64_t counter = 0;
    for (const auto& [stamp, entry] : by_time) {
        set_current_item_from_indx(ctx, entry, directory_path);
        // Overwritten for each entry and left at the last one's path. parse_dir_index names its
        // dump files from this member, so reading has to be finished before this loop.
        // directory_path must not refer to it, or each path would be built upon the one before.
        ctx.tree_root_path_utf8 = ctx.log_rec.path;
        if (ctx.event_callback)
            ctx.event_callback(ctx.event_callback_ctx, &ctx.tree_root_path_utf8, uintptr_t(caller_value),
                               reinterpret_cast<uintptr_t>(&counter), reinterpret_cast<uintptr_t>(&ctx.log_rec),
                               nullptr);
    }
    return true;
}

bool collect_dir_index_entries(std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX>& live_out,
                               std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX>& slack_out,
                               std::map<mft_inode_t, MFT_parents_w_name>& directories, uint32_t& record_flags,
                               mft_entries_ctx& ctx, uint64_t directory_record, uint16_t& sequence,
                               bool include_live, bool include_slack)
{
    if (!source_ready(ctx)) return false;
    const uint64_t record_number = reference_record(directory_record);
    MFT_metadata record;
    if (!read_mft_entry(record, ctx, record_number, 0)) return false;
    const uint16_t own_sequence = uint16_t(record.sequence_number);
    // A sequence of 0 accepts whatever occupies the record and receives its number. Any other
    // value must match, since a different number means the record has been reused; the call then
    // ends before any other output is touched.
    if (sequence == 0)
        sequence = own_sequence;
    else if (sequence != own_sequence)
        return false;
    record_flags = record.header_flags();

    const mft_inode_t key(sequence, record_number);
    // A directory already in the map keeps its first description and is not refreshed.
    if (directories.find(key) == directories.end()) {
        std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
        for (const auto& [parent, unused] : record.parents) parents.insert(parent.value);
        std::wstring name;
        // A lone name is taken even if it is a DOS one. Among several, the first that is not DOS
        // wins, so "Program Files" is preferred to "PROGRA~1"; if there is none, the name stays
        // empty.
        if (record.file_names.size() == 1) {
            name = record.file_names.begin()->second.name;
        } else {
            for (const auto& [unused, fn] : record.file_names)
                if (!fn.is_dos) {
                    name = fn.name;
                    break;
                }
        }
        directories.emplace(key, MFT_parents_w_name(record_number, sequence, parents, name, record_flags));
    }
    // With both selections off the call serves only to register the directory, and succeeds
    // without reading its index.
    if (!include_live && !include_slack) return true;

    std::vector<uint8_t> allocation_data, root_data;
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    parse_record_indexes(record, allocation_data, root_data, by_time, by_key, ctx, key.value, record_flags,
                         include_slack);
    // The directory and record_flags stay filled in although the result is false.
    if (by_time.empty()) return false;
    for (const auto& [stamp, entry] : by_time) {
        // Keyed by the file the entry points to, not by the directory. The multimaps keep several
        // entries for one file, such as its long and its short name.
        const mft_inode_t ref(entry.file_reference());
        if (entry.allocated == 1 && include_live)
            live_out.emplace(ref, entry);
        else if (include_slack)
            slack_out.emplace(ref, entry);
    }
    return true;
}
