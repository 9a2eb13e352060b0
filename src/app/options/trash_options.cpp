#include "app/options/trash_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "frame/dir/file_ops.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/options/args.h"
#include "frame/options/leftover_args.h"
#include "ntfs/volume/volume_problems.h"
#include "platform/mount_facts.h"
#include "platform/partition_source.h"
#include "platform/platform.h"
#include "time/qe_time.h"
#include "util/text/number_parse.h"
#include "util/text/qe_string.h"

trash_options::trash_options() : cmd_params(qe::time::now().filetime, true), _trash_inodes() {}

trash_options::~trash_options() = default;

std::string partition_root_of(const std::string& value) {
    if (value.empty()) return std::string();
    if (value.size() >= 2 && value[0] == '\\' && value[1] == '\\') {
        return value.back() == '\\' ? value : value + "\\";
    }
    if (value.size() >= 2 && value[1] == ':') return value.substr(0, 2) + "\\";
    return value.substr(0, 1) + ":\\";
}

namespace {

bool valid_cluster_size(uint64_t v) { return v != 0 && v % 512 == 0 && (v & (v - 1)) == 0 && v <= 0x80000000ull; }

// Problems of the options go to standard error before the usage.
__attribute__((format(printf, 1, 2))) void option_problem(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

// vok's own options; the common ones come with the common parser.
constexpr known_option vok_options[] = {
    {"-cluster_size", true}, {"-file", true},      {"-image", true},   {"-include_unalloc_clusters", false},
    {"-include_vss_clusters", false},              {"-mftfile", true}, {"-mftscan", false},
    {"-no_quil", false},     {"-offset", true},    {"-partition", true}, {"-rawscan", false},
};

// The recycle folders right below `root`, found as Windows finds them,
// without regard to case ("$RECYCLE.BIN" on a drive other than the
// system's): the "$Recycle.Bin" kind first, then "RECYCLER", each kind in
// name order. A drive used under XP and then a later Windows holds both.
// A root that cannot be listed (a drive text) is asked for the two names.
std::vector<std::string> recycle_folders_below(const std::string& root) {
    std::vector<std::string> found;
    std::vector<qeportdir::subdir_node> entries;
    if (qeportdir::list_directory(root, entries, 0, false, true)) {
        std::vector<std::pair<bool, std::string>> named;
        for (const qeportdir::subdir_node& e : entries) {
            std::string path = e.path;
            while (path.size() > root.size() && path.back() == '/') path.pop_back();
            const std::string_view name = std::string_view(path).substr(root.size());
            platform::file_facts facts;
            // A link of that name is not followed: below the folder named,
            // nothing is.
            if (!recycle_root_name(name) || !platform::stat_path(path, facts, false) ||
                facts.type() != platform::folder_type)
                continue;
            named.emplace_back(name.size() != 12, std::move(path));
        }
        std::sort(named.begin(), named.end());
        for (auto& n : named) found.push_back(std::move(n.second));
        return found;
    }
    for (const char* name : {"$Recycle.Bin", "RECYCLER"})
        if (file_exists(root + name)) found.push_back(root + name);
    return found;
}

// The name of a link right below `root` named as a recycle folder is, or
// "" when there is none.
std::string recycle_link_below(const std::string& root) {
    std::vector<qeportdir::subdir_node> entries;
    if (!qeportdir::list_directory(root, entries, 0, false, true)) return std::string();
    for (const qeportdir::subdir_node& e : entries)
        if (e.is_link && recycle_root_name(e.name)) return e.name;
    return std::string();
}

}  // namespace

bool trash_options::parse_options(std::vector<std::string>& args, const std::string& version) {
    if (args.empty()) return false;
    const std::vector<std::string> given = args;
    const bool no_ws_given = has_option("-no_whitespace", args, 1);
    if (!parse_common_options(args)) return false;
    // The common parser takes every form of the library; vok's report has no
    // body-file or XML form, and a run in one would write its banner and no
    // row, as if there were nothing to report.
    if (bodyfile || xml) {
        option_problem("option %s: vok writes no %s; its report is the table, -csv or -csvl2t\n",
                       bodyfile ? "-bodyfile" : "-xml", bodyfile ? "body file" : "XML");
        return false;
    }

    blank_before_time = 0;
    if (csv && !no_ws_given) {
        no_whitespace = 0;
        blank_before_time = 1;
    }
    tool_id = "TRASH";
    version_text = version;

    std::string value;
    if (take_option("-rawscan", args, false)) {
        rawscan = 1;
        if (get_option_value("-cluster_size", value, args)) {
            uint64_t size = 0;
            if (!parse_u64_whole(value, size) || !valid_cluster_size(size)) {
                option_problem("invalid size [%s]\n", value.c_str());
                return false;
            }
            m_cluster_bytes = static_cast<uint32_t>(size);
            m_cluster_bytes_set = 1;
        }
    }
    if (take_option("-mftscan", args, false)) mftscan = 1;
    if (take_option("-include_unalloc_clusters", args, false)) {
        mftscan = 1;
        m_use_index_lookup = 1;
        include_unalloc = 1;
    }
    if (take_option("-include_vss_clusters", args, false)) {
        mftscan = 1;
        m_use_index_lookup = 1;
        include_vss = 1;
    }

    const bool partition_given = get_option_value("-partition", value, args);
    // On this platform a partition is named by a mount point, a block device
    // or an image file; a drive text ("C:") keeps its Windows reading.
    const platform::partition_kind kind =
        partition_given ? platform::classify_partition_value(value) : platform::partition_kind::none;
    std::string folder_root;
    if (partition_given && kind == platform::partition_kind::mount_point) {
        folder_root = value.back() == '/' ? value : value + "/";
        partition_root = folder_root;
        partition_folder = folder_root;
        if (mftscan) {
            // The volume is read from the device or image mounted there.
            partition_root = platform::mounted_source(value);
            if (partition_root.empty() && !platform::proc_present()) {
                option_problem("prob opening partition: %s: the device or image mounted there cannot be found without "
                               "the mount table (no /proc)\n",
                               value.c_str());
                problem_of_system = 1;
                return false;
            }
            if (partition_root.empty()) {
                option_problem("prob opening partition: %s: no device or image is mounted there\n", value.c_str());
                return false;
            }
            m_use_index_lookup = 1;
        }
        partition_mode = 1;
    } else if (partition_given && kind == platform::partition_kind::volume_source) {
        // A device or image has no folders to walk: only its volume is read.
        if (!mftscan) {
            option_problem("prob opening partition: %s: a device or image is read with -mftscan\n", value.c_str());
            return false;
        }
        partition_root = value;
        m_use_index_lookup = 1;
        partition_mode = 1;
    } else if (partition_given && value.size() > 1 && value[1] != ':' && value.rfind("\\\\", 0) != 0) {
        // A name longer than a drive letter is a path of this host: said as
        // given, with why it cannot be read, never as a drive ("n:\\").
        platform::file_facts facts;
        const bool there = platform::stat_path(value, facts, true);
        option_problem("prob opening partition: %s: %s\n", value.c_str(),
                       there ? "no folder, block device or image file" : std::strerror(errno));
        return false;
    } else if (partition_given) {
        partition_root = partition_root_of(value);
        if (partition_root.empty()) {
            option_problem("prob opening partition: no drive, folder, device or image named\n");
            return false;
        }
        if (mftscan) m_use_index_lookup = 1;
        partition_mode = 1;
    } else if (get_option_value("-image", value, args)) {
        if (const std::string missing = image_missing_line(value); !missing.empty()) {
            option_problem("%s", missing.c_str());
            return false;
        }
        image_path = value;
        std::string offset;
        if (get_option_value("-offset", offset, args) && !parse_u64_whole(offset, image_offset)) {
            option_problem("invalid number for -offset: %s\n", offset.c_str());
            return false;
        }
        m_use_index_lookup = 1;
        image_mode = 1;
    }

    if (partition_mode) {
        // The recycle folder below the drive root or mount point. A volume
        // read through its $MFT finds its recycle folders itself, and says
        // when there are none (the carving passes then still run): only the
        // walk of host folders needs one here.
        const std::string& root = kind == platform::partition_kind::mount_point ? folder_root : partition_root;
        std::string why;
        if (kind == platform::partition_kind::mount_point &&
            (mftscan || platform::mount_reading_effect(root, why) != platform::reading_effect::none)) {
            // Read through the device or image: its recycle folders are
            // found there, never by listing the mount (which could set
            // their access times, the root's too).
            recycle_dir = partition_root;
        } else if (kind != platform::partition_kind::volume_source &&
                   !(recycle_dirs = recycle_folders_below(root)).empty()) {
            recycle_dir = recycle_dirs.front();
        } else if (mftscan) {
            recycle_dir = partition_root;
        } else {
            const std::string link = recycle_link_below(root);
            if (!link.empty())
                option_problem("prob opening partition: %s: no $Recycle.Bin or RECYCLER folder there (%s is a "
                               "symbolic link, not followed)\n",
                               root.c_str(), link.c_str());
            // Only a folder whose entries were read can be said to hold no
            // bin: one this user cannot list may hold one.
            else if (std::vector<qeportdir::subdir_node> entries;
                     qeportdir::list_directory(root, entries, 0, false, true))
                bin_missing_root = root;
            else
                option_problem("prob opening partition: %s: no $Recycle.Bin or RECYCLER folder there\n", root.c_str());
            if (bin_missing_root.empty()) return false;
        }
    }
    if (get_option_value("-mftfile", value, args)) {
        m_source_path = value;
        m_use_index_lookup = 0;
        mftscan = 1;
    }
    if (take_option("-no_quil", args, false)) m_use_index_lookup = 0;
    // What is left: an option that only a mode takes ("-file"), or one that
    // another option makes moot ("-image" beside "-partition"), stays.
    return leftovers_usable(args, given, vok_options, leftover_policy::keep_known);
}
