#include "walker/walker_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "disk/ntfs_volume_select.h"
#include "disk/vmware_disk.h"
#include "frame/dir/file_ops.h"
#include "frame/dir/file_readers.h"
#include "frame/dir/option_utils.h"
#include "frame/io/fileio.h"
#include "frame/options/args.h"
#include "frame/options/leftover_args.h"
#include "frame/options/output_guard.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "platform/platform.h"
#include "time/qe_time.h"
#include "time/time_convert.h"
#include "time/time_parse.h"
#include "util/cell/text_lines.h"
#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/paths.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"
#include "walker/signature_lists.h"

namespace {

constexpr uint64_t k_one_hour = 36000000000ull;  // 100-nanosecond units

// Paths and names from the command line are shown as UTF-8: a wide %S would
// fail on any non-ASCII character in the C locale.
void say(const char* format, const std::wstring& text)
{
    std::fprintf(stderr, format, uni::to_utf8(text).c_str());
}

void to_utf8_vector(std::vector<std::string>& out, const std::vector<std::wstring>& wide)
{
    out.clear();
    out.reserve(wide.size());
    for (const auto& w : wide) out.push_back(uni::to_utf8(w));
}

void to_wide_vector(std::vector<std::wstring>& out, const std::vector<std::string>& narrow)
{
    out.clear();
    out.reserve(narrow.size());
    for (const auto& n : narrow) out.push_back(uni::to_wide(n));
}

// A list value: lowercased, cut at the first of '|', ',' or ';' found in it,
// items trimmed, empty items dropped.
std::vector<std::wstring> list_items(std::wstring value)
{
    std::vector<std::wstring> items;
    to_lower_wide(value);
    split_first_of_wide(items, value, true, false, "|,;");
    std::vector<std::wstring> kept;
    for (auto& item : items)
        if (!item.empty()) kept.push_back(std::move(item));
    return kept;
}

// The whole value as one number: hexadecimal after "0x" or 'x', octal after
// an 'o', else decimal. A value that does not read whole ("12abc", "abc") is
// refused by name: a scan of other records than those asked for would pass
// for the answer.
bool number_value(const char* option, const std::wstring& text, uint64_t& out)
{
    const std::string narrow = uni::to_utf8(text);
    if (parse_u64_whole(narrow, out)) return true;
    std::fprintf(stderr, "invalid number for %s: %s\n", option, narrow.c_str());
    return false;
}

// The script's words, line by line, after the arguments. Lines that begin
// with "//" are comments; a later "//" is an ordinary word. A script that
// cannot be read is refused by name: the filters, forms and sources it holds
// would be missing from the run. An empty one adds nothing.
bool append_script_words(std::vector<std::wstring>& args, const std::wstring& path)
{
    const auto refuse = [&path](const char* why) {
        std::fprintf(stderr, "prob reading script file: %s: %s\n", uni::to_utf8(path).c_str(), why);
        return false;
    };
    platform::file_facts facts;
    if (path.empty() || !platform::stat_path(uni::to_utf8(path), facts)) return refuse("no such file");
    if (facts.type() == platform::folder_type) return refuse("it is a folder");
    // A pipe or device gives no size to read by.
    if (facts.type() != platform::regular_file_type) return refuse("it is no regular file");
    uni::fileio file(path, false, true);
    if (!file.is_open()) return refuse("it cannot be opened");
    std::vector<uint8_t> bytes;
    const uint64_t size = std::min<uint64_t>(file.size(), k_walker_script_cap);
    if (size == 0) return true;
    if (!file.read_at(bytes, int64_t(size), 0) || bytes.size() != size) return refuse("its bytes cannot be read");
    std::vector<std::string> lines;
    if (!split_buffer_lines(bytes.data(), static_cast<int32_t>(bytes.size()), lines)) {
        // One line without a line end is a script all the same.
        if (std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b == '\n' || b == '\r'; }) != bytes.end())
            return refuse("its lines end in more than one way");
        std::string line(bytes.begin(), bytes.end());
        trim(line);
        lines.push_back(line);
    }
    for (const auto& line : lines) {
        if (line.empty() || line.rfind("//", 0) == 0) continue;
        std::vector<std::string> words;
        split_words(line, words);
        for (const auto& w : words) args.push_back(uni::to_wide(w));
    }
    return true;
}

