/*
 * Holds the settings and per-item state of a run, and owns two streams: the output buffer and the
 * debug log. Construction and assignment set everything to defaults through reset and
 * reset_item_state; a copy then takes over the source's settings in copy_from, and assign_from
 * gives it streams of its own. A debug log is opened at once by open_debug_log or later by
 * open_pending_debug_log, both ending in open_debug_stream. The remaining methods choose the field
 * separator, map paths to aliases and pass events to a callback.
 */
#include "frame/options/cmd_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/console/status_line.h"
#include "frame/io/fd_output.h"
#include "frame/io/fileio.h"
#include "frame/io/results_guard.h"
#include "util/text/case_trim.h"
#include "util/text/replace_cut.h"

namespace {

// One stream for the whole process, built on first use and shared by the objects that have no
// output buffer.
std::ostringstream& process_scratch() {
    static std::ostringstream s;
    return s;
}

// Closes and frees the log stream, if any; the log is off afterwards.
void drop_debug_stream(std::ofstream*& stream, uint8_t& on) {
    // The pointer is taken by reference and set to null, so a second call does nothing more than
    // clear the flag.
    if (stream) {
        stream->close();
        delete stream;
        stream = nullptr;
    }
    on = 0;
}

// Returns the callback's result, or -1 when no event was raised, which includes an empty message.
// The callback gets the addresses of message and of the local kind, so the pointer to kind must
// not be kept after it returns.
int raise_text_event(const cmd_params& o, int kind, const std::string& message, uintptr_t arg) {
    if (!o.event_callback_on || !o.event_callback || message.empty()) return -1;
    return o.event_callback(o.event_callback_ctx, &message, arg, 0, 0, &kind);
}

}  // namespace

cmd_params::cmd_params(uint64_t start_filetime_value, bool make_output_buffer) {
    reset();
    start_time = start_filetime_value;
    if (make_output_buffer) output_buffer = new std::ostringstream;
    // reset leaves fields such as item_id and item_text1 alone, so both resets are needed for a
    // fully defined object.
    reset_item_state();
}

cmd_params::cmd_params(const cmd_params& other) { assign_from(other); }

cmd_params& cmd_params::operator=(const cmd_params& other) {
    // The check must be here as well as in copy_from: on self-assignment assign_from would go on
    // to null debug_stream and replace output_buffer, losing both.
    if (this != &other) assign_from(other);
    return *this;
}

cmd_params::~cmd_params() { release_streams(); }

void cmd_params::release_streams() {
    drop_debug_stream(debug_stream, debug_log_on);
    delete output_buffer;
    output_buffer = nullptr;
}

