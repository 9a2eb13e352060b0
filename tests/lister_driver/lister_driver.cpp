// Test program of the directory lister:
//   lister_driver SOURCE OFFSET START DEPTH FORM [options]
// SOURCE an image or device, or VMware disk files joined by '|' (one file
// named *.vmdk is a VMware disk too); OFFSET the
// volume's byte offset; START the path to list ([path][:stream]); DEPTH the
// levels to list; FORM one of xml, csv, paths, compact. Options: the
// lister's own "-with_index_streams", "-show_object_id", "-show_fn_times",
// "-no_follow_links", "-no_listing", then the common options ("-filter",
// "-cmd_start_time", "-split_pathfile", "-dateformat" ...). The listing goes
// to standard output; status 0 when it succeeded, 1 otherwise, with the reason
// on standard error (the lister's own problem text, or what the arguments
// lack). A listing that could not read all it lists (a cut source, child
// records or index blocks and entries that do not read) is written for the
// rest, each kind of gap said, status 1. "-out" is refused: the listing goes
// to standard output. A "-diags" file, or a file behind standard output or
// standard error, that is one of the disk files read or lies on a volume they
// hold is refused (status 3 when neither standard stream nor the terminal
// can take the refusal).
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/console/closed_streams.h"
#include "frame/options/args.h"
#include "frame/options/leftover_args.h"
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

// OFFSET and DEPTH read whole: "1x" is no depth.
bool read_number(const char* what, const char* text, uint64_t& out) {
    if (parse_u64_whole(text, out)) return true;
    std::fprintf(stderr, "invalid number for %s: %s\n", what, text);
    return false;
}

// A "-filter_sig" value as the common parser reads it: hexadecimal bytes
// separated by blanks, then after ',' (or '|') an offset. The parser makes
// a byte 0 of what is no hexadecimal byte and drops an empty list, so a value
// it cannot read would filter on other bytes, or not at all.
bool signature_readable(const std::string& value) {
    const char separator = value.find(',') != std::string::npos ? ',' : '|';
    std::vector<std::string> items;
    split_string(value, separator, items, true, false, false);
    if (items.empty() || items.size() > 2) return false;
    uint64_t offset = 0;
    if (items.size() == 2 && !parse_u64_whole(items[1], offset)) return false;
    size_t bytes = 0;
    std::istringstream words(items[0]);
    for (std::string word; words >> word; ++bytes) {
        if (word.size() > 2 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    }
    return bytes > 0;
}

bool signatures_readable(const std::vector<std::string>& args) {
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (!same_option_name(args[i], "-filter_sig")) continue;
        if (!signature_readable(args[i + 1])) {
            std::fprintf(stderr, "invalid signature for -filter_sig: %s\n", args[i + 1].c_str());
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

static int run_driver(int argc, char** argv) {
    // Nothing goes to a standard stream that could be evidence before the
    // guard has judged it.
    hold_standard_streams(argc, argv);
    if (argc < 6) return usage();
    const std::string source = argv[1], form = argv[5];
    uint64_t offset = 0, depth = 0;
    if (!read_number("OFFSET", argv[2], offset) || !read_number("DEPTH", argv[4], depth)) return usage();
    if (depth > UINT32_MAX) {
        std::fprintf(stderr, "invalid number for DEPTH: %s\n", argv[4]);
        return usage();
    }

    std::vector<std::string> args{argv[0]};
    if (form == "xml")
        args.push_back("-xml");
    else if (form == "csv")
        args.push_back("-csv");
    else if (form != "paths" && form != "compact")
        return usage();
    args.insert(args.end(), argv + 6, argv + argc);

    // The listing goes to standard output: a results file asked for would
    // stay empty while the examiner takes it for the listing.
    for (const char* name : {"-out", "-outfile"}) {
        if (has_option(name, args, true)) {
            std::fprintf(stderr, "option not used by lister_driver: %s (the listing goes to standard output)\n", name);
            return 1;
        }
    }
    if (!signatures_readable(args)) return 1;
    const std::vector<std::string> given = args;

    ostrel_opts opts;
    opts.defer_debug_log = 1;
    opts.with_index_streams = take(args, "-with_index_streams") ? 1 : 0;
    opts.show_object_id = take(args, "-show_object_id") ? 1 : 0;
    opts.show_fn_times = take(args, "-show_fn_times") ? 1 : 0;
    opts.follow_links = take(args, "-no_follow_links") ? 0 : 1;
    opts.no_listing = take(args, "-no_listing") ? 1 : 0;
    if (!opts.parse_common_options(args)) return 1;
    if (!leftovers_usable(args, given, {}, leftover_policy::refuse_all)) return 1;
    opts.path_list_form = form == "paths" ? 1 : 0;
    const bool vmdk = source.size() > 5 && (source.compare(source.size() - 5, 5, ".vmdk") == 0 ||
                                             source.compare(source.size() - 5, 5, ".VMDK") == 0);
    // An empty SOURCE would leave the volume to the start path, which on
    // this platform names none.
    const auto no_source = [&source]() {
        std::fprintf(stderr, "prob using SOURCE \"%s\": it names no image, device or VMware disk, aborting...\n",
                     source.c_str());
        return 1;
    };
    if (source.empty()) return no_source();
    if (vmdk || source.find('|') != std::string::npos) {
        std::vector<std::string> files;
        split_string(source, '|', files, true, false, false);
        if (files.empty()) return no_source();
        uni::to_wide_list(opts.vmdk_files, files);
        opts.vmdk_offset = offset;
    } else {
        opts.image_path = uni::to_wide(source);
        opts.volume_offset = offset;
    }
    // No output may be one of the disk files read or lie on what they hold.
    run_inputs inputs;
    inputs.volumes = {uni::to_utf8(opts.image_path)};
    for (const auto& file : opts.vmdk_files) inputs.volumes.push_back(uni::to_utf8(file));
    // A source that cannot be opened leaves no log behind.
    forget_log_unless_readable(opts, inputs.volumes);
    if (!outputs_allowed(opts, inputs, false)) return refusal_status();
    opts.start_path = uni::to_wide(argv[3]);
    opts.depth = static_cast<uint32_t>(depth);
    opts.out = &std::cout;
    const bool ok = list_source_start_path(&opts);
    std::cout.flush();
    // A log cut short (a full disk) is said as a report is.
    const bool log_whole = opts.debug_log_written_whole();
    // What the volume held and the listing could not read: the rows written
    // are the rest, never the whole.
    const std::vector<std::string> gaps = listing_gap_lines(opts.gaps);
    for (const std::string& gap : gaps) std::fprintf(stderr, "prob reading volume: %s: %s\n", source.c_str(), gap.c_str());
    if (!ok) {
        if (opts.problem.empty()) std::fprintf(stderr, "prob listing: %s\n", argv[3]);
        else std::fprintf(stderr, "%s\n", opts.problem.c_str());
        return 1;
    }
    if (!std::cout) {
        std::fprintf(stderr, "prob writing the listing to standard output\n");
        return 1;
    }
    return gaps.empty() && log_whole ? 0 : 1;
}

int main(int argc, char** argv) { return run_program(run_driver, argc, argv, refused_unheard_status); }
