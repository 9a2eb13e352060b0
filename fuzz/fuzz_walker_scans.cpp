// The walker's in-place and range record scans and its path lookup over an
// extracted $MFT made of the input; the input's last byte picks the output
// form and the record range.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/uni.h"
#include "walker/record_lookup.h"
#include "walker/scan_loops.h"

namespace {

// Picks at most one output form; remainder 6 leaves the context as it was. For example, 0x85 is
// 133, a multiple of 7, and gives path-only output.
void choose_form(mft_entries_ctx& context, uint8_t pick)
{
    switch (pick % 7) {
    case 0: context.filepath_only_output = 1; break;
    case 1: context.csv_per_path_output = 1; break;
    case 2: context.bodyfile = 1; break;
    case 3: context.csvl2t = 1; break;
    case 4: context.csv = 1; break;
    case 5: context.hash_list_output = context.want_md5 = 1; break;
    default: break;
    }
}

}  // namespace

// Runs both scans and then the path lookup over one file. Each gets a new context, so no state
// carries over from the one before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_walker_scans_" + std::to_string(::getpid()) + ".mft";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    const uint8_t pick = size ? data[size - 1] : 0;

    for (const auto scan : {scan_entries_inline, scan_inode_range}) {
        mft_entries_ctx context;
        context.progress = 0;
        context.mft_file_path = uni::to_wide(path);
        choose_form(context, pick);
        if (pick & 0x80) {
            // Bits 3 to 5 give the first record and bit 6 the length, either 2 or the largest
            // 64-bit value. 0xD8 starts at record 3 with the largest length, where start plus
            // length would wrap.
            context.mft_start = (pick >> 3) & 7;
            context.mft_range = pick & 0x40 ? ~0ull : 2;
        }
        std::ostringstream out;
        scan(out, context);
    }
    {
        mft_entries_ctx context;
        context.progress = 0;
        // The lookup gets a context with just the path set; open_source is not called here first.
        context.mft_file_path = uni::to_wide(path);
        uint64_t record = 0;
        uint16_t sequence = 0;
        for (const wchar_t* p : {L"\\a\\b", L"C:/A/x", L".", L"C:", L"a", L"/a/b/c/d"})
            resolve_path_to_record(&record, &sequence, p, context, false);
        // One more lookup with the last argument true, on the context the earlier ones have used.
        resolve_path_to_record(&record, &sequence, L"\\a", context, true);
    }
    std::remove(path.c_str());
    return 0;
}