// Restores the defaults of the settings. start_time, output_buffer and some of the item fields are
// not touched, so the constructor and copy_from deal with those themselves.
void cmd_params::reset() {
    command_line.clear();
    program_name.clear();
    version_text.clear();
    results_path.clear();
    results_place = output_place();
    copy_folder_place = output_place();
    results_dir.clear();
    user_name.clear();
    host_name.clear();
    tool_id.clear();
    spare_text.clear();
    alias_path_map.clear();
    alias_map.clear();
    spare_list1.clear();
    spare_list2.clear();
    date_format = "yyyy-mm-dd";
    time_format = "hh:mm:ss.xxx";
    format_descriptor.flags = 0;
    format_descriptor.lowest_year = 1900;
    format_descriptor.highest_year = 2600;
    format_descriptor.reserved = 0;
    // This pair belongs to the default delimiter below: set_csv_separator picks the same two
    // characters for a separator containing '|'.
    scrub_char = '|';
    scrub_replacement = ';';
    scan_start = 0;
    delimiter = " | ";
    no_whitespace = 0;
    blank_before_time = 1;
    hexadecimal = 1;
    user_name_given = 0;
    host_name_given = 0;
    split_pathfile = 0;
    quoted_fields = 0;
    spare_flag = 1;
    spare_count = 16;
    vmdk_files.clear();
    vmdk_offset = 0;
    compress = compress_gzip = compress_zlib = compress_zlibex = 0;
    compress_params.clear();
    thread_count = 0;
    row_sink_on = 0;
    spare_text2.clear();
    row_sink = nullptr;
    results_dir_given = 0;
    results_path_given = 0;
    cpu_instance = -1;
    cpu_number = 0;
    separate_files = 0;
    fragment_count = 0;
    listing_callback_on = 0;
    listing_callback = nullptr;
    listing_callback_ctx = nullptr;
    spare_text3.clear();
    event_callback_on = 0;
    event_value = 0;
    event_callback = nullptr;
    event_callback_ctx = nullptr;
    log_rec.reset();
    run_mode_bits = 0;
    xml = csv = csvl2t = csvgen = bodyfile = multiline = 0;
    for (auto& b : spare_forms) b = 0;
    verbose = 1;
    progress = 1;
    row_end = 1;
    pair_datetime = 0;
    header_pending = 1;
    // An open debug log is closed, so that a stream exists only while the
    // log is on.
    drop_debug_stream(debug_stream, debug_log_on);
    debug_level = 0;
    debug_log_path.clear();
    debug_log_place = output_place();
    debug_log_pending = 0;
    item_note1.clear();
    item_note2.clear();
    header_cells.clear();
    signal_text.clear();
    filters.clear();
    skip_filters.clear();
    pipe = 0;
    enum_dir.clear();
    num_subdirs = 0;
    enum_dir_given = 0;
    os_version_text.clear();
    profile = 0;
    copied_bytes = 0;
    start_set = 0;
    start_filetime = 0;
    start_unix = 0;
    stop_set = 0;
    stop_filetime = 0;
    stop_unix = 0;
    os_major = os_minor = os_patch = os_extra = 0;
}

void cmd_params::reset_output_buffer() {
    if (!output_buffer) return;
    // clear() resets only the error flags and str() replaces only the text, so reuse needs both.
    output_buffer->clear();
    output_buffer->str(std::string());
}

void cmd_params::reset_log_record() { log_rec.reset(); }

void cmd_params::reset_item_state() {
    item_id = 0;
    item_text1.clear();
    item_text2.clear();
    item_text3.clear();
    item_value = 0;
    item_count = 0;
    reset_output_buffer();
    item_note1.clear();
    item_note2.clear();
    log_rec.reset();
}

// With an output buffer, its present contents are kept. Without one, the shared stream is emptied
// on every call, so text from an earlier call must be read before anyone asks again.
std::ostream& cmd_params::scratch_stream() {
    if (output_buffer) return *output_buffer;
    std::ostringstream& s = process_scratch();
    s.clear();
    s.str(std::string());
    return s;
}

// Falls back to global_null_out() and not to the shared scratch stream, whose text another object
// may still be using.
std::ostream& cmd_params::output_stream() {
    if (output_buffer) return *output_buffer;
    return global_null_out();
}

