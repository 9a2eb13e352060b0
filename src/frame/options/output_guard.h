#pragma once
// The one guard of every front end over what a run writes: its results file
// ("-out"), its diagnostics file ("-diags"), the walker's copy folder and
// the files behind standard output and standard error must be none of the
// files, folders and file systems it reads, nor anything that shares their
// bytes. Checked after the options are parsed and before anything is
// created or opened for writing.
#include <string>

#include "frame/io/results_guard.h"

class cmd_params;

// The reason said after the output's name ("is an input of this run" ...).
const char* refusal_text(output_refusal why);

// A folder path with its trailing '/', "/." and doubled separators taken
// away, so that "copies/", "copies/." and "copies//" name "copies" itself
// (its last component, a link there included, is then what gets opened).
std::string normalised_folder_path(const std::string& path);

// False when an output is refused, after one line for each ("prob writing
// results file: NAME is an input of this run", "... is on a file system
// this run reads", "... is a block device"; "diagnostics file" for
// "-diags", "copy folder", "standard output: NAME"). The lines go to
// standard error, or, when standard error is itself refused, to standard
// output when that is allowed, else to the terminal when there is one. A
// "-diags" file that cannot be made or written is said as "prob opening
// diagnostics file: NAME for writing". When every output is allowed, the
// results path, the diagnostics path and `copy_folder` (normalised first)
// become the places judged, every link on the way resolved, and the
// diagnostics log that the parse left pending is opened; otherwise it is
// forgotten, its file untouched. With `wipe` each line on standard error is
// preceded by the status line's wipe, as vok's problem lines are.
bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe = true,
                     std::string* copy_folder = nullptr, const system_facts& facts = host_system());

// The status a run ends with when outputs_allowed refused: 1, or, when
// neither standard stream nor the terminal could take the refusal's lines,
// `refused_unheard_status`, which no other end of a run gives.
inline constexpr int refused_unheard_status = 3;
int refusal_status();