// A date with an optional time after its first blank; false when it does
// not parse.
bool window_time(const std::wstring& value, const wchar_t* default_time, uint64_t& out)
{
    const size_t blank = value.find(L' ');
    const std::wstring date = value.substr(0, blank);
    const std::wstring time = blank == std::wstring::npos ? std::wstring(default_time ? default_time : L"")
                                                          : value.substr(blank + 1);
    SYSTEMTIME st{};
    if (!parse_date_time_text_w(date.c_str(), time.empty() ? nullptr : time.c_str(), &st)) return false;
    // The reader carries "2/30/2020" into March and "25:61:61" into the next
    // day: a window other than the one typed.
    if (!systemtime_is_calendar_time(st)) return false;
    uint64_t ft = 0;
    systemtime_to_filetime(&ft, &st);
    out = ft;
    return true;
}

void clear_row_forms(mft_entries_ctx& c)
{
    c.hash_list_output = c.filepath_only_output = c.csv_per_path_output = c.default_output = 0;
}

void clear_timeline_forms(mft_entries_ctx& c)
{
    c.csvl2t = 0;
    c.bodyfile = 0;
}

// "-action_copy_files": the per-path form, the folder, the streams chosen.
int take_copy_action(mft_entries_ctx& c, std::vector<std::wstring>& args, const std::wstring& directory)
{
    if (c.csv || c.csvl2t || c.bodyfile) {
        c.csv = 0;
        clear_timeline_forms(c);
        c.csv_per_path_output = 1;
        c.delimiter_w = L",";
        c.scrub_char = ',';
        c.scrub_replacement = ' ';
    } else if (!c.csv_per_path_output) {
        c.csv_per_path_output = 1;
        c.delimiter_w = L",";
        c.scrub_char = ',';
        c.scrub_replacement = ' ';
    }
    // Only probed: the folder is made when the first copy is written,
    // once the front end's guard has passed it. One that could not be made
    // or written is said now, as "-out" and "-diags" are.
    c.copy_dir = directory;
    trim_wide(c.copy_dir);
    if (c.copy_dir.empty() || !folder_probe_problem(uni::to_utf8(c.copy_dir)).empty()) {
        say("prob creating results directory, %s\n", c.copy_dir);
        return -1;
    }
    c.copy_files = 1;
    c.copy_data = 1;
    if (take_option_wide("-all", args))
        c.copy_all_streams = 1;
    else if (take_option_wide("-named_data", args))
        c.copy_named_streams = 1;
    else {
        take_option_wide("-normal_data", args);
        c.copy_unnamed_stream = 1;
    }
    return 0;
}

// A time that does not read is refused: the run would otherwise go on with
// no window, or another one, than the one asked for.
bool take_time_window(mft_entries_ctx& c, std::vector<std::wstring>& args)
{
    const auto refuse = [](const char* option, const std::wstring& value) {
        std::fprintf(stderr, "invalid date and time for %s: %s (m/d/yyyy [h:mm:ss])\n", option,
                     uni::to_utf8(value).c_str());
        return false;
    };
    std::wstring value;
    if (get_option_value_wide("-filter_start_time", value, args)) {
        if (!window_time(value, nullptr, c.filter_start_time)) return refuse("-filter_start_time", value);
        if (c.filter_start_time == 0) std::fputs("Error: invalid filter start time, defaulting to 0\n", stderr);
        c.filter_stop_time = ~0ull;
    }
    if (get_option_value_wide("-filter_stop_time", value, args) &&
        !window_time(value, L"23:59:59", c.filter_stop_time))
        return refuse("-filter_stop_time", value);
    // A window that closes before it opens holds no time: every entry would
    // be filtered out and the run pass for one that found nothing.
    if (c.filter_stop_time < c.filter_start_time) {
        say("invalid time window: -filter_stop_time %s lies before -filter_start_time\n", value);
        return false;
    }
    return true;
}

