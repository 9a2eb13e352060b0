// Test program of the MFT entry walker: its arguments are the walker's
// command line. It parses them into a reader context and reports, one
// "name: value" line each, what the parse set, then the arguments no parser
// took. Status 0 when the options parsed, 1 otherwise (the parser has said
// why on standard error).
#include <cstdio>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/uni.h"

namespace {

void line(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }
void line(const char* name, const std::wstring& value) { line(name, uni::to_utf8(value)); }
void line(const char* name, uint64_t value) { line(name, std::to_string(value)); }

std::string joined(const std::vector<std::wstring>& items)
{
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "|") + uni::to_utf8(item);
    return out;
}

const char* form(const mft_entries_ctx& c)
{
    if (c.csv) return "csv";
    if (c.csvl2t) return "csvl2t";
    if (c.bodyfile) return "bodyfile";
    if (c.hash_list_output) return "hashfile";
    if (c.csv_per_path_output) return "csvperpath";
    if (c.filepath_only_output) return "filepath_only";
    return "default";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv, argv + argc);
    mft_entries_ctx context;
    const int rc = context.parse_options(args, "walker_driver", "");
    line("result", std::to_string(rc));
    if (rc != 0) return 1;

    line("form", form(context));
    line("mftfile", context.mft_file_path);
    line("image", context.image_path);
    line("volume image", context.volume_image_path);
    line("partition", context.partition_path);
    line("vmdk", joined(context.vmdk_files));
    line("indxfile", context.indx_file_path);
    line("volume offset", context.volume_offset);
    line("mft start", context.mft_start);
    line("mft range", context.mft_range);
    line("digests", std::string(context.want_md5 ? "md5 " : "") + (context.want_sha1 ? "sha1 " : "") +
                        (context.want_sha256 ? "sha256" : ""));
    line("copy dir", context.copy_dir);
    line("results", context.results_path_w);
    line("extensions", joined(context.filter_exts));
    line("name filters", std::to_string(context.name_filters.size()));
    line("filter start", context.filter_start_time);
    line("filter stop", context.filter_stop_time);
    line("deleted only", context.deleted_only);
    std::string rest;
    for (size_t i = 1; i < args.size(); ++i) rest += (i > 1 ? " " : "") + args[i];
    line("not taken", rest);
    return 0;
}
