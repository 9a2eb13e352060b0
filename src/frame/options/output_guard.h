#pragma once
// The one guard of every front end over what a run writes: its results file
// ("-out"), its diagnostics file ("-diags"), the walker's copy folder and
// the files behind standard output and standard error must be none of the
// files, folders and file systems it reads, nor anything that shares their
// bytes. Checked after the options are parsed and before anything is
// created or opened for writing.
#include <string>
#include <vector>

#include "frame/io/results_guard.h"

class cmd_params;

// The reason said after the output's name ("is an input of this run" ...).
const char* refusal_text(output_refusal why);

// The reason after the output's name, an unreachable path's with the
// system's word for it ("cannot be reached: Not a directory").
std::string refusal_reason(output_refusal why, int error = 0);

// The one line that says a refused output, whichever output it is:
// "prob writing WHAT: NAME REASON", the reason of an unreachable path with
// the system's word for it.
std::string refusal_line(const std::string& what, const std::string& name, output_refusal why, int error = 0);

// Why a file cannot be written at `path`, found without making or opening
// anything for writing, in the system's words for what opening it would
// meet: "No such file or directory" (in a folder that does not exist),
// "Is a directory", "Permission denied", "Read-only file system", ...;
// empty when it can, or when the path cannot be walked (the guard says
// that, with its reason). The parse says any of these for "-out" and
// "-diags" alike: "prob opening file PATH for output: REASON, aborting".
std::string output_probe_problem(const std::string& path);

// Whether the last parse failed because "-out" or "-diags" cannot be made
// where it names (said with the system's reason): the command line itself
// is sound, so a front end shows no usage after it. The parse sets it.
bool output_unmakeable();
void set_output_unmakeable(bool unmakeable);

// The same for a folder to be had at `path` (the walker's copy folder),
// whose missing folders are made: "cannot be made: ..." when they cannot
// be made in the deepest folder there, "cannot be written: ..." when it is
// there and takes no new file; empty when it can, or when the path cannot
// be walked.
std::string folder_probe_problem(const std::string& path);

// A folder path with its trailing '/', "/." and doubled separators taken
// away, so that "copies/", "copies/." and "copies//" name "copies" itself
// (its last component, a link there included, is then what gets opened).
std::string normalised_folder_path(const std::string& path);

// False when an output is refused, after one line for each (refusal_line:
// "prob writing results file: NAME is an input of this run", "... is on a
// file system this run reads", "... is a block device", "... cannot be
// reached: REASON"; "diagnostics file" for "-diags", "copy folder",
// "standard output: NAME"). The lines go to standard error, or, when
// standard error is itself refused, to standard output when that is
// allowed, else to the terminal when there is one. When every output is
// allowed, the places reached by the walks become the options' places
// (results, diagnostics, `copy_folder`, normalised first, its text kept
// for messages), and the diagnostics log that the parse left pending is
// opened there; otherwise it is forgotten, its file untouched. With `wipe`
// each line on standard error is preceded by the status line's wipe, as
// vok's problem lines are.
// Without `open_log` the log is left pending at its judged place, for
// open_judged_log once the run's source is open.
bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe = true,
                     std::string* copy_folder = nullptr, const system_facts& facts = host_system(),
                     bool open_log = true);

// Opens the log left pending at the place the guard judged; false after
// its line ("prob writing diagnostics file: ..." when what is there now is
// refused, "prob opening diagnostics file: NAME for writing: REASON" when
// it cannot be opened).
bool open_judged_log(cmd_params& options, bool wipe = true);

// Forgets the log that "-diags" left pending, its file untouched, when a
// source of the run cannot be opened for reading: a run that cannot read
// its source makes nothing.
void forget_log_unless_readable(cmd_params& options, const std::vector<std::string>& sources);

// From here until outputs_allowed judges them, standard output and
// standard error are held when each is a file or a block device (it could
// be what the run reads): what is written to them meanwhile (what the
// parse says) is kept in memory, and written where the judgement lets it
// go, or, for standard error, said where the guard's lines go. A run that
// ends before (a parse that fails) has them judged at exit against every
// file and block device its command line names, other than the values of
// output options, folders included.
void hold_standard_streams(int argc, char** argv);
void judge_held_streams_at_exit();

// The status a run ends with when outputs_allowed refused: 1, or, when
// neither standard stream nor the terminal could take the refusal's lines,
// `refused_unheard_status`, which no other end of a run gives.
inline constexpr int refused_unheard_status = 3;
int refusal_status();