// The volume of an image, drive or mounted disk; the locator's own text goes
// to standard error when it finds none.
bool locate_volume(mft_entries_ctx& c, std::vector<std::wstring>& args, const std::wstring& path, int kind)
{
    std::ostringstream messages;
    uint8_t found = 0;
    uint64_t offset = c.volume_offset;
    // A volume that runs past the end of its image is read as far as the
    // image goes, and the scan says so (as vok does): what the cut-off part
    // held is missing, while every record inside the image is evidence.
    // "-ignore_image_size" asked for that; it is taken with any offset.
    take_option_wide("-ignore_image_size", args);
    constexpr bool short_image = true;
    bool ok = false;
    if (kind == 0)
        ok = select_ntfs_volume_in_image(messages, path, offset, found, short_image);
    else if (kind == 1)
        ok = select_ntfs_volume_in_image_kind2(messages, path, offset, found, short_image);
    else
        ok = select_ntfs_volume_on_drive(messages, static_cast<uint32_t>(c.drive_number), offset, found, short_image);
    if (!ok) {
        // An image with no partition table to list: the item and the
        // system's reason, in the words vok has for it.
        if (kind == 0 && !image_holds_partitions(path))
            std::fputs(image_open_line(uni::to_utf8(path), c.volume_offset).c_str(), stderr);
        else
            std::fprintf(stderr, "%s\n", messages.str().c_str());
        return false;
    }
    c.volume_offset = offset;
    return true;
}

bool check_chain(std::vector<std::wstring>& paths, std::ostringstream& messages, std::vector<std::wstring>& suggested)
{
    return vmdk_check_chain(paths, messages, suggested);
}

bool locate_in_chain(std::ostringstream& messages, std::vector<std::wstring>& paths, uint64_t& offset, bool& handled,
                     bool ignore_image_size)
{
    handled = false;
    uint8_t found = 0;
    return select_ntfs_volume_in_vmdk(messages, paths, offset, found, ignore_image_size);
}

// The image is the file the system finds by the name as given, as vok and
// the lister open theirs: quotes and blanks are part of a name, ".." is the
// parent of what the system reached, links included, and the working folder
// may be of any depth. Only a name that names nothing is taken for one
// pasted with its quotes, and read without them.
std::wstring image_name(const std::wstring& given)
{
    const std::string as_given = uni::to_utf8(given);
    platform::file_facts facts;
    if (as_given.empty() || platform::stat_path(as_given, facts)) return given;
    return uni::to_wide(uni::unquote_path(as_given));
}

int take_source(mft_entries_ctx& c, std::vector<std::wstring>& args)
{
    std::wstring value;
    if (get_option_value_wide("-image", value, args)) {
        const std::wstring image = image_name(value);
        if (image.empty()) {
            say("prob reading: %s, aborting\n,", value);
            return -1;
        }
        c.image_path = image;
        const bool search = c.volume_offset == 0;
        if (!locate_volume(c, args, image, 0)) return -1;
        if (search && c.volume_offset == 0) {
            c.volume_image_path = c.image_path;
            c.image_path.clear();
        }
        return 0;
    }
    if (get_option_value_wide("-mounted_vmdk", value, args)) {
        c.mounted_vmdk_path = value;
        return locate_volume(c, args, value, 1) ? 0 : -1;
    }
    if (get_option_value_wide("-drivenum", value, args)) {
        uint64_t drive = 0;
        if (!number_value("-drivenum", value, drive)) return -1;
        if (drive > INT32_MAX) {
            say("invalid number for -drivenum: %s\n", value);
            return -1;
        }
        c.drive_number = static_cast<int32_t>(drive);
        return locate_volume(c, args, value, 2) ? 0 : -1;
    }
    if (has_option_wide("-vmdk", args, true) || !c.vmdk_files.empty()) {
        std::vector<std::string> narrow;
        to_utf8_vector(narrow, args);
        if (parse_vmdk_option(c, narrow, check_chain, locate_in_chain, true, "-vmdk")) c.volume_offset = c.vmdk_offset;
        to_wide_vector(args, narrow);
        return 0;
    }
    if (get_option_value_wide("-indxfile", value, args)) {
        c.indx_file_path = uni::to_utf8(value);
        return 0;
    }
    if (c.partition_path.empty() && c.mft_file_path.empty()) {
        std::fputs("error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, -vmdk]\n",
                   stderr);
        return -3;
    }
    return 0;
}