// Copies settings but no streams; assign_from adds those. The resets come first, so a field absent
// from the list below ends up at its default. A new setting must therefore be added here to travel
// with a copy. debug_log_pending is such a field: a copy does not inherit a log that is still to
// be opened.
void cmd_params::copy_from(const cmd_params& src) {
    if (&src == this) return;
    // reset does not free output_buffer, and assign_from may store a new one over the pointer, so
    // the old buffer has to go now.
    release_streams();
    reset();
    reset_item_state();

    start_time = src.start_time;
    command_line = src.command_line;
    program_name = src.program_name;
    version_text = src.version_text;
    results_path = src.results_path;
    results_place = src.results_place;
    copy_folder_place = src.copy_folder_place;
    results_dir = src.results_dir;
    user_name = src.user_name;
    host_name = src.host_name;
    tool_id = src.tool_id;
    spare_text = src.spare_text;
    alias_path_map = src.alias_path_map;
    alias_map = src.alias_map;
    spare_list1 = src.spare_list1;
    spare_list2 = src.spare_list2;
    date_format = src.date_format;
    time_format = src.time_format;
    format_descriptor = src.format_descriptor;
    scrub_char = src.scrub_char;
    scrub_replacement = src.scrub_replacement;
    scan_start = src.scan_start;
    delimiter = src.delimiter;
    no_whitespace = src.no_whitespace;
    blank_before_time = src.blank_before_time;
    hexadecimal = src.hexadecimal;
    user_name_given = src.user_name_given;
    host_name_given = src.host_name_given;
    split_pathfile = src.split_pathfile;
    run_mode_bits = src.run_mode_bits;
    spare_flag = src.spare_flag;
    spare_count = src.spare_count;
    vmdk_files = src.vmdk_files;
    vmdk_offset = src.vmdk_offset;
    compress = src.compress;
    compress_gzip = src.compress_gzip;
    compress_zlib = src.compress_zlib;
    compress_zlibex = src.compress_zlibex;
    compress_params = src.compress_params;
    row_sink_on = src.row_sink_on;
    spare_text2 = src.spare_text2;
    results_dir_given = src.results_dir_given;
    results_path_given = src.results_path_given;
    cpu_instance = src.cpu_instance;
    cpu_number = src.cpu_number;
    separate_files = src.separate_files;
    fragment_count = src.fragment_count;
    listing_callback_on = src.listing_callback_on;
    listing_callback = src.listing_callback;
    listing_callback_ctx = src.listing_callback_ctx;
    spare_text3 = src.spare_text3;
    event_callback_on = src.event_callback_on;
    event_callback = src.event_callback;
    event_callback_ctx = src.event_callback_ctx;
    xml = src.xml;
    csv = src.csv;
    csvl2t = src.csvl2t;
    csvgen = src.csvgen;
    bodyfile = src.bodyfile;
    multiline = src.multiline;
    for (int i = 0; i < 4; ++i) spare_forms[i] = src.spare_forms[i];
    verbose = src.verbose;
    progress = src.progress;
    row_end = src.row_end;
    pair_datetime = src.pair_datetime;
    header_pending = src.header_pending;
    item_id = src.item_id;
    item_text1 = src.item_text1;
    header_cells = src.header_cells;
    debug_log_path = src.debug_log_path;
    debug_log_place = src.debug_log_place;
    item_note1 = src.item_note1;
    item_note2 = src.item_note2;
    signal_text = src.signal_text;
    filters = src.filters;
    skip_filters = src.skip_filters;
    pipe = src.pipe;
    enum_dir = src.enum_dir;
    num_subdirs = src.num_subdirs;
    enum_dir_given = src.enum_dir_given;
    os_version_text = src.os_version_text;
    os_major = src.os_major;
    os_minor = src.os_minor;
    os_patch = src.os_patch;
    os_extra = src.os_extra;
    profile = src.profile;
    copied_bytes = src.copied_bytes;
    start_set = src.start_set;
    start_filetime = src.start_filetime;
    start_unix = src.start_unix;
    stop_set = src.stop_set;
    stop_filetime = src.stop_filetime;
    stop_unix = src.stop_unix;

    // The copy does not share the source's sink, and its log counts as off until assign_from has a
    // stream for it.
    row_sink = nullptr;
    debug_log_on = 0;
}

