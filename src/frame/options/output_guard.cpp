#include "frame/options/output_guard.h"

#include <cstdio>

#include "frame/console/status_line.h"
#include "frame/io/results_guard.h"
#include "frame/options/cmd_params.h"

namespace {

void say(bool wipe, const char* kind, const std::string& path, const char* why)
{
    if (wipe)
        print_error("prob writing %s file: %s %s\n", kind, path.c_str(), why);
    else
        std::fprintf(stderr, "prob writing %s file: %s %s\n", kind, path.c_str(), why);
}

bool output_allowed(const char* kind, const std::string& path, const run_inputs& inputs, bool wipe)
{
    if (results_file_is_input(path, inputs.files, inputs.folders)) {
        say(wipe, kind, path, "is an input of this run");
        return false;
    }
    // Writing onto a mounted volume under examination changes its image.
    if (results_file_on_read_file_system(path, inputs.file_systems)) {
        say(wipe, kind, path, "is on a file system this run reads");
        return false;
    }
    return true;
}

}  // namespace

bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe)
{
    bool allowed = true;
    if (!options.results_path.empty()) allowed = output_allowed("results", options.results_path, inputs, wipe);
    if (options.debug_log_pending && !output_allowed("diagnostics", options.debug_log_path, inputs, wipe))
        allowed = false;
    if (allowed)
        options.open_pending_debug_log();
    else
        options.drop_pending_debug_log();
    return allowed;
}