// A partition is usable when a volume opened on it validates; the volume is
// closed again at once.
bool partition_validates(const std::wstring& path, bool device_name)
{
    std::string host;
    if (!platform::device_path_for(uni::to_utf8(path), host)) return false;
    CNtfs volume(host, 0, false, false, device_name ? ntfs_source_device : ntfs_source_partition);
    return volume.is_valid();
}

}  // namespace

int parse_output_options(mft_entries_ctx& c, std::vector<std::wstring>& args, bool* failed)
{
    if (failed) *failed = false;
    if (take_option_wide("-hide_dos_fntimes", args)) c.hide_dos_fn_times = 1;
    c.delimiter_w = uni::to_wide(c.delimiter);
    if (take_option_wide("-default_output", args)) {
        c.delimiter_w = L"|";
        c.scrub_char = '|';
        c.scrub_replacement = ';';
        clear_row_forms(c);
        clear_timeline_forms(c);
        c.default_output = 1;
    }
    if (take_option_wide("-filepath_only", args)) {
        c.delimiter_w = L"|";
        c.scrub_char = 0;
        c.scrub_replacement = 0;
        clear_row_forms(c);
        clear_timeline_forms(c);
        c.filepath_only_output = 1;
    }
    if (c.csv) clear_row_forms(c);
    if (c.csvl2t || c.bodyfile) {
        clear_row_forms(c);
        c.no_whitespace = 1;
        c.blank_before_time = 0;
    }
    c.attr_list_by_extension = 1;
    if (take_option_wide("-csvperpath", args)) {
        c.delimiter_w = L"|";
        c.scrub_char = '|';
        c.scrub_replacement = ';';
        clear_row_forms(c);
        clear_timeline_forms(c);
        c.csv_per_path_output = 1;
    }
    if (take_option_wide("-verbose", args)) c.verbose = 1;
    const auto fail = [failed]() {
        if (failed) *failed = true;
        return -1;
    };
    if (c.results_path_given) {
        const std::wstring given = uni::to_wide(c.results_path);
        c.results_path_w = uni::resolve_path_wide(given, '/');
        if (c.results_path_w.empty()) {
            say("prob understanding destination of %s aborting\n,", given);
            return fail();
        }
    }
    std::wstring value;
    if (get_option_value_wide("-mftstart", value, args)) {
        if (!number_value("-mftstart", value, c.mft_start)) return fail();
        c.mft_range = 1;
    }
    if (get_option_value_wide("-mftrange", value, args) && !number_value("-mftrange", value, c.mft_range))
        return fail();
    if (get_option_value_wide("-partition", value, args)) {
        c.partition_path = value;
        const bool device_name = value.rfind(L"\\\\", 0) == 0;
        c.source_kind = device_name ? mft_entries_ctx::source_device_path : mft_entries_ctx::source_partition;
        if (partition_validates(value, device_name)) return 0;
        say("prob validating volume %s as a NTFS partition, aborting...\n", value);
        return fail();
    }
    if (get_option_value_wide("-mftfile", value, args)) {
        c.source_kind = mft_entries_ctx::source_mft_file;
        c.mft_file_path = value;
        return 0;
    }
    return -1;
}

