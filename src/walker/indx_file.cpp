#include "walker/indx_file.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "frame/console/status_line.h"
#include "disk/file_reference.h"
#include "ntfs/index/index_entries.h"
#include "util/bytes/le_read.h"
#include "walker/indx_report.h"

namespace {

constexpr uint32_t k_block = 4096;

// The update-sequence fix-up of one block: sector k (1 to 8) gets its last
// two bytes back from entry k of the array. A block whose array would reach
// past the block is left as read.
void fix_up_block(uint8_t* block)
{
    const uint32_t array = le::u16(block + 4);
    const uint32_t count = le::u16(block + 6);
    if (count < 2) return;
    const uint32_t used = count < 9 ? count : 9;
    if (array + 2 * used > k_block) return;
    const uint32_t sectors = count - 1 < 8 ? count - 1 : 8;
    for (uint32_t k = 1; k <= sectors; ++k) std::memcpy(block + k * 512 - 2, block + array + 2 * k, 2);
}

}  // namespace

bool parse_indx_file(std::ostream& out, uint64_t directory_reference, mft_entries_ctx& ctx, uint8_t* data,
                     uint32_t size, bool scan_slack, uint32_t* blocks_read)
{
    if (blocks_read) *blocks_read = 0;
    if (!data || size < 16) return false;
    live_entries live;
    slack_entries slack;
    const uint32_t blocks = size / k_block;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint8_t* block = data + uint64_t(i) * k_block;
        if (std::memcmp(block, "INDX", 4) != 0) break;
        fix_up_block(block);
        if (directory_reference == 0 && !live.empty())
            directory_reference = reference_record(live.begin()->second.parent_reference());
        if (!parse_index_entries(live, slack, directory_reference, block + 24, int32_t(k_block - 24),
                                 uint64_t(i) * k_block + 24, scan_slack))
            break;
        if (blocks_read) *blocks_read = i + 1;
    }
    indx_entries_by_time by_time;
    indx_entries_by_key by_key;
    if (!parse_indx_records(by_time, by_key, live, slack, 0xA0, ctx.record_count)) return false;
    const std::vector<uint8_t> file(data, data + size);
    write_indx_entries(out, by_time, by_key, std::vector<uint8_t>(), file, ctx);
    return true;
}

std::vector<std::string> indx_file_gaps(const uint8_t* raw, const uint8_t* fixed, uint64_t size, uint32_t blocks_read)
{
    std::vector<std::string> gaps;
    if (!raw || !fixed) return gaps;
    constexpr uint32_t k_sectors = k_block / 512;
    struct kind {
        uint64_t blocks = 0;
        uint32_t first = 0;
        void count(uint32_t block) {
            if (blocks++ == 0) first = block;
        }
    } unfixed, torn, cut;
    const uint64_t whole = size / k_block;
    for (uint32_t i = 0; i < blocks_read && i < whole; ++i) {
        const uint8_t* read = raw + uint64_t(i) * k_block;
        const uint8_t* block = fixed + uint64_t(i) * k_block;
        // The header words the fix-up read; it never writes them.
        const uint32_t array = le::u16(read + 4);
        const uint32_t count = le::u16(read + 6);
        const uint32_t used = count < k_sectors + 1 ? count : k_sectors + 1;
        if (count < k_sectors + 1 || array + 2 * used > k_block) {
            unfixed.count(i);
        } else {
            // Each sector ends in the sequence number the array opens with;
            // one that does not was torn, or the array is not where the
            // header says, and the fix-up put other bytes in its place.
            for (uint32_t k = 1; k <= k_sectors; ++k)
                if (std::memcmp(read + k * 512 - 2, read + array, 2) != 0) {
                    torn.count(i);
                    break;
                }
        }
        // The strict walk of the children readers, which holds entries to the
        // limits the entry walk above reads them by and ends at the node's
        // end entry where the index length says: any other stop lost the
        // entries after it.
        index_children walked;
        indx_block_children(walked, block, k_block, false);
        if (walked.faults.nodes || walked.faults.entries) cut.count(i);
    }
    const auto say = [&gaps](const kind& k, const char* what) {
        if (k.blocks == 0) return;
        gaps.push_back(std::to_string(k.blocks) + (k.blocks == 1 ? " block" : " blocks") + " (the first: block " +
                       std::to_string(k.first) + ") " + what);
    };
    say(unfixed, "with an update sequence that does not cover their 8 sectors: those sectors were read without their "
                 "fix-up");
    say(torn, "whose sector ends do not hold their update sequence number: the fix-up may have put other bytes "
              "there");
    say(cut, "whose entries stop at one that fails its checks before the block's last entry: the entries after it "
             "were not read");
    const uint64_t tail = size % k_block;
    const uint8_t* rest = raw + whole * k_block;
    if (tail && std::any_of(rest, rest + tail, [](uint8_t b) { return b != 0; }))
        gaps.push_back("its last " + std::to_string(tail) + " bytes are a block cut short: not read");
    return gaps;
}

int write_indx_entries(std::ostream& out, const indx_entries_by_time& by_time, const indx_entries_by_key& by_key,
                       const std::vector<uint8_t>& root_data, const std::vector<uint8_t>& allocation_data,
                       mft_entries_ctx& ctx)
{
    clear_status_line_if_enabled(&ctx);
    int written = 0;
    auto write = [&](const _NTFS_INDX_ENTRY_EXX& e) {
        if (ctx.indx_slack_only) {
            if (e.allocated != 0) return;
        } else if (ctx.indx_live_only) {
            if (e.allocated != 1) return;
        }
        write_indx_entry(out, e, e.source_attribute == 0x90 ? root_data : allocation_data, ctx);
        ++written;
    };
    if (ctx.indx_by_key)
        for (const auto& [key, e] : by_key) write(e);
    else
        for (const auto& [stamp, e] : by_time) write(e);
    return written;
}
