#include "frame/options/output_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "frame/console/status_line.h"
#include "frame/dir/confined_folder.h"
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

bool judged(bool allowed, guard_voice& voice, const std::string& what, const std::string& name, output_refusal why)
{
    if (why == output_refusal::none) return allowed;
    voice.say("prob writing " + what + ": " + name + " " + refusal_text(why) + "\n");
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
    case output_refusal::maybe_storage: return "is an existing file that may hold a file system this run reads";
    case output_refusal::none: break;
    }
    return "";
}

int refusal_status() { return last_refusal_status; }

std::string normalised_folder_path(const std::string& path)
{
    return confined::normalised_folder_path(path);
}

bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe, std::string* copy_folder,
                     const system_facts& facts)
{
    const evidence read = evidence_of(inputs, facts);
    guard_voice voice(wipe);
    std::string err_name, out_name;
    const output_refusal err_refusal = descriptor_refusal_of(2, read, facts, err_name);
    const output_refusal out_refusal = descriptor_refusal_of(1, read, facts, out_name);
    if (err_refusal != output_refusal::none) {
        // No status line, its wipe at exit or elapsed time on it either.
        options.progress = 0;
        options.profile = 0;
        if (out_refusal == output_refusal::none) voice.use_stdout();
        else voice.use_terminal();
    }
    for (const std::string& fact : read.unknown) voice.say("note: " + fact + "\n");
    bool allowed = judged(true, voice, "standard error", err_name, err_refusal);
    allowed = judged(allowed, voice, "standard output", out_name, out_refusal);
    std::string results = options.results_path, log = options.debug_log_path, copies;
    output_place results_place, log_place, copies_place;
    if (!options.results_path.empty())
        allowed = judged(allowed, voice, "results file", options.results_path,
                         output_refusal_of(options.results_path, false, read, facts, &results, &results_place));
    if (options.debug_log_unusable) {
        voice.say("prob opening diagnostics file: " + options.debug_log_path + " for writing\n");
        allowed = false;
    } else if (options.debug_log_pending) {
        allowed = judged(allowed, voice, "diagnostics file", options.debug_log_path,
                         output_refusal_of(options.debug_log_path, false, read, facts, &log, &log_place));
    }
    if (copy_folder && !copy_folder->empty()) {
        *copy_folder = normalised_folder_path(*copy_folder);
        allowed = judged(allowed, voice, "copy folder", *copy_folder,
                         output_refusal_of(*copy_folder, true, read, facts, &copies, &copies_place));
    }
    if (!allowed) {
        options.drop_pending_debug_log();
        last_refusal_status = voice.unheard() ? refused_unheard_status : 1;
        return false;
    }
    // What was judged is what gets opened.
    if (!results.empty()) options.results_path = results;
    options.results_place = results_place;
    options.copy_folder_place = copies_place;
    if (copy_folder && !copies.empty()) *copy_folder = copies;
    if (options.debug_log_pending) {
        const std::string given = options.debug_log_path;
        if (!log.empty()) options.debug_log_path = log;
        options.debug_log_place = log_place;
        if (!options.open_pending_debug_log()) {
            voice.say("prob opening diagnostics file: " + given + " for writing\n");
            return false;
        }
    }
    return true;
}
