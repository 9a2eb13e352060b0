#include "app/flow/main_flow.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/collect/trash_inodes.h"
#include "app/flow/results_guard.h"
#include "app/options/trash_options.h"
#include "frame/console/run_context.h"
#include "frame/console/status_line.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/dir/stdin_stream_ex.h"
#include "frame/io/fileio.h"
#include "frame/options/args.h"
#include "frame/options/file_filter.h"
#include "platform/heap_pages.h"
#include "util/text/qe_string.h"

const std::string g_program_name = "vok";
const char* const vok_version_text = "ver: 0.37";

namespace {

constexpr int walk_depth_limit = 20;

const char* const usage_lines[] = {
    "   vok -file <file> \n",
    "   vok -image <dd image> [-offset <vol offset>] [options] = ***\n",
    "\n",
    " Basic Options\n",
    "  -csv                         = comma separated value output\n",
    "  -csvl2t                      = log2timeline output\n",
    "\n",
    " Additional Options\n",
    "  -dateformat mm/dd/yyyy       = \"yyyy-mm-dd\" is the default\n",
    "  -timeformat hh:mm:ss         = \"hh:mm:ss.xxx\" is the default\n",
    "  -no_whitespace               = remove whitespace between csv delimiter\n",
    "  -csv_separator \"|\"           = change csv delimiter to a pipe char\n",
    "  -pipe                        = pipe specially named files to process\n",
    "  -filter <*partial*|*.ext>    = filters stdin data from -pipe option\n",
    "\n",
    " Experimental Options \n",
    "  -mftscan                     = scan $MFT entries [default option for images]\n",
    "  -rawscan [-cluster_size <#>] = scan each cluster [slow]; use with -image\n",
    "  -include_vss_clusters        = scan VSS clusters [use w/ -mftscan]\n",
    "  -include_unalloc_clusters    = scan unalloc clusters [use w/ -mftscan]\n",
    "\n",
};

bool wants_usage(const std::vector<std::string>& args) {
    for (const char* name : {"-h", "-help", "/?", "--help"}) {
        if (has_option(name, args, true)) return true;
    }
    return false;
}

// The volume roads read NTFS structures, which this build does not have yet:
// say so rather than report an empty volume.
void volume_road_missing(const std::string& source) {
    print_error("prob reading volume: %s: volume modes are not available in this build\n", source.c_str());
}

// False when the directory enumeration could not be set up.
bool run_file_list(trash_options& opts) {
    _trash_inodes* collection = &opts;
    opts.m_use_index_lookup = 0;
    opts.m_source_label = "files from stdin";
    qeportdir::stdin_stream_ex reader(&opts);
    if (opts.pipe) {
        reader.clear();
    } else {
        // The lister takes a folder text without '/' for a Windows path and
        // lists it with '\': a folder named relative to the current one
        // ("dir-sample1") would list nothing on this platform.
        std::string dir = opts.enum_dir;
        if (!dir.empty() && dir.find('/') == std::string::npos) dir += '/';
        if (!reader.init_to_enumdir(dir, opts.num_subdirs, opts.filters)) return false;
    }
    // The whole list first, so that the entries are made in one block of
    // the right size rather than moved at every growth of the vector.
    std::vector<std::string> items;
    std::string item;
    while (reader.read(item, true)) {
        if (!item.empty()) items.push_back(std::move(item));
    }
    opts.m_entries.reserve(opts.m_entries.size() + items.size());
    platform::advise_heap_growth();
    host_file_batch batch(*collection);
    for (std::string& path : items) {
        file_stats facts;
        if (file_passes_filters(&opts, nullptr, path, opts.filters, &facts, false)) {
            batch.add(path, &opts);
            opts.m_source_path = std::move(path);
        } else {
            opts.debug_trace("skipping pipe: %s", path.c_str());
        }
    }
    batch.load();
    opts.build_r_indexes();
    return true;
}

// A run keeps hundreds of thousands of records in small blocks; the process
// ends right after the run, and giving them back one by one would cost about
// as much as writing the report. They stay reachable until exit (so no leak
// is reported); a further run in the same process frees the one before.
trash_options* g_finished_run = nullptr;

void keep_until_exit(std::unique_ptr<trash_options> run) {
    delete g_finished_run;
    g_finished_run = run.release();
}

// The results path against every source and folder this run reads.
bool results_path_is_input(const trash_options& o, const std::vector<std::string>& args) {
    std::vector<std::string> sources{o.image_path, o.m_source_path};
    std::string file_value;
    if (has_option("-file", args, true) && peek_option_value("-file", file_value, args, true))
        sources.push_back(file_value);
    if (o.partition_mode) sources.push_back(o.partition_root);
    std::vector<std::string> folders{o.recycle_dir};
    if (o.enum_dir_given) folders.push_back(o.enum_dir);
    return results_file_is_input(o.results_path, sources, folders);
}

}  // namespace

