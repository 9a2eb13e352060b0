#include "frame/options/output_guard.h"

#include "frame/console/status_line.h"
#include "frame/io/results_guard.h"
#include "frame/options/cmd_params.h"

namespace {

bool output_allowed(const char* kind, const std::string& path, const run_inputs& inputs)
{
    if (results_file_is_input(path, inputs.files, inputs.folders)) {
        print_error("prob writing %s file: %s is an input of this run\n", kind, path.c_str());
        return false;
    }
    // Writing onto a mounted volume under examination changes its image.
    if (results_file_on_read_file_system(path, inputs.file_systems)) {
        print_error("prob writing %s file: %s is on a file system this run reads\n", kind, path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool outputs_allowed(cmd_params& options, const run_inputs& inputs)
{
    bool allowed = true;
    if (!options.results_path.empty()) allowed = output_allowed("results", options.results_path, inputs);
    if (options.debug_log_pending && !output_allowed("diagnostics", options.debug_log_path, inputs)) allowed = false;
    if (allowed)
        options.open_pending_debug_log();
    else
        options.drop_pending_debug_log();
    return allowed;
}
