// Debug-log and event members of the option object used by the string
// library's callers: closing and clearing the log, substituted lines, the
// argument list, and the event callback with the item record.
#include "frame/options/cmd_params.h"
#include "util/cell/line_ends.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"

// The pointer is set to null and the flag cleared after the delete, so a second call finds nothing
// to close. The result is true whether or not a log was open.
bool cmd_params::stop_debug_log() {
    if (debug_log_on && debug_stream) {
        debug_stream->close();
        delete debug_stream;
        debug_stream = nullptr;
        debug_log_on = 0;
    }
    return true;
}

void cmd_params::clear_debug_log_state() {
    // An ofstream ignores output once an error bit is set. This clears the bits so that later
    // lines are tried again; the file's contents stay as they are.
    if (debug_log_on && debug_stream) debug_stream->clear();
}

void cmd_params::debug_log_replacing(const std::string& text, const std::string& from,
                                     const std::string& to) {
    if (!debug_log_is_on()) return;
    // An empty search text would be found at position 0 of every line, so it is ruled out first.
    // The copy is made only when a replacement is due.
    if (!from.empty() && text.find(from) != std::string::npos) {
        std::string copy = text;
        replace_all(copy, from, to);
        debug_log(copy);
    } else {
        debug_log(text);
    }
}

void cmd_params::debug_log_args(const std::vector<std::string>& args) {
    if (!debug_stream || args.empty() || !debug_log_on) return;
    std::string joined;
    int32_t count = 0;
    // The count is only there to satisfy the call; nothing reads it afterwards.
    join_args_requoted(joined, count, args, true);
    if (joined.empty()) return;
    debug_log(joined);
}

uint32_t cmd_params::invoke_event_callback(const std::string& text, uint64_t a, uint64_t b) {
    // A callback that returns -1 gives this same 0xFFFFFFFF after the cast.
    if (!event_callback_on || !event_callback || text.empty()) return 0xFFFFFFFFu;
    // The callback gets the address of this local copy, so the pointer is valid only until the
    // callback returns.
    uint64_t b_copy = b;
    // A record whose inode and size are both 0 counts as not filled, and the callback then gets 0
    // in its place.
    const log_record* rec = (log_rec.inode != 0 || log_rec.size != 0) ? &log_rec : nullptr;
    return static_cast<uint32_t>(event_callback(event_callback_ctx, &text, static_cast<uintptr_t>(a),
                                                reinterpret_cast<uintptr_t>(&b_copy),
                                                reinterpret_cast<uintptr_t>(rec), nullptr));
}

uint32_t cmd_params::invoke_event_callback_wide(const std::string& event, const std::wstring& text, uint64_t value) {
    if (event.empty() || !event_callback_on || !event_callback) return 0xFFFFFFFFu;
    // The argument is the address of this std::string, not of its characters, and it dies when
    // this method returns.
    std::string utf8 = uni::to_utf8(text);
    uint64_t value_copy = value;
    const log_record* rec = (log_rec.inode != 0 || log_rec.size != 0) ? &log_rec : nullptr;
    return static_cast<uint32_t>(event_callback(event_callback_ctx, &event, reinterpret_cast<uintptr_t>(&utf8),
                                                reinterpret_cast<uintptr_t>(&value_copy),
                                                reinterpret_cast<uintptr_t>(rec), nullptr));
}

void cmd_params::debug_progress(const char* label, uint64_t value, uint64_t total, uint32_t percent) {
    if (!label || !debug_log_is_on()) return;
    std::string line = label;
    line += ": ";
    line += number_to_text(value, true, 2);
    if (total) {
        line += "/";
        line += number_to_text(total, true, 2);
    }
    // A percent of 0 drops the bracket, as a total of 0 drops the slash part; 50 appends " [50]".
    if (percent) {
        line += " [";
        line += std::to_string(percent);
        line += "]";
    }
    debug_log(line);
}
