// Stand-alone INDX files from arbitrary bytes, slack carving on, through
// every selection and report form. The first byte picks the selection, the
// form and the options; the rest is the file. Nothing is written for a
// file without entries.
#include <cstdint>
#include <sstream>
#include <vector>

#include "fuzz_check.h"
#include "walker/indx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t choice = data[0];
    mft_entries_ctx ctx;
    ctx.progress = 0;
    ctx.indx_slack_only = choice & 1;
    ctx.indx_live_only = (choice >> 1) & 1;
    ctx.indx_by_key = (choice >> 2) & 1;
    switch ((choice >> 3) & 3) {
        case 1: ctx.csv = 1; ctx.delimiter = ","; break;
        case 2: ctx.csvl2t = 1; ctx.delimiter = ","; break;
        case 3: ctx.bodyfile = 1; break;
        default: break;
    }
    ctx.hexdump = (choice >> 5) & 1;
    if (choice & 0x40) ctx.indx_file_path = "fuzz.indx";
    ctx.record_count = (choice & 0x80) ? 64 : 0;
    ctx.pair_datetime = (choice & 0x80) ? 1 : 0;
    ctx.tree_root_path_utf8 = (choice & 0x40) ? "C:\\dir\\" : "";
    std::vector<uint8_t> file(data + 1, data + size);
    std::ostringstream out;
    const bool parsed = parse_indx_file(out, choice & 0x10 ? 0 : 5, ctx, file.empty() ? nullptr : file.data(),
                                        uint32_t(file.size()), true);
    if (!parsed) check(out.str().empty());
    return 0;
}
