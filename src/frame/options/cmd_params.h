#pragma once
// The option object of a run. Every tool's option class derives from it. All
// members are public: the parsers, report writers and walkers read and write
// them directly. Members are grouped in commented sections; the report-writer
// and console code add their own member declarations inside the matching
// section and define them in their own sources.
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/io/output_place.h"
#include "frame/options/file_stats.h"
#include "time/time_format.h"
#include "util/cell/qe_variant_lite.h"

struct ostrel_opts;
class CNtfs;
struct NTFS_DIR_TYPE;

class cmd_params {
public:
    // Event callback: (context, message, argument, 0 or a value pointer,
    // 0 or a record pointer, kind pointer).
    using event_fn = int (*)(void* context, const std::string* message, uintptr_t arg,
                             uintptr_t arg2, uintptr_t arg3, int* kind);
    // Directory listing callback of the NTFS directory lister; its result is
    // not read.
    using listing_fn = int32_t (*)(void* context, ostrel_opts* opts, CNtfs* volume,
                                   std::multiset<NTFS_DIR_TYPE>& subdirs,
                                   const std::wstring* dir_path, const uint64_t* dir_record);

    // ---- run identity and results ----
    uint64_t start_time = 0;            // FILETIME of the run's start
    std::string command_line;           // arguments joined by blanks
    std::string program_name;
    std::string version_text;
    std::string results_path;           // "-out", "-outfile"
    output_place results_place;         // where "-out" goes, once the output guard allowed it
    output_place copy_folder_place;     // the walker's copy folder, once the output guard allowed it
    std::string results_dir;            // "-outdir"
    std::string user_name;              // "-username"
    std::string host_name;              // "-hostname"
    std::string tool_id;                // log2timeline source type
    std::string spare_text;
    std::map<std::string, std::string> alias_path_map;  // "-aliaspath"
    std::map<std::string, std::string> alias_map;       // "-alias"
    std::vector<std::string> spare_list1;
    std::vector<std::string> spare_list2;

    // ---- text layout ----
    std::string date_format;            // "-dateformat"
    std::string time_format;            // "-timeformat"
    time_format_descriptor format_descriptor{};
    char scrub_char = '|';              // replaced inside fields; 0 = off
    char scrub_replacement = ';';
    uint64_t scan_start = 0;            // read by nobody here
    std::string delimiter;              // between two columns
    uint8_t no_whitespace = 0;
    uint8_t blank_before_time = 1;
    uint8_t hexadecimal = 1;            // "-base16" / "-base10"
    uint8_t user_name_given = 0;
    uint8_t host_name_given = 0;
    uint8_t split_pathfile = 0;         // "-split_pathfile"
    uint8_t quoted_fields = 0;          // "-enable_quoted_csv_fields"
    uint8_t run_mode_bits = 0;          // bit 0: single-file run
    uint8_t spare_flag = 1;
    uint32_t spare_count = 16;
    std::vector<std::wstring> vmdk_files;  // "-vmdk"
    uint64_t vmdk_offset = 0;              // "-offset" given with "-vmdk"
    uint8_t compress = 0;
    uint8_t compress_gzip = 0;          // "-gzip"
    uint8_t compress_zlib = 0;          // "-zlib"
    uint8_t compress_zlibex = 0;        // "-zlibex"
    std::string compress_params;        // "-zlibex"
    uint32_t thread_count = 0;          // "-threads"

    // ---- report writer state ----
    uint8_t row_sink_on = 0;
    std::string spare_text2;
    void* row_sink = nullptr;           // borrowed row collector of a derived object
    uint8_t results_dir_given = 0;
    uint8_t results_path_given = 0;
    int32_t cpu_instance = -1;          // "-cpuinst"
    uint32_t cpu_number = 0;            // "-cpu"
    uint8_t separate_files = 0;         // "-separate_files", "-fragment_files"
    uint32_t fragment_count = 0;        // "-fragment_files"
    uint8_t listing_callback_on = 0;
    listing_fn listing_callback = nullptr;
    void* listing_callback_ctx = nullptr;
    std::string spare_text3;
    uint8_t event_callback_on = 0;
    uint64_t event_value = 0;
    event_fn event_callback = nullptr;
    void* event_callback_ctx = nullptr;
    log_record log_rec;

    // ---- output form and run switches ----
    uint8_t xml = 0;                    // "-xml"
    uint8_t csv = 0;                    // "-csv"
    uint8_t csvl2t = 0;                 // "-csvl2t"
    uint8_t csvgen = 0;                 // "-csvgen"
    uint8_t bodyfile = 0;               // "-bodyfile"
    uint8_t multiline = 0;              // "-multiline"
    uint8_t spare_forms[4] = {0, 0, 0, 0};
    uint8_t verbose = 1;                // "-verbose", "-v"
    uint8_t progress = 1;               // cleared by "-quiet"
    uint8_t row_end = 1;                // rows end with a line end
    uint8_t pair_datetime = 0;          // "-pair_datetime"
    uint8_t header_pending = 1;         // the header line is still to be written

    // ---- per-item state and header cells ----
    uint64_t item_id = 0;
    std::string item_text1;
    std::string item_text2;
    std::string item_text3;
    uint64_t item_value = 0;
    void* volume_holder = nullptr;      // borrowed; kept across item resets
    uint64_t item_count = 0;
    std::vector<qe_variant_lite> header_cells;

