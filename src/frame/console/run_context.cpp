/*
 * Sets up what a run does at its end and measures its elapsed time. configure copies what it needs
 * out of the options, including a duplicate of the log's descriptor, and starts the timer when a
 * report is wanted; the destructor then works from those fields alone. A zero stamp means no timer
 * throughout, and the timing functions that log or print to a stream return early on it.
 */
#include "frame/console/run_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "frame/console/status_line.h"
#include "frame/io/fd_output.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "time/qe_time.h"

cmdline_ctx::cmdline_ctx() = default;

void cmdline_ctx::configure(const cmd_params& options, exit_callback_fn cb)
{
    if (options.progress) wipe = 1;
    const auto* log = dynamic_cast<const uni::fd_ofstream*>(options.debug_stream);
    // The test for -1 keeps a second call from overwriting, and so leaking, a descriptor already
    // held.
    if (options.debug_log_on && log && log->good() && debug_log_fd == -1) {
        debug_log_fd = ::fcntl(log->fd(), F_DUPFD_CLOEXEC, 0);
        if (debug_log_fd != -1) debug_log_path = options.debug_log_path;
    }
    profile = options.profile;
    // debug_log_path is filled in above once the duplicate succeeds, so this has to come after it.
    // Without profile or a path, start stays zero and the destructor reports no time.
    if (profile || !debug_log_path.empty()) set_profile_start(start);
    if (cb && !options.signal_text.empty()) {
        callback = cb;
        exit_arg = options.signal_text;
    }
}

cmdline_ctx::~cmdline_ctx()
{
    // The wipe comes before the time is printed, so the report does not land on top of a leftover
    // status text.
    if (wipe) clear_status_line();
    if (!start.is_zero()) {
        std::string text = elapsed_text(start);
        if (profile) std::fprintf(stderr, "%s\n", text.c_str());
        if (debug_log_fd != -1 && ::lseek(debug_log_fd, 0, SEEK_END) != -1) {
            // Where the log's lines went, not to its name again.
            uni::write_fd_fully(debug_log_fd, text.data(), text.size());
        }
    }
    if (debug_log_fd != -1) ::close(debug_log_fd);
    if (callback && !exit_arg.empty()) callback(exit_arg);
}

ntp_stamp ntp_now()
{
    int64_t unix = current_unix_seconds();
    qe::time t(unix, qe::time_type::unix_seconds);
    int64_t ft = static_cast<int64_t>(t.filetime);
    // A clock before the NTP epoch would make the unsigned subtraction below wrap, so it gives the
    // zero stamp. Otherwise the 100-nanosecond ticks since that epoch are divided down to whole
    // seconds, with a fraction of 0.
    if (ft < static_cast<int64_t>(kNtpEpochFiletime)) return ntp_stamp();
    ntp_stamp s;
    s.set_host(static_cast<uint32_t>((static_cast<uint64_t>(ft) - kNtpEpochFiletime) / 10000000ULL), 0);
    return s;
}

void set_profile_start(ntp_stamp& stamp) { stamp = ntp_now(); }

namespace {
double elapsed_seconds(const ntp_stamp& start) { return ntp_diff_seconds(start, ntp_now()); }
}  // namespace

std::string elapsed_text(const ntp_stamp& start)
{
    std::ostringstream os;
    os << "->" << elapsed_seconds(start) << " secs";
    return os.str();
}

void log_profile_time(const ntp_stamp& start, cmd_params* options, const std::string& label)
{
    if (start.is_zero() || !options || !options->debug_log_is_on()) return;
    std::ostringstream os;
    if (!label.empty()) os << "[" << label << "] ";
    os << "Profile: " << elapsed_seconds(start) << " secs";
    options->debug_log(os);
}

void write_elapsed_seconds(const ntp_stamp& start, std::ostream& out)
{
    if (start.is_zero()) return;
    out << elapsed_seconds(start) << " secs " << std::endl;
}