namespace {

// One source per run, named by a path or number: of two, the first found
// would be read and the other dropped without a word, and an empty value
// would be dropped as if none were given. Both are refused by name.
bool one_named_source(const std::vector<std::wstring>& args)
{
    const char* first = nullptr;
    for (const char* option : {"-partition", "-mftfile", "-image", "-mounted_vmdk", "-drivenum", "-vmdk", "-indxfile"}) {
        for (size_t i = 1; i < args.size(); ++i) {
            if (!same_option_name(uni::to_utf8(args[i]), option)) continue;
            if (i + 1 < args.size() && args[i + 1].empty()) {
                std::fprintf(stderr, "prob using %s \"\": it names no source, aborting...\n", option);
                return false;
            }
            if (first && std::strcmp(first, option) != 0) {
                std::fprintf(stderr, "prob using %s: %s names the source already, give one, aborting...\n", option,
                             first);
                return false;
            }
            first = option;
        }
    }
    return true;
}

// An INDX file is read without a volume: its entries are written in the
// chosen form, unfiltered. Options that choose records, filter, hash or copy
// would be taken and do nothing, and the rows pass for what they asked.
bool indx_file_options_usable(const mft_entries_ctx& c, const std::vector<std::wstring>& args)
{
    static constexpr const char* k_unused[] = {
        "-mftstart", "-mftrange", "-offset", "-ignore_image_size", "-raw", "-skip_sparse_clusters", "-regen_mft",
        "-filter_deleted_files", "-use_orig_ext", "-action_copy_files", "-all", "-named_data", "-normal_data",
        "-filter_start_time", "-filter_stop_time", "-filter_wildcard", "-filter_ext", "-filter_fullname",
        "-filter_name", "-filter_sig", "-action_include_zoneinfo", "-action_include_ownersid",
        "-action_include_header", "-action_find_strings_in_hdr", "-action_include_clusterinfo", "-hide_dos_fntimes",
        "-default_output", "-filepath_only", "-csvperpath"};
    const char* unused = nullptr;
    for (const char* option : k_unused)
        if (has_option_wide(option, args, true)) {
            unused = option;
            break;
        }
    // The digest options were taken before this parser ran.
    if (!unused && c.hash_list_output) unused = "-hashfile";
    if (!unused && (c.want_md5 || c.want_sha1 || c.want_sha256))
        unused = c.want_md5 ? "-md5" : c.want_sha1 ? "-sha1" : "-sha256";
    if (!unused) return true;
    std::fprintf(stderr, "option not used with -indxfile: %s (an INDX file's entries are written whole)\n", unused);
    return false;
}

}  // namespace

