// The options that every tool shares, taken out of the argument vector in a
// fixed order that does not depend on where they stand on the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "frame/io/fileio.h"
#include "util/text/paths.h"
#include "frame/options/args.h"
#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "frame/options/output_guard.h"
#include "platform/platform.h"
#include "time/qe_time.h"
#include "time/time_convert.h"
#include "time/time_format.h"
#include "time/time_parse.h"
#include "util/cell/line_ends.h"
#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/paths.h"
#include "util/text/replace_cut.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

// Texts from the command line are only ever arguments, never the format.
__attribute__((format(printf, 1, 2))) void problem(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
}

// A count option's value, which must be one whole number of 32 bits: a
// value read only in part would change the run without a word.
bool read_count(const char* name, const std::string& value, uint32_t& out) {
    uint64_t n = 0;
    if (!parse_u64_whole(value, n) || n > 0xFFFFFFFFull) {
        problem("invalid number for %s: %s\n", name, value.c_str());
        return false;
    }
    out = static_cast<uint32_t>(n);
    return true;
}

void set_forms(cmd_params& o, uint8_t xml, uint8_t csv, uint8_t l2t, uint8_t body, uint8_t multi) {
    o.xml = xml;
    o.csv = csv;
    o.csvl2t = l2t;
    o.bodyfile = body;
    o.multiline = multi;
}

// Splits an alias list at '|'; items trimmed, empty ones dropped.
std::vector<std::string> alias_items(const std::string& value) {
    std::vector<std::string> items;
    split_string(value, '|', items, true, false, false);
    return items;
}

// Reads a "-cmd_start_time"/"-cmd_stop_time" value; false when it names no
// time of the years 1900 to 3000 (a date text without '/' or '-', one that
// does not read, or a day or hour the calendar lacks, such as 2020/02/30 or
// 25:61:61). A window other than the one typed, or none, would pass every
// file it was meant to hold back, so each is fatal.
bool read_window_time(const std::string& value, const char* time_default, uint8_t& set,
                      uint64_t& filetime, uint32_t& unix_seconds) {
    set = 0;
    filetime = 0;
    unix_seconds = 0;
    std::string date, time;
    const size_t blank = value.find(' ');
    if (blank == std::string::npos) {
        date = value;
        time = time_default;
    } else {
        date = value.substr(0, blank);
        time = value.substr(blank + 1);
    }
    const bool slash = date.find('/') != std::string::npos;
    if (date.empty() || (!slash && date.find('-') == std::string::npos)) return false;
    SYSTEMTIME st;
    clear_systemtime(&st);
    if (!parse_date_time_text(date.c_str(), time.c_str(), "YMD", slash ? '/' : '-', &st) ||
        !systemtime_is_calendar_time(st))
        return false;
    uint64_t ft = 0;
    systemtime_to_filetime(&ft, &st);
    const qe::time t(ft, qe::time_type::filetime);
    if (!t.valid() || t.utc.wYear < 1900 || t.utc.wYear > 3000) return false;
    filetime = ft;
    set = 1;
    unix_seconds = static_cast<uint32_t>(t.unix_seconds);
    return true;
}

void read_os_version(cmd_params& o) {
    const std::string text = platform::os_version();
    if (text.empty() || text == "unknown") return;
    o.os_version_text = text;
    // The numbers are the first run of digits and dots.
    const size_t first = text.find_first_of("0123456789");
    if (first == std::string::npos) return;
    const size_t last = text.find_first_not_of("0123456789.", first);
    std::vector<std::string> parts;
    split_string(text.substr(first, last == std::string::npos ? std::string::npos : last - first), '.',
                 parts, true, false, false);
    if (parts.size() >= 1) parse_uint(parts[0], o.os_major);
    if (parts.size() >= 2) parse_uint(parts[1], o.os_minor);
    if (parts.size() >= 3) parse_uint(parts[2], o.os_patch);
}