void print_usage() {
    std::string text(77, '-');
    text += "\n\n" + g_program_name + "\n\n" + "Usage\n" + "\n";
    for (const char* line : usage_lines) text += line;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void signal_callback(const std::string&) {}

bool is_running_as_root() { return getuid() == 0 || geteuid() == 0; }

int vok_main(int argc, char** argv) {
    std::ios_base::sync_with_stdio(false);
    platform::prefer_large_heap_pages();
    std::vector<std::string> args;
    args_to_vector(args, argc, argv);

    cmdline_ctx ctx;
    std::string banner;
    {
        std::string command_line;
        join_args(command_line, args, '"');
        banner = g_program_name + " " + vok_version_text + " " + command_line + "\n";
    }
    if (wants_usage(args)) {
        print_usage();
        return 0;
    }

    std::string file_value;
    auto opts = std::make_unique<trash_options>();
    if (args.size() <= 1 || !opts->parse_options(args, vok_version_text)) {
        std::cout << banner;
        std::cout.flush();
        print_usage();
        return 0;
    }
    ctx.configure(*opts, signal_callback);

    uni::fileio results;
    std::ostream* sink = &std::cout;
    if (!opts->results_path.empty()) {
        // Opening the results file truncates it: never over the evidence.
        if (results_path_is_input(*opts, args)) {
            print_error("prob writing results file: %s is an input of this run\n", opts->results_path.c_str());
            return 1;
        }
        results.open(opts->results_path, true, false, true);
        if (!results.is_open()) {
            print_error("prob opening results file: %s for writing\n", opts->results_path.c_str());
            return 0;
        }
        sink = results.get_ostream();
        opts->m_results_stream = sink;
    }
    *sink << banner;

    trash_options& o = *opts;
    _trash_inodes* collection = &o;
    if (o.mftscan && !o.m_source_path.empty()) {
        o.m_use_index_lookup = 0;
        volume_road_missing(o.m_source_path);
    } else if (o.rawscan && !o.image_path.empty()) {
        o.m_source_label = "rawscan";
        volume_road_missing(o.image_path);
    } else if (!o.recycle_dir.empty()) {
        if (!o.mftscan) {
            o.m_use_index_lookup = 0;
            o.m_source_label = "enum recycle dir";
            // With a trailing separator the walk lists a relative "C:\$Recycle.Bin"
            // as a folder of this host rather than as a drive path.
            std::string root = o.recycle_dir;
            if (root.back() != '/' && root.back() != '\\') root += '/';
            qeportdir::walk_tree(root, &o.filters, trash_file_callback, collection, &o, walk_depth_limit);
            o.build_r_indexes();
            o.process_and_report(*sink, o.image_offset, o);
        } else {
            volume_road_missing(o.partition_root);
        }
    } else if (!o.image_path.empty()) {
        volume_road_missing(o.image_path);
    } else if (has_option("-file", args, true)) {
        get_option_value("-file", file_value, args);
        o.run_mode_bits |= 1;
        o.m_use_index_lookup = 0;
        o.m_source_path = file_value;
        trash_file_callback(file_value, false, collection, &o);
        o.build_r_indexes();
        o.process_and_report(*sink, o.image_offset, o);
    } else if (o.pipe || o.enum_dir_given) {
        if (run_file_list(o)) o.process_and_report(*sink, o.image_offset, o);
    }

    // A report cut short by a failed write (disk full), to a results file or
    // to a redirected standard output, must not pass for a complete one: the
    // examiner sees the problem line and a non-zero status.
    bool results_complete = true;
    if (results.is_open()) {
        results_complete = uni::finish_results_file(results);
    } else {
        std::cout.flush();
        if (!std::cout) {
            print_error("prob writing results to standard output\n");
            results_complete = false;
        }
    }
    keep_until_exit(std::move(opts));
    return results_complete ? 0 : 1;
}