    // ---- console and debug log ----
    uint8_t debug_log_on = 0;           // set only while the log is open and good
    uint32_t debug_level = 0;           // "-l2", "-l3"
    std::ostringstream* output_buffer = nullptr;  // owned
    std::ofstream* debug_stream = nullptr;        // owned
    std::string debug_log_path;         // "-diags"
    output_place debug_log_place;       // where it goes, once the output guard allowed it
    // Set by a front end before parsing: "-diags" is only checked then, and
    // opened once the front end has made sure it is none of the run's inputs
    // (open_pending_debug_log); kept across resets.
    uint8_t defer_debug_log = 0;
    uint8_t debug_log_pending = 0;      // "-diags" checked, not opened yet
    std::string item_note1;
    std::string item_note2;
    uint8_t profile = 0;                // "-profile"
    uint64_t copied_bytes = 0;
    std::string signal_text;            // "-signal"

    // Trace lines of the debug log, each "->" + text + line end, flushed
    // (defined with the console code). Lines are never cut short.
    bool debug_log_is_on() const { return debug_log_on && debug_stream; }
    void debug_trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Null-safe: nothing for a null object.
    static void debug_printf(cmd_params* options, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    void debug_level_printf(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // "->" [prefix " : "] text [": " suffix]
    void debug_printf_ex(const char* prefix, const char* suffix, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // "->" text ": " list joined with ";"
    void debug_printf_list(const std::vector<std::string>& list, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void debug_vlog(const char* prefix, const char* suffix, const char* format, va_list args);
    void debug_log(const std::ostringstream& text);
    void debug_log(const std::string& text);
    static void debug_log_safe(cmd_params* options, const std::ostringstream& text);
    static void debug_log_safe(cmd_params* options, const std::string& text);  // nothing for ""
    void debug_level_log(int32_t level, const std::ostringstream& text);
    void debug_log_level(int32_t level, const std::string& text);
    void debug_log_list(const std::vector<std::string>& list);  // joined with "; "
    void debug_hex_dump(const uint8_t* buffer, uint32_t length, uint64_t start_offset);
    void debug_level_hex_dump(int32_t level, const uint8_t* buffer, uint32_t length, uint64_t start_offset);

    // ---- file selection ----
    std::vector<filename_filter> filters;       // "-filter", "-filter_sig"
    std::vector<filename_filter> skip_filters;  // "-filter_skip"
    uint8_t pipe = 0;                   // "-pipe"
    std::string enum_dir;               // "-enumdir"
    uint32_t num_subdirs = 0;           // "-num_subdirs"
    uint8_t enum_dir_given = 0;
    std::string os_version_text;
    uint32_t os_major = 0;
    uint32_t os_minor = 0;
    uint32_t os_patch = 0;
    uint32_t os_extra = 0;
    uint8_t start_set = 0;              // "-cmd_start_time"
    uint64_t start_filetime = 0;
    uint32_t start_unix = 0;
    uint8_t stop_set = 0;               // "-cmd_stop_time"
    uint64_t stop_filetime = 0;
    uint32_t stop_unix = 0;

    // ---- construction, reset and copy ----
    cmd_params(uint64_t start_filetime_value, bool make_output_buffer);
    cmd_params(const cmd_params& other);
    cmd_params& operator=(const cmd_params& other);
    virtual ~cmd_params();

    void reset();
    void reset_output_buffer();
    void reset_item_state();
    void reset_log_record();
    void copy_from(const cmd_params& source);
    void assign_from(const cmd_params& source);
    std::ostream& scratch_stream();
    std::ostream& output_stream();

    // ---- options ----
    bool parse_common_options(std::vector<std::string>& args);
    void set_csv_separator(std::string value, bool comma_with_semicolon);
    const std::string& lookup_alias(std::string& out, const std::string& path) const;

    // ---- events ----
    int raise_event_1(const std::string& message, uintptr_t arg);
    int raise_event_2(const std::string& message, uintptr_t arg);
    int raise_event_4();
    uint32_t invoke_event_callback(const std::string& text, uint64_t a, uint64_t b);
    // The callback gets the event name, the address of the text's UTF-8 form
    // and a pointer to a copy of the value; 0xFFFFFFFF without a call when the
    // name is empty or no callback is on.
    uint32_t invoke_event_callback_wide(const std::string& event, const std::wstring& text, uint64_t value);

    // ---- debug log: opening, closing and plain lines ----
    bool open_debug_log(const std::string& path);
    // Opens the log that "-diags" left pending (nothing when none is), or
    // forgets it without touching the file.
    // A refusal at the opening (something put at the name since the guard
    // looked) is kept in `why`, and why it could not be opened in `error`.
    bool open_pending_debug_log(output_refusal* why = nullptr, int* error = nullptr);
    void drop_pending_debug_log();
    void flush_debug_log();
    // Writes the log out; false, after "prob writing diagnostics file: PATH:
    // REASON" on standard error, when a line of it could not be written
    // (a full disk cut it): a log cut short is said as a report is.
    bool debug_log_written_whole();
    bool stop_debug_log();
    void clear_debug_log_state();
    void debug_log_replacing(const std::string& text, const std::string& from,
                             const std::string& to);
    void debug_log_args(const std::vector<std::string>& args);
    void debug_progress(const char* label, uint64_t value, uint64_t total, uint32_t percent);

private:
    void release_streams();
    bool open_debug_stream(const std::string& path, bool append, output_refusal* why = nullptr, int* error = nullptr);
};
