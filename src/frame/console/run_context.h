#pragma once
// The run context: lives in the main flow's frame for the whole run; its
// destructor, the last act of a run, wipes the status line, reports the
// elapsed time ("-profile", "-diags") and calls the exit callback.
#include <cstdint>
#include <ostream>
#include <string>

#include "time/ntp/ntp_stamp.h"

class cmd_params;

using exit_callback_fn = void (*)(const std::string&);

class cmdline_ctx {
public:
    cmdline_ctx();
    virtual ~cmdline_ctx();
    cmdline_ctx(const cmdline_ctx&) = delete;
    cmdline_ctx& operator=(const cmdline_ctx&) = delete;

    // Called once after option parsing.
    void configure(const cmd_params& options, exit_callback_fn callback);

    uint32_t reserved = 0;
    uint8_t wipe = 0;           // wipe the status line at exit
    ntp_stamp start;            // zero: no timer
    uint8_t profile = 0;        // elapsed time to standard error at exit
    std::string debug_log_path; // elapsed time appended to this file at exit
    // The log's own open file, kept from configure: the time is appended
    // there, never to whatever the log's name holds by then.
    int debug_log_fd = -1;
    std::string exit_arg;       // the "-signal" text
    exit_callback_fn callback = nullptr;
};

// The current time in whole seconds, through the clock of current_unix_seconds.
ntp_stamp ntp_now();
void set_profile_start(ntp_stamp& stamp);
// "->[label] Profile: <seconds> secs" to the debug log (no "[label] " when empty).
void log_profile_time(const ntp_stamp& start, cmd_params* options, const std::string& label);
// "<seconds> secs " and a line end.
void write_elapsed_seconds(const ntp_stamp& start, std::ostream& out);
// "->" + seconds + " secs", as the run context reports it.
std::string elapsed_text(const ntp_stamp& start);
