#include "frame/options/output_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "frame/console/status_line.h"
#include "frame/dir/confined_folder.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"

namespace {

// Where the guard's lines go: standard error, or the channel that is left
// when standard error is itself refused.
class guard_voice {
public:
    explicit guard_voice(bool wipe) : wipe_(wipe) {}
    ~guard_voice() {
        if (tty_ != -1) ::close(tty_);
    }
    guard_voice(const guard_voice&) = delete;
    guard_voice& operator=(const guard_voice&) = delete;

    void use_stdout() { channel_ = to_stdout; }
    void use_terminal() {
        channel_ = to_terminal;
        tty_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }

    void say(const std::string& text) {
        switch (channel_) {
        case to_stderr:
            if (wipe_) print_error("%s", text.c_str());
            else std::fputs(text.c_str(), stderr);
            break;
        case to_stdout:
            std::fputs(text.c_str(), stdout);
            std::fflush(stdout);
            break;
        case to_terminal:
            // Nowhere left to say it: the status tells.
            if (tty_ == -1 || ::write(tty_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                unheard_ = true;
            break;
        }
    }
    bool unheard() const { return unheard_; }

private:
    enum channel { to_stderr, to_stdout, to_terminal };
    bool wipe_;
    channel channel_ = to_stderr;
    int tty_ = -1;
    bool unheard_ = false;
};

int last_refusal_status = 1;
bool last_output_unmakeable = false;

// A standard stream held until the guard has judged it: what is written to
// it meanwhile goes to a file in memory.
struct held_stream {
    int fd = -1;      // 1 or 2
    int saved = -1;   // the stream itself, kept aside
    int memory = -1;  // what stands in for it
    bool shared = false;  // standard error, the same file as standard output: held with it, in its order
};
held_stream held_streams[2];
std::vector<std::string> held_command_line;

// Options whose values are written, not read.
bool names_an_output(const std::string& option)
{
    for (const char* name : {"-out", "-outfile", "-diags", "-outdir", "-action_copy_files"})
        if (option == name) return true;
    return false;
}

void flush_standard_streams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

void hold(held_stream& h, int fd, const held_stream* with = nullptr)
{
    struct stat st {};
    // Only a file or a block device can be what a run reads.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) return;
    struct stat other {};
    const bool shared = with && with->saved != -1 && ::fstat(with->saved, &other) == 0 && other.st_dev == st.st_dev &&
                        other.st_ino == st.st_ino;
    const int memory = shared ? ::fcntl(with->memory, F_DUPFD_CLOEXEC, 3) : ::memfd_create("held-stream", MFD_CLOEXEC);
    if (memory == -1) return;
    const int saved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (saved == -1 || ::dup2(memory, fd) == -1) {
        if (saved != -1) ::close(saved);
        ::close(memory);
        return;
    }
    h = held_stream{fd, saved, memory, shared};
}

// The stream put back; what was written to it meanwhile.
std::string let_go(held_stream& h)
{
    if (h.saved == -1) return std::string();
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    off_t at = 0;
    while (!h.shared && (n = ::pread(h.memory, buffer, sizeof buffer, at)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    ::dup2(h.saved, h.fd);
    ::close(h.saved);
    ::close(h.memory);
    h = held_stream();
    return bytes;
}

struct let_go_streams {
    std::string out, err;
    bool any = false;
};

let_go_streams let_go_held()
{
    let_go_streams held;
    held.any = held_streams[0].saved != -1 || held_streams[1].saved != -1;
    if (held.any) flush_standard_streams();
    held.out = let_go(held_streams[0]);
    held.err = let_go(held_streams[1]);
    return held;
}

void write_out(int fd, const std::string& bytes)
{
    // A write that fails has nowhere left to be said.
    if (!bytes.empty()) static_cast<void>(uni::write_fd_fully(fd, bytes.data(), bytes.size()));
}

// Standard error's and standard output's refusals and names, in that
// order: one search of the folders examined serves both.
struct stream_judgement {
    output_refusal err_refusal, out_refusal;
    std::string err_name, out_name;
};

stream_judgement judge_streams(const evidence& read, const system_facts& facts)
{
    const int streams[2] = {2, 1};
    output_refusal refusals[2];
    std::string names[2];
    descriptor_refusals_of(streams, 2, read, facts, refusals, names);
    return {refusals[0], refusals[1], std::move(names[0]), std::move(names[1])};
}

bool judged(bool allowed, guard_voice& voice, const std::string& what, const std::string& name, output_refusal why,
            int error = 0)
{
    if (why == output_refusal::none) return allowed;
    voice.say(refusal_line(what, name, why, error));
    return false;
}

}  // namespace

const char* refusal_text(output_refusal why)
{
    switch (why) {
    case output_refusal::input: return "is an input of this run";
    case output_refusal::file_system: return "is on a file system this run reads";
    case output_refusal::block_device: return "is a block device";
    case output_refusal::up_from_missing: return "goes up with \"..\" from a folder that does not exist";
    case output_refusal::dangling_link: return "is a link to a file that does not exist";
    case output_refusal::unreachable: return "cannot be reached";
    case output_refusal::maybe_storage: return "is an existing file that may hold a file system this run reads";
    case output_refusal::fuse_held: return "is held open by the daemon of a FUSE file system";
    case output_refusal::unknown_storage: return "is on a FUSE file system whose storage cannot be found";
    case output_refusal::none: break;
    }
    return "";
}

std::string refusal_reason(output_refusal why, int error)
{
    std::string reason = refusal_text(why);
    if (why == output_refusal::unreachable && error == EISDIR) reason = "is a folder";
    else if (why == output_refusal::unreachable && error != 0) reason += std::string(": ") + std::strerror(error);
    return reason;
}

std::string refusal_line(const std::string& what, const std::string& name, output_refusal why, int error)
{
    return "prob writing " + what + ": " + name + " " + refusal_reason(why, error) + "\n";
}

std::string output_probe_problem(const std::string& path)
{
    // The words open(2) would fail with, had it been tried.
    if (path.empty()) return std::strerror(ENOENT);
    output_place place;
    int error = 0;
    const output_refusal walked = walk_output(path, false, place, error);
    // What cannot be walked is the guard's to say, with its reason.
    if (walked == output_refusal::unreachable && error == EISDIR) return std::strerror(EISDIR);
    if (walked != output_refusal::none) return std::string();
    if (place.names.size() > 1) return std::strerror(ENOENT);
    if (place.exists) {
        struct stat st {};
        const int follow = place.proc_link ? 0 : AT_SYMLINK_NOFOLLOW;
        if (::fstatat(place.folder_fd(), place.names[0].c_str(), &st, follow) != 0) return std::string();
        // A socket would take the report away; a FIFO is read by the
        // examiner's own command.
        if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISFIFO(st.st_mode))
            return std::strerror(ENXIO);
        if (::faccessat(place.folder_fd(), place.names[0].c_str(), W_OK, 0) != 0) return std::strerror(errno);
        return std::string();
    }
    if (::faccessat(place.folder_fd(), ".", W_OK | X_OK, 0) != 0) return std::strerror(errno);
    return std::string();
}

int refusal_status() { return last_refusal_status; }

bool output_unmakeable() { return last_output_unmakeable; }

void set_output_unmakeable(bool unmakeable) { last_output_unmakeable = unmakeable; }

std::string folder_probe_problem(const std::string& path)
{
    output_place place;
    int error = 0;
    if (path.empty() || walk_output(path, true, place, error) != output_refusal::none) return std::string();
    if (::faccessat(place.folder_fd(), ".", W_OK | X_OK, 0) == 0) return std::string();
    return std::string(place.names.empty() ? "cannot be written: " : "cannot be made: ") + std::strerror(errno);
}

std::string normalised_folder_path(const std::string& path)
{
    return confined::normalised_folder_path(path);
}

void hold_standard_streams(int argc, char** argv)
{
    held_command_line.assign(argv, argv + argc);
    hold(held_streams[0], 1);
    hold(held_streams[1], 2, &held_streams[0]);
    if (held_streams[0].saved != -1 || held_streams[1].saved != -1) std::atexit(judge_held_streams_at_exit);
}

void judge_held_streams_at_exit()
{
    const let_go_streams held = let_go_held();
    if (!held.any) return;
    // What the command line names that a run could read, judged as the
    // whole run judges it: every file, block device and folder named (a
    // folder examined to any depth, a mount point read whole), other than
    // the values of output options.
    run_inputs inputs;
    for (size_t i = 1; i < held_command_line.size(); ++i) {
        if (names_an_output(held_command_line[i - 1])) continue;
        platform::file_facts st;
        const std::string path = host_source_path(held_command_line[i]);
        if (platform::stat_path(path, st) &&
            (st.type() == platform::regular_file_type || st.type() == platform::block_device_type ||
             st.type() == platform::folder_type))
            inputs.volumes.push_back(held_command_line[i]);
    }
    // The host's facts, made here: the run's own may be gone by now.
    const system_facts facts;
    const evidence read = evidence_of(inputs, facts);
    guard_voice voice(false);
    const auto [err_refusal, out_refusal, err_name, out_name] = judge_streams(read, facts);
    if (err_refusal != output_refusal::none) {
        if (out_refusal == output_refusal::none) voice.use_stdout();
        else voice.use_terminal();
    }
    judged(true, voice, "standard error", err_name, err_refusal);
    judged(true, voice, "standard output", out_name, out_refusal);
    if (out_refusal == output_refusal::none) write_out(1, held.out);
    if (err_refusal == output_refusal::none) write_out(2, held.err);
    else voice.say(held.err);
}

bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe, std::string* copy_folder,
                     const system_facts& facts, bool open_log)
{
    // What was said before is said once the streams are judged.
    const let_go_streams held = let_go_held();
    evidence found = evidence_of(inputs, facts);
    // The names the run opens are kept once, by the file layer, not with
    // what the places judged keep: a list names every file it reads.
    std::vector<std::pair<std::string, platform::file_facts>> named = std::move(found.named);
    found.named.clear();
    const auto read = std::make_shared<const evidence>(std::move(found));
    guard_voice voice(wipe);
    const auto [err_refusal, out_refusal, err_name, out_name] = judge_streams(*read, facts);
    if (err_refusal != output_refusal::none) {
        // No status line, its wipe at exit or elapsed time on it either.
        options.progress = 0;
        options.profile = 0;
        if (out_refusal == output_refusal::none) voice.use_stdout();
        else voice.use_terminal();
    }
    if (out_refusal == output_refusal::none) write_out(1, held.out);
    if (err_refusal == output_refusal::none) write_out(2, held.err);
    else voice.say(held.err);
    for (const std::string& fact : read->unknown) voice.say("note: " + fact + "\n");
    bool allowed = judged(true, voice, "standard error", err_name, err_refusal);
    allowed = judged(allowed, voice, "standard output", out_name, out_refusal);
    // Each output reached by one walk and judged by what it reached; the
    // place it reached is what gets opened.
    output_place results_place, log_place, copies_place;
    int error = 0;
    if (!options.results_path.empty()) {
        const output_refusal why = judge_output(options.results_path, false, read, facts, results_place, error);
        allowed = judged(allowed, voice, "results file", options.results_path, why, error);
    }
    if (options.debug_log_pending) {
        const output_refusal why = judge_output(options.debug_log_path, false, read, facts, log_place, error);
        allowed = judged(allowed, voice, "diagnostics file", options.debug_log_path, why, error);
    }
    if (copy_folder && !copy_folder->empty()) {
        *copy_folder = normalised_folder_path(*copy_folder);
        const output_refusal why = judge_output(*copy_folder, true, read, facts, copies_place, error);
        allowed = judged(allowed, voice, "copy folder", *copy_folder, why, error);
    }
    if (!allowed) {
        options.drop_pending_debug_log();
        last_refusal_status = voice.unheard() ? refused_unheard_status : 1;
        return false;
    }
    // What the outputs were kept off is what the run reads.
    uni::expect_inputs(std::move(named));
    options.results_place = results_place;
    options.copy_folder_place = copies_place;
    if (options.debug_log_pending) options.debug_log_place = log_place;
    return !open_log || open_judged_log(options, wipe);
}

bool open_judged_log(cmd_params& options, bool wipe)
{
    if (!options.debug_log_pending) return true;
    const std::string given = options.debug_log_path;
    output_refusal why = output_refusal::none;
    int error = 0;
    if (options.open_pending_debug_log(&why, &error)) return true;
    guard_voice voice(wipe);
    voice.say(why != output_refusal::none ? refusal_line("diagnostics file", given, why, error)
                                           : "prob opening diagnostics file: " + given + " for writing: " +
                                                 std::strerror(error) + "\n");
    return false;
}

void forget_log_unless_readable(cmd_params& options, const std::vector<std::string>& sources)
{
    for (const std::string& source : sources) {
        if (source.empty()) continue;
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd == -1) {
            options.drop_pending_debug_log();
            return;
        }
        ::close(fd);
    }
}