int parse_source_and_filter_options(mft_entries_ctx& c, std::vector<std::wstring>& args)
{
    if (!one_named_source(args)) return -1;
    if (has_option_wide("-indxfile", args, true) && !indx_file_options_usable(c, args)) return -1;
    bool failed = false;
    parse_output_options(c, args, &failed);
    if (failed) return -1;

    std::wstring value;
    if (take_option_wide("-raw", args)) c.raw_data = 1;
    if (take_option_wide("-skip_sparse_clusters", args)) c.skip_sparse = 1;
    if (take_option_wide("-regen_mft", args)) c.regen_mft = 1;
    if (take_option_wide("-filter_deleted_files", args)) c.filter_deleted = c.deleted_only = 1;
    if (take_option_wide("-use_orig_ext", args)) c.use_orig_ext = 1;
    if (get_option_value_wide("-action_copy_files", value, args) && take_copy_action(c, args, value) != 0) return -1;
    if (!take_time_window(c, args)) return -1;
    // Repeatable: each value is one more name pattern. A value that gives
    // no pattern (empty, or only "?") is refused: a filter the user asked
    // for never turns into no filter.
    while (get_option_value_wide("-filter_wildcard", value, args)) {
        to_lower_wide(value);
        extended_pattern pattern;
        if (!pattern_from_wildcard(value, pattern)) {
            say("prob using -filter_wildcard \"%s\": it names no character to match, aborting...\n", value);
            return -1;
        }
        c.wildcard_filters.push_back(std::move(pattern));
    }
    // A list that names nothing ("", ",", ".") would leave the filter off and
    // list every entry as if it matched.
    const auto named_items = [&value](const char* option, const char* what, std::vector<std::wstring>& items) {
        if (!items.empty()) return true;
        std::fprintf(stderr, "prob using %s \"%s\": it names no %s, aborting...\n", option,
                     uni::to_utf8(value).c_str(), what);
        return false;
    };
    if (get_option_value_wide("-filter_ext", value, args)) {
        c.filter_exts = list_items(value);
        for (auto& ext : c.filter_exts) std::erase(ext, L'.');
        std::erase_if(c.filter_exts, [](const std::wstring& ext) { return ext.empty(); });
        if (!named_items("-filter_ext", "extension", c.filter_exts)) return -1;
    }
    for (const auto& [option, kind] : {std::pair{"-filter_fullname", filter_metadata::kind_name},
                                       std::pair{"-filter_name", filter_metadata::kind_partial_name}}) {
        if (!get_option_value_wide(option, value, args)) continue;
        std::vector<std::wstring> items = list_items(value);
        if (!named_items(option, "name", items)) return -1;
        const uint8_t partial = kind == filter_metadata::kind_partial_name ? 1 : 0;
        for (const auto& item : items) c.name_filters.emplace(item, filter_metadata(item, partial, partial, kind));
    }
    if (get_option_value_wide("-offset", value, args)) {
        if (!number_value("-offset", value, c.volume_offset)) return -1;
        c.vmdk_offset = c.volume_offset;
    }
    if (take_option_wide("-action_include_zoneinfo", args)) c.include_zone_info = 1;
    if (take_option_wide("-action_include_ownersid", args)) c.include_owner_sid = 1;
    if (take_option_wide("-action_include_header", args)) {
        c.header_bytes = 32;
        c.include_header = 1;
        c.entry_level_output = 0;
        c.include_cluster_info = 0;
    }
    if (take_option_wide("-action_find_strings_in_hdr", args)) {
        c.header_bytes = 256;
        c.include_header = 1;
        c.find_strings_in_header = 1;
        c.entry_level_output = 0;
        c.include_cluster_info = 0;
    }
    if (take_option_wide("-action_include_clusterinfo", args)) {
        c.entry_level_output = 0;
        c.include_cluster_info = 1;
    }
    if (take_option_wide("-hexdump", args)) c.hexdump = 1;
    return take_source(c, args);
}

namespace {

// The walker's own options; the common ones come with the common parser.
constexpr known_option k_walker_options[] = {
    {"-action_copy_files", true},
    {"-action_find_strings_in_hdr", false},
    {"-action_include_clusterinfo", false},
    {"-action_include_header", false},
    {"-action_include_ownersid", false},
    {"-action_include_zoneinfo", false},
    {"-all", false},
    {"-csvperpath", false},
    {"-default_output", false},
    {"-drivenum", true},
    {"-filepath_only", false},
    {"-filter_deleted_files", false},
    {"-filter_ext", true},
    {"-filter_fullname", true},
    {"-filter_name", true},
    {"-filter_start_time", true},
    {"-filter_stop_time", true},
    {"-filter_wildcard", true},
    {"-hashfile", true},
    {"-hexdump", false},
    {"-hide_dos_fntimes", false},
    {"-ignore_image_size", false},
    {"-image", true},
    {"-indxfile", true},
    {"-md5", false},
    {"-mftfile", true},
    {"-mftrange", true},
    {"-mftstart", true},
    {"-mounted_vmdk", true},
    {"-named_data", false},
    {"-normal_data", false},
    {"-offset", true},
    {"-partition", true},
    {"-raw", false},
    {"-regen_mft", false},
    {"-script", true},
    {"-sha1", false},
    {"-sha256", false},
    {"-skip_sparse_clusters", false},
    {"-use_orig_ext", false},
    {"-vmdk", true},
};

}  // namespace

bool walker_leftovers_usable(const std::vector<std::string>& left, const std::vector<std::string>& given)
{
    return leftovers_usable(left, given, k_walker_options, leftover_policy::refuse_all);
}

