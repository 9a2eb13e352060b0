// Test program of the directory lister:
//   lister_driver SOURCE OFFSET START DEPTH FORM [options]
// SOURCE an image or device, or VMware disk files joined by '|' (one file
// named *.vmdk is a VMware disk too); OFFSET the
// volume's byte offset; START the path to list ([path][:stream]); DEPTH the
// levels to list; FORM one of xml, csv, paths, compact. Options: the
// lister's own "-with_index_streams", "-show_object_id", "-show_fn_times",
// "-no_follow_links", "-no_listing", then the common options ("-filter",
// "-cmd_start_time", "-split_pathfile", "-dateformat" ...). The listing goes
// to standard output; status 0 when it succeeded, 1 otherwise. A "-diags"
// file that is one of the disk files read is refused.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "frame/options/output_guard.h"
#include "lister/listing_run.h"
#include "util/text/number_parse.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: lister_driver SOURCE OFFSET START DEPTH xml|csv|paths|compact [options]\n");
    return 1;
}

bool take(std::vector<std::string>& args, const char* name) {
    for (auto it = args.begin() + 1; it != args.end(); ++it)
        if (*it == name) {
            args.erase(it);
            return true;
        }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return usage();
    const std::string source = argv[1], form = argv[5];
    uint64_t offset = 0, depth = 0;
    if (!parse_u64_text(argv[2], offset) || !parse_u64_text(argv[4], depth) || depth > UINT32_MAX) return usage();

    std::vector<std::string> args{argv[0]};
    if (form == "xml")
        args.push_back("-xml");
    else if (form == "csv")
        args.push_back("-csv");
    else if (form != "paths" && form != "compact")
        return usage();
    args.insert(args.end(), argv + 6, argv + argc);

    ostrel_opts opts;
    opts.defer_debug_log = 1;
    opts.with_index_streams = take(args, "-with_index_streams") ? 1 : 0;
    opts.show_object_id = take(args, "-show_object_id") ? 1 : 0;
    opts.show_fn_times = take(args, "-show_fn_times") ? 1 : 0;
    opts.follow_links = take(args, "-no_follow_links") ? 0 : 1;
    opts.no_listing = take(args, "-no_listing") ? 1 : 0;
    if (!opts.parse_common_options(args)) return 1;
    if (args.size() > 1) {
        std::fprintf(stderr, "unknown option: %s\n", args[1].c_str());
        return 1;
    }
    opts.path_list_form = form == "paths" ? 1 : 0;
    const bool vmdk = source.size() > 5 && (source.compare(source.size() - 5, 5, ".vmdk") == 0 ||
                                             source.compare(source.size() - 5, 5, ".VMDK") == 0);
    if (vmdk || source.find('|') != std::string::npos) {
        std::vector<std::string> files;
        split_string(source, '|', files, true, false, false);
        uni::to_wide_list(opts.vmdk_files, files);
        opts.vmdk_offset = offset;
    } else {
        opts.image_path = uni::to_wide(source);
        opts.volume_offset = offset;
    }
    // The diagnostics file must be none of the disk files read.
    run_inputs inputs;
    inputs.files = opts.image_path.empty() ? std::vector<std::string>() : std::vector<std::string>{source};
    for (const auto& file : opts.vmdk_files) inputs.files.push_back(uni::to_utf8(file));
    inputs.file_systems = inputs.files;
    if (!outputs_allowed(opts, inputs, false)) return 1;
    opts.start_path = uni::to_wide(argv[3]);
    opts.depth = static_cast<uint32_t>(depth);
    opts.out = &std::cout;
    const bool ok = list_source_start_path(&opts);
    std::cout.flush();
    return ok ? 0 : 1;
}
