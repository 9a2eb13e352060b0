#include "frame/options/output_guard.h"

#include <cstdio>
#include <cstdlib>

#include "frame/console/status_line.h"
#include "frame/dir/confined_folder.h"
#include "frame/options/cmd_params.h"
#include "platform/platform.h"

namespace {

void say(bool wipe, const std::string& text)
{
    if (wipe)
        print_error("%s", text.c_str());
    else
        std::fputs(text.c_str(), stderr);
}

std::vector<std::string> input_files(const run_inputs& inputs, const read_volumes& volumes)
{
    std::vector<std::string> files;
    for (const std::string& file : inputs.files) files.push_back(host_source_path(file));
    files.insert(files.end(), volumes.backing_files.begin(), volumes.backing_files.end());
    return files;
}

bool judged(bool allowed, bool wipe, const std::string& what, const std::string& name, output_refusal why)
{
    if (why == output_refusal::none) return allowed;
    say(wipe, "prob writing " + what + ": " + name + " " + refusal_text(why) + "\n");
    return false;
}

}  // namespace

const char* refusal_text(output_refusal why)
{
    switch (why) {
    case output_refusal::input: return "is an input of this run";
    case output_refusal::file_system: return "is on a file system this run reads";
    case output_refusal::block_device: return "is a block device";
    case output_refusal::none: break;
    }
    return "";
}

output_refusal file_output_refusal(const std::string& path, const run_inputs& inputs, const read_volumes& volumes)
{
    if (path.empty()) return output_refusal::none;
    platform::file_facts facts;
    const bool exists = platform::stat_path(path, facts, true);
    if (exists && facts.type() == platform::block_device_type) return output_refusal::block_device;
    if (results_file_is_input(path, input_files(inputs, volumes), inputs.folders)) return output_refusal::input;
    // Both the file and its folder: the new file of a report is made beside it.
    if (exists && volumes.reads_file_system(facts.dev)) return output_refusal::file_system;
    platform::file_facts folder;
    char resolved[4096];
    const std::string target = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    if (platform::stat_path(folder_of_path(target), folder, true) && volumes.reads_file_system(folder.dev))
        return output_refusal::file_system;
    return output_refusal::none;
}

output_refusal folder_output_refusal(const std::string& path, const run_inputs& inputs, const read_volumes& volumes)
{
    if (path.empty()) return output_refusal::none;
    // The deepest part that exists is where the rest would be made.
    std::string existing = path;
    platform::file_facts facts;
    while (!platform::stat_path(existing, facts, true)) {
        if (existing == "." || existing == "/") return output_refusal::none;
        existing = folder_of_path(existing);
    }
    if (facts.type() == platform::block_device_type) return output_refusal::block_device;
    if (path_within_folders(existing, inputs.folders)) return output_refusal::input;
    if (results_file_is_input(existing, input_files(inputs, volumes), {})) return output_refusal::input;
    if (volumes.reads_file_system(facts.dev)) return output_refusal::file_system;
    return output_refusal::none;
}

output_refusal descriptor_refusal(int fd, const run_inputs& inputs, const read_volumes& volumes, std::string& name)
{
    name.clear();
    platform::file_facts facts;
    if (!platform::stat_fd(fd, facts)) return output_refusal::none;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char resolved[4096];
    name = ::realpath(link.c_str(), resolved) ? std::string(resolved) : "descriptor " + std::to_string(fd);
    const uint64_t type = facts.type();
    if (type == platform::block_device_type) return output_refusal::block_device;
    // A terminal, a pipe, a socket or /dev/null changes no file.
    if (type != platform::regular_file_type) return output_refusal::none;
    platform::file_facts other;
    for (const std::string& file : input_files(inputs, volumes)) {
        if (!file.empty() && platform::stat_path(file, other, true) && other.dev == facts.dev && other.ino == facts.ino)
            return output_refusal::input;
    }
    if (results_file_is_input(link, {}, inputs.folders)) return output_refusal::input;
    if (volumes.reads_file_system(facts.dev)) return output_refusal::file_system;
    return output_refusal::none;
}

std::string normalised_folder_path(const std::string& path)
{
    return confined::normalised_folder_path(path);
}

bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe, std::string* copy_folder)
{
    std::vector<std::string> sources = inputs.file_systems;
    sources.insert(sources.end(), inputs.files.begin(), inputs.files.end());
    const read_volumes volumes = volumes_read(sources);
    std::string name;
    // Where standard error is itself refused, no word can be said safely.
    if (descriptor_refusal(2, inputs, volumes, name) != output_refusal::none) {
        options.drop_pending_debug_log();
        // No status line, its wipe at exit or elapsed time either.
        options.progress = 0;
        options.profile = 0;
        return false;
    }
    bool allowed = true;
    const output_refusal out_refusal = descriptor_refusal(1, inputs, volumes, name);
    allowed = judged(allowed, wipe, "standard output", name, out_refusal);
    if (!options.results_path.empty())
        allowed = judged(allowed, wipe, "results file", options.results_path,
                         file_output_refusal(options.results_path, inputs, volumes));
    if (options.debug_log_unusable) {
        say(wipe, "prob opening diagnostics file: " + options.debug_log_path + " for writing\n");
        allowed = false;
    } else if (options.debug_log_pending) {
        allowed = judged(allowed, wipe, "diagnostics file", options.debug_log_path,
                         file_output_refusal(options.debug_log_path, inputs, volumes));
    }
    if (copy_folder && !copy_folder->empty()) {
        *copy_folder = normalised_folder_path(*copy_folder);
        allowed = judged(allowed, wipe, "copy folder", *copy_folder,
                         folder_output_refusal(*copy_folder, inputs, volumes));
    }
    if (!allowed) {
        options.drop_pending_debug_log();
        return false;
    }
    if (options.debug_log_pending) {
        const std::string path = options.debug_log_path;
        if (!options.open_pending_debug_log()) {
            say(wipe, "prob opening diagnostics file: " + path + " for writing\n");
            return false;
        }
    }
    return true;
}
