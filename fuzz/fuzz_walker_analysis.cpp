// The walker's per-record analysis over an extracted $MFT made of the input
// (after one option byte): every record decoded with the filters the option
// byte picks, its parents' paths resolved, its data streams hashed; parent
// references taken from the input resolved; and the input's first bytes
// analysed as a record of any length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/uni.h"
#include "walker/entry_analysis.h"
#include "walker/entry_dispatch.h"
#include "walker/walker_paths.h"

namespace {

constexpr uint64_t k_time = 132223104000000000ull;  // 2020-01-01 UTC

void set_options(mft_entries_ctx& context, uint8_t bits)
{
    context.progress = 0;
    context.filter_deleted = bits & 0x01;
    context.deleted_only = (bits >> 1) & 1;
    if (bits & 0x04) {
        context.filter_start_time = k_time;
        context.filter_stop_time = k_time + 36000000000ull;
    }
    if (bits & 0x08) context.name_filters.emplace(L"long name.txt", filter_metadata());
    if (bits & 0x10) {
        filter_metadata whole;
        whole.whole_entry = 1;
        context.inode_filters.emplace(1, whole);
    }
    if (bits & 0x20) {
        context.include_header = 1;
        context.header_bytes = 32;
    }
    context.want_md5 = context.want_sha1 = context.want_sha256 = (bits >> 6) & 1;
    if (bits & 0x80) context.future_limit = k_time;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t bits = data[0];
    ++data;
    --size;
    static const std::string path = "/tmp/fuzz_walker_analysis_" + std::to_string(::getpid()) + ".mft";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    {
        mft_entries_ctx context;
        set_options(context, bits);
        context.mft_file_path = uni::to_wide(path);
        if (context.open_source()) {
            const uint64_t count = context.record_count < 64 ? context.record_count : 64;
            std::vector<uint8_t> record;
            for (uint64_t n = 0; n < count; ++n) {
                bool baad = false;
                if (!read_mft_record(record, &baad, context, n) || baad) continue;
                MFT_metadata entry;
                if (!analyze_mft_entry(entry, record.data(), int(record.size()), n, context)) continue;
                const _NTFS_STANDARD_INFO_EX* si =
                    entry.standard_info.empty() ? nullptr : &entry.standard_info.begin()->second;
                for (const auto& [key, attribute] : entry.attributes) hash_entry_data(entry, context, si, &attribute);
            }
            // References as the input spells them, sequences included.
            for (size_t at = 0; at + 8 <= size && at < 256; at += 8) {
                uint64_t reference = 0;
                std::memcpy(&reference, data + at, 8);
                std::wstring resolved;
                uint16_t sequence = 0;
                uint32_t flags = 0;
                resolve_inode_path(resolved, sequence, flags, reference, context, context.parent_cache);
            }
        }
        // The input itself as a record, as short as it comes.
        MFT_metadata entry;
        analyze_mft_entry(entry, data, int(size < 4096 ? size : 4096), 0, context);
    }
    std::remove(path.c_str());
    return 0;
}