// One "-filter"/"-filter_skip" list appended to `list`, and the path text of
// a "-filter_path" given to every entry gathered so far.
void add_filter_list(std::vector<filename_filter>& list, std::string value, arg_vector& args) {
    std::vector<filename_filter> entries;
    build_filename_filters(entries, value);
    list.insert(list.end(), entries.begin(), entries.end());
    std::string path;
    if (!list.empty() && get_option_value("-filter_path", path, args)) {
        to_lower(path);
        const std::wstring wide = uni::to_wide(path);
        for (auto& e : list) {
            e.path = wide;
            e.path_len = static_cast<uint32_t>(path.size());
        }
    }
}

// A delimiter that every reader can split on: one character, and none that
// opens a quoted cell or ends a line ("tab" and "\t" name a TAB).
bool usable_separator(std::string value) {
    to_lower(value);
    if (value == "tab" || value == "\\t") return true;
    if (!one_character(value) || value == "\"") return false;
    std::string shown = value;
    return value == "\t" || !holds_control_bytes(shown);
}

}  // namespace

bool cmd_params::parse_common_options(std::vector<std::string>& args) {
    if (args.empty()) return false;
    if (command_line.empty()) join_args(command_line, args, '"');
    if (program_name.empty()) {
        std::string name = args[0];
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) name.erase(0, slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
        program_name = name;
    }

    set_output_unmakeable(false);
    std::string value;
    if (take_option("-pair_datetime", args)) pair_datetime = 1;
    if (get_option_value("-diags", value, args)) {
        // Deferred, the file is only probed as "-out" is, and a file that
        // cannot be had is the same mistake, said in the same words: nothing
        // is made or written before the front end has checked it against
        // the inputs.
        bool usable = false;
        if (defer_debug_log) {
            if (const std::string why = output_probe_problem(value); !why.empty()) {
                problem("prob opening file %s for output: %s, aborting\n", value.c_str(), why.c_str());
                set_output_unmakeable(true);
                return false;
            }
            debug_log_path = value;
            debug_log_pending = 1;
            usable = true;
        } else {
            usable = open_debug_stream(value, false);
        }
        if (usable) {
            if (take_option("-l2", args))
                debug_level = 2;
            else if (take_option("-l3", args))
                debug_level = 3;
        }
    }
    if (take_option("-csv", args)) {
        set_forms(*this, 0, 1, 0, 0, 0);
        set_csv_separator(",", false);
        no_whitespace = pair_datetime ? 0 : 1;
    }
    if (take_option("-csvgen", args)) {
        set_forms(*this, 0, 0, 0, 0, 0);
        csvgen = 1;
        set_csv_separator(",", false);
        no_whitespace = 1;
    }
    if (take_option("-csvl2t", args)) {
        set_forms(*this, 0, 0, 1, 0, 0);
        header_pending = 1;
        set_csv_separator(",", false);
    }
    if (take_option("-bodyfile", args)) {
        set_forms(*this, 0, 0, 0, 1, 0);
        header_pending = 1;
        set_csv_separator("|", false);
    }
    if (take_option("-xml", args)) {
        set_forms(*this, 1, 0, 0, 0, 0);
        header_pending = 0;
        set_csv_separator("", false);
    }
    if (take_option("-multiline", args)) {
        set_forms(*this, 0, 0, 0, 0, 1);
        header_pending = 1;
        delimiter.clear();
        scrub_char = 0;
        scrub_replacement = 0;
    }
    if (get_option_value("-alias", value, args)) {
        const std::vector<std::string> items = alias_items(value);
        if (items.empty() || items.size() % 2 != 0) {
            problem("%s, aborting\n", "imbalanced alias to true pathfiles");
            return false;
        }
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string alias = expand_env_vars(items[i], true);
            std::string path = expand_env_vars(items[i + 1], true);
            to_lower(alias);
            alias_map.emplace(alias, path);
        }
    }
    if (get_option_value("-aliaspath", value, args)) {
        if (value.empty()) {
            alias_path_map.emplace("*", expand_env_vars(value, true));
        } else {
            const std::vector<std::string> items = alias_items(value);
            if (items.size() % 2 != 0) {
                problem("%s, aborting\n", "imbalanced alias to true pathfiles");
                return false;
            }
            for (size_t i = 0; i + 1 < items.size(); i += 2) {
                std::string part = expand_env_vars(items[i], true);
                std::string repl = expand_env_vars(items[i + 1], true);
                to_lower(part);
                if (!part.empty() && part.back() == '/') part.pop_back();
                remove_char(repl, '"');
                if (!repl.empty() && repl.back() == '/') repl.pop_back();
                alias_path_map.emplace(part, repl);
            }
        }
    }
    if (take_option("-gzip", args)) compress = compress_gzip = 1;
    if (take_option("-zlib", args)) compress = compress_zlib = 1;
    if (get_option_value("-threads", value, args)) {
        uint32_t n = 0;
        if (!read_count("-threads", value, n)) return false;
        thread_count = n;
    }
    if (get_option_value("-zlibex", value, args)) {
        compress = compress_zlibex = 1;
        compress_params = value;
    }
    if (get_option_value("-sqlite_log", value, args) || get_option_value("-sqlite", value, args)) {
        problem("This option is not offered in this build\n");
        return false;
    }
    if (get_option_value("-signal", value, args)) signal_text = value;
    if (get_option_value("-hostname", value, args)) {
        host_name = value;
        host_name_given = 1;
    }
    if (take_option("-split_pathfile", args)) split_pathfile = 1;
    if (get_option_value("-username", value, args)) {
        user_name = value;
        user_name_given = 1;
    }
    if (get_option_value("-cpuinst", value, args)) {
        uint32_t n = 0;
        if (!read_count("-cpuinst", value, n)) return false;
        cpu_instance = static_cast<int32_t>(n);
    }
    if (get_option_value("-cpu", value, args)) {
        uint32_t n = 0;
        if (!read_count("-cpu", value, n)) return false;
        cpu_number = n;
    }
    if (get_option_value("-fragment_files", value, args)) {
        uint32_t n = 0;
        if (!read_count("-fragment_files", value, n)) return false;
        fragment_count = n;
        separate_files = 1;
    }
    if (take_option("-separate_files", args)) separate_files = 1;
    if (get_option_value("-out", value, args) || get_option_value("-outfile", value, args)) {
        results_path = expand_env_vars(value, true);
        replace_chars(results_path, '\\', '/', false);
        results_path_given = 1;
        // "-append" only chose how the probe opened the file; the probe
        // below never truncates, so it makes no difference any more.
        // A path that cannot be walked is the output guard's to refuse,
        // with its reason.
        if (const std::string why = output_probe_problem(results_path); !why.empty()) {
            problem("prob opening file %s for output: %s, aborting\n", results_path.c_str(), why.c_str());
            set_output_unmakeable(true);
            return false;
        }
    }
    if (get_option_value("-outdir", value, args)) {
        results_dir = expand_env_vars(value, true);
        results_dir_given = 1;
    }
    if (get_option_value("-enumdir", value, args)) {
        enum_dir = expand_env_vars(value, true);
        enum_dir_given = 1;
    }
    if (get_option_value("-num_subdirs", value, args)) {
        uint32_t n = 0;
        if (!read_count("-num_subdirs", value, n)) return false;
        num_subdirs = n;
    }
    if (take_option("-profile", args)) profile = 1;
    if (take_option("-pipe", args)) pipe = 1;
    while (get_option_value("-filter_skip", value, args)) add_filter_list(skip_filters, value, args);
    while (get_option_value("-filter", value, args)) add_filter_list(filters, value, args);
    while (get_option_value("-filter_sig", value, args)) {
        std::vector<std::string> items;
        if (value.find(',') != std::string::npos)
            split_string(value, ',', items, true, false, false);
        else if (value.find('|') != std::string::npos)
            split_string(value, '|', items, true, false, false);
        else
            items.push_back(value);
        if (items.empty()) continue;
        std::vector<uint8_t> bytes;
        parse_byte_list(bytes, items[0], ' ', true);
        uint64_t offset = 0;
        if (items.size() == 2) parse_u64_text(items[1], offset);
        if (bytes.empty()) continue;
        filename_filter e;
        e.signature = bytes;
        e.sig_offset = offset;
        filters.push_back(std::move(e));
    }
    if (get_option_value("-cmd_start_time", value, args)) {
        if (!read_window_time(value, "", start_set, start_filetime, start_unix)) {
            problem("invalid date for %s: %s\n", "-cmd_start_time", value.c_str());
            return false;
        }
        stop_filetime = UINT64_MAX;
        stop_unix = 0xFFFFFFFFu;
        stop_set = 1;
    }
    if (get_option_value("-cmd_stop_time", value, args)) {
        if (!read_window_time(value, "23:59:59", stop_set, stop_filetime, stop_unix)) {
            problem("invalid date for %s: %s\n", "-cmd_stop_time", value.c_str());
            return false;
        }
        // A window that closes before it opens holds no file.
        if (start_set && stop_filetime < start_filetime) {
            problem("invalid time window: %s %s lies before %s\n", "-cmd_stop_time", value.c_str(),
                    "-cmd_start_time");
            return false;
        }
    }
    if (take_option("-base10", args)) hexadecimal = 0;
    if (take_option("-base16", args)) hexadecimal = 1;
    if (get_option_value("-csv_separator", value, args)) {
        if (!usable_separator(value)) {
            problem("invalid separator for %s: \"%s\", give one character other than a double quote, CR or LF\n",
                    "-csv_separator", shown_evidence_text(value).c_str());
            return false;
        }
        set_csv_separator(value, false);
    }
    if (take_option("-enable_quoted_csv_fields", args)) {
        quoted_fields = 1;
        if (delimiter.size() > 1 && delimiter.find('\t') == std::string::npos) trim(delimiter);
        blank_before_time = 0;
        scrub_char = 0;
    }
    if (take_option("-no_whitespace", args)) {
        no_whitespace = 1;
        blank_before_time = 0;
        if (delimiter.size() > 1) remove_char(delimiter, ' ');  // a blank given as the separator stays
    }
    // A format that cannot be used is fatal: every date and time of the
    // report would come out in another form than the one asked for.
    std::string date_given;
    if (get_option_value("-dateformat", value, args)) {
        if (value.size() != 8 && value.size() != 10) {
            problem("invalid format for %s: %s\n", "-dateformat", value.c_str());
            return false;
        }
        date_given = value;
        date_format = to_lower(value);
    }
    if (get_option_value("-timeformat", value, args)) {
        const size_t n = value.size();
        if ((n != 8 && (n < 12 || n > 18)) || value.find(':') == std::string::npos) {
            problem("invalid format for %s: %s\n", "-timeformat", value.c_str());
            return false;
        }
        time_format = to_lower(value);
    }
    if (take_option("-verbose", args) || take_option("-v", args)) verbose = 1;
    if (take_option("-quiet", args)) progress = 0;

    // A date pattern the descriptor cannot use: refused when given here;
    // one a caller set falls back to the default instead of leaving every
    // date empty.
    std::string message;
    if (!build_format_descriptor(&format_descriptor, date_format, time_format, pair_datetime != 0, &message) &&
        !date_given.empty()) {
        problem("invalid format for %s: %s\n", "-dateformat", date_given.c_str());
        return false;
    }
    if (!message.empty()) problem("%s\n", message.c_str());
    read_os_version(*this);
    return true;
}