int mft_entries_ctx::parse_options(std::vector<std::string>& args, const std::string& version, const std::string& label)
{
    reset();
    if (label.empty()) tool_id = "NTFS$MFT";
    if (args.size() < 2) return -2;
    future_limit = qe::time::now().filetime + k_one_hour;

    std::vector<std::wstring> wide;
    to_wide_vector(wide, args);
    std::wstring value;
    if (get_option_value_wide("-script", value, wide)) {
        script_path = value;
        if (!append_script_words(wide, value)) return -1;
    }

    if (get_option_value_wide("-hashfile", value, wide)) {
        delimiter = "|";
        scrub_char = '|';
        scrub_replacement = ';';
        no_whitespace = 1;
        // An item that names no digest is refused: a list meant for the hash
        // form would otherwise give the default table, or fewer columns.
        const std::vector<std::wstring> items = list_items(value);
        if (items.empty()) {
            say("prob using -hashfile \"%s\": it names no digest (md5, sha1 or sha256), aborting...\n", value);
            return -1;
        }
        for (const auto& item : items) {
            uint8_t* want = item == L"md5" ? &want_md5 : item == L"sha1" ? &want_sha1 : item == L"sha256" ? &want_sha256 : nullptr;
            if (!want) {
                std::fprintf(stderr, "prob using -hashfile \"%s\": %s is no digest (md5, sha1 or sha256), aborting...\n",
                             uni::to_utf8(value).c_str(), uni::to_utf8(item).c_str());
                return -1;
            }
            *want = 1;
            csv = csvl2t = bodyfile = 0;
            hash_list_output = 1;
        }
    }
    if (take_option_wide("-md5", wide)) want_md5 = 1;
    if (take_option_wide("-sha1", wide)) want_sha1 = 1;
    if (take_option_wide("-sha256", wide)) want_sha256 = 1;
    // Taken options stay out of what is handed back; "-out" and "-filter_sig"
    // are left for the common parser.
    to_utf8_vector(args, wide);

    // The folders of "-out" are not made: nothing is created while parsing,
    // and a results file whose folder is missing is refused by the common
    // parser.
    std::wstring held_signature;
    // An empty value would be dropped and the run go on as if none were
    // given: it is refused as the lister refuses it.
    if (get_option_value_wide("-filter_sig", held_signature, wide) && held_signature.empty()) {
        say("invalid signature for -filter_sig: %s\n", held_signature);
        return -2;
    }
    // No walker report has an XML form or reads the common "-filter" list,
    // which the common parser would take without a word.
    for (size_t i = 1; i < args.size(); ++i)
        if (same_option_name(args[i], "-xml") || same_option_name(args[i], "-filter")) {
            std::fprintf(stderr, "option not used in this run: %s\n", args[i].c_str());
            return -1;
        }

    if (!parse_common_options(args)) return -2;
    version_text = version;
    to_wide_vector(wide, args);
    if (!held_signature.empty()) {
        wide.push_back(L"-filter_sig");
        wide.push_back(held_signature);
    }
    command_line_w = uni::to_wide(command_line);

    const int rc = parse_source_and_filter_options(*this, wide);
    if (rc != 0) return rc;
    to_utf8_vector(args, wide);
    return 0;
}

bool mft_entries_ctx::has_time_filter() const
{
    return filter_start_time != 0 || filter_stop_time != 0;
}

bool mft_entries_ctx::has_deleted_or_inode_filter() const
{
    return filter_deleted || !inode_filters.empty();
}

bool mft_entries_ctx::mark_deleted_or_inode_filter()
{
    filter_active = has_deleted_or_inode_filter() ? 1 : 0;
    return filter_active;
}

bool mft_entries_ctx::has_any_filter() const
{
    return !filter_exts.empty() || !name_filters.empty() || !dir_path_filters.empty() || !dir_filters.empty() ||
           !inode_filters.empty() || !wildcard_filters.empty();
}

bool mft_entries_ctx::mark_any_filter()
{
    filter_active = has_any_filter() ? 1 : 0;
    return filter_active;
}