// Opens path as the debug log and writes the command line as its first entry. An earlier
// debug_stream is overwritten, not freed, so callers must have closed it. The optional why and
// error report the outcome; on failure the path is forgotten and the log is off.
bool cmd_params::open_debug_stream(const std::string& path, bool append, output_refusal* why, int* error) {
    // The place the output guard judged, when it judged this path: what was
    // decided is what gets opened. Any other path is reached the same way,
    // by one walk, weighed against nothing read.
    const bool judged = !debug_log_place.empty() && path == debug_log_path;
    debug_log_path = path;
    output_place place = judged ? debug_log_place : output_place();
    // A judged place serves for one opening. A later call with the same path takes the walk again.
    debug_log_place = output_place();
    output_refusal refusal = output_refusal::none;
    int walk_error = 0;
    if (!judged) refusal = walk_output(path, false, place, walk_error);
    // Non-blocking, so that a FIFO with no reader is refused rather than
    // waited on.
    const int flags = O_WRONLY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    int fd = refusal == output_refusal::none ? open_place_file(place, flags, refusal, walk_error) : -1;
    // errno is saved at once, because the calls below may overwrite it.
    int open_error = fd == -1 ? errno : 0;
    // Zeroed so that a failed fstat matches neither file type, and the descriptor is then used as
    // it is.
    struct stat facts {};
    if (fd != -1 && ::fstat(fd, &facts) == 0 && S_ISSOCK(facts.st_mode)) {
        ::close(fd);
        // A socket is reported with ENXIO, the error Linux gives for opening one by name.
        fd = -1;
        open_error = ENXIO;
    } else if (fd != -1 && S_ISFIFO(facts.st_mode)) {
        // A pipe or FIFO with its reader there (the examiner's pager, or a
        // file behind it) takes the log; a line waits for the reader rather
        // than being lost.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (why) *why = refusal;
    // A refusal reports the walk's error, a failed open its saved errno, and success 0.
    if (error) *error = refusal == output_refusal::none ? (fd == -1 ? open_error : 0) : walk_error;
    if (fd == -1) {
        // path may be a reference to debug_log_path itself, as it is when open_pending_debug_log
        // calls, so it must not be read after this.
        debug_log_path.clear();
        debug_stream = nullptr;
        debug_log_on = 0;
        return false;
    }
    debug_stream = new uni::fd_ofstream(fd);
    debug_log_on = 1;
    // Comes after the stream and the flag are set, so that the entry has a log to go to.
    debug_log(command_line);
    return true;
}

// Completes a copy with streams of its own. If the source's descriptor cannot be duplicated, the
// settings are still copied and the copy runs without a log.
void cmd_params::assign_from(const cmd_params& src) {
    copy_from(src);
    if (src.debug_stream) {
        debug_stream = nullptr;
        // The copy adds to the source's log through the same open file,
        // never by its name again.
        const auto* from = dynamic_cast<const uni::fd_ofstream*>(src.debug_stream);
        // A duplicated descriptor shares the file offset with the original, so lines from the two
        // objects follow one another and do not overwrite. The close-on-exec flag keeps it from
        // programs started later.
        const int fd = src.debug_log_on && from ? ::fcntl(from->fd(), F_DUPFD_CLOEXEC, 0) : -1;
        if (fd != -1) {
            // Lines still buffered in the source must reach the file before the copy's first
            // entry, or they would appear after it.
            src.debug_stream->flush();
            debug_stream = new uni::fd_ofstream(fd);
            debug_log_on = 1;
            debug_level = src.debug_level;
            debug_log(command_line);
        }
    }
    // The copy gets an empty buffer; text collected in the source stays there.
    if (src.output_buffer) output_buffer = new std::ostringstream;
}

// Makes one attempt: the pending flag is cleared before opening, so a failed log is not tried
// again. Also returns false when nothing was pending, and then why and error are left unset. The
// file is truncated, not appended to.
bool cmd_params::open_pending_debug_log(output_refusal* why, int* error) {
    if (!debug_log_pending) return false;
    debug_log_pending = 0;
    // open_debug_stream has already cleared the path and turned the log off on failure, so nothing
    // is left to undo.
    if (!open_debug_stream(debug_log_path, false, why, error)) return false;
    // A file that opens but takes no bytes (one of /proc) is no log either.
    debug_stream->flush();
    if (debug_stream->good()) return true;
    const auto* opened = dynamic_cast<const uni::fd_ofstream*>(debug_stream);
    // Here why still says none, since the open itself succeeded; only the return value and error
    // show the failure. EIO stands in when the stream recorded no error number.
    if (error) *error = opened && opened->error() != 0 ? opened->error() : EIO;
    stop_debug_log();
    debug_log_path.clear();
    debug_log_place = output_place();
    return false;
}

// Acts only on a log that is still waiting; one already open keeps its path and goes on.
void cmd_params::drop_pending_debug_log() {
    if (!debug_log_pending) return;
    debug_log_pending = 0;
    debug_log_path.clear();
    debug_log_place = output_place();
}

bool cmd_params::open_debug_log(const std::string& path) {
    // Needed first, because open_debug_stream replaces the stream pointer without freeing the old
    // stream.
    stop_debug_log();
    return open_debug_stream(path, false);
}

void cmd_params::flush_debug_log() {
    if (debug_log_on && debug_stream) debug_stream->flush();
}

// With no log open the answer is true, as there was nothing to lose. Stream error flags stay set,
// so a write that failed earlier is found here too, not just a failure of this flush.
bool cmd_params::debug_log_written_whole() {
    if (!debug_log_on || !debug_stream) return true;
    debug_stream->flush();
    if (debug_stream->good()) return true;
    const auto* log = dynamic_cast<const uni::fd_ofstream*>(debug_stream);
    const int error = log && log->error() != 0 ? log->error() : EIO;
    print_error("prob writing diagnostics file: %s: %s\n", debug_log_path.c_str(), std::strerror(error));
    return false;
}

// Stores the separator and picks the character to scrub from fields, with its replacement; 0 for
// both means no scrubbing. value is a copy, so lower-casing it does not alter the delimiter
// already stored.
void cmd_params::set_csv_separator(std::string value, bool comma_with_semicolon) {
    delimiter = value;
    if (quoted_fields) {
        scrub_char = 0;
        scrub_replacement = 0;
        return;
    }
    to_lower(value);
    // The order decides mixed separators: ",|" counts as '|'. A separator such as " , " is matched
    // by the character it contains, while tab needs the whole word.
    if (value.find('|') != std::string::npos) {
        scrub_char = '|';
        scrub_replacement = ';';
    } else if (value.find(',') != std::string::npos) {
        scrub_char = ',';
        scrub_replacement = comma_with_semicolon ? ';' : ' ';
    } else if (value == "tab" || value == "\\t") {
        // Reached by "tab" in any case, or by a backslash followed by t. The real tab character
        // then replaces the word stored above.
        scrub_char = 0;
        scrub_replacement = 0;
        delimiter = "\t";
    } else {
        scrub_char = 0;
        scrub_replacement = 0;
    }
}

// Returns a reference to out when an alias applies and to path otherwise, so both must outlive the
// result. They must be different strings, since out is cleared first. Lookups use the lower-cased
// path, so the map keys must be lower case too.
const std::string& cmd_params::lookup_alias(std::string& out, const std::string& path) const {
    out.clear();
    if (alias_map.empty() && alias_path_map.empty()) return path;
    std::string key = path;
    to_lower(key);
    if (!alias_map.empty()) {
        auto it = alias_map.find(key);
        if (it != alias_map.end()) {
            out = it->second;
            return out;
        }
    }
    // Placed after the exact lookup, so an alias_map entry for the empty path still applies.
    if (path.empty()) return path;
    // Searched from the back, and the first hit wins, so entries nearer the end take precedence.
    for (auto it = alias_path_map.rbegin(); it != alias_path_map.rend(); ++it) {
        const std::string& k = it->first;
        // A key as long as the whole path is skipped: these aliases stand for a part of a path,
        // with something left to append.
        if (k.size() >= key.size()) continue;
        const size_t p = key.find(k);
        if (p == std::string::npos) continue;
        out = it->second;
        // With key "/mnt/x" and alias "C:", "/mnt/x/File" gives p = 0 and "C:" plus the text from
        // offset 6, "C:/File". The tail comes from path and so keeps its case, which relies on
        // to_lower preserving the length. Text before the key is dropped.
        out.append(path, p + k.size(), std::string::npos);
        return out;
    }
    return path;
}

int cmd_params::raise_event_1(const std::string& message, uintptr_t arg) {
    return raise_text_event(*this, 1, message, arg);
}

int cmd_params::raise_event_2(const std::string& message, uintptr_t arg) {
    return raise_text_event(*this, 2, message, arg);
}

// This event carries no text: the message pointer is null, so a callback must look at kind before
// using it.
int cmd_params::raise_event_4() {
    if (!event_callback_on || !event_callback) return -1;
    int kind = 4;
    return event_callback(event_callback_ctx, nullptr, 0, 0, 0, &kind);
}
