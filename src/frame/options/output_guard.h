#pragma once
// The one guard of every front end over what a run writes: its results file
// ("-out"), its diagnostics file ("-diags"), the walker's copy folder and
// the files behind standard output and standard error must be none of the
// files, folders and file systems it reads. Checked after the options are
// parsed and before anything is created or opened for writing.
#include <string>
#include <vector>

#include "frame/io/results_guard.h"

class cmd_params;

struct run_inputs {
    std::vector<std::string> files;         // images, disk files, $MFT, index files, list files
    std::vector<std::string> folders;       // read at any depth below
    std::vector<std::string> file_systems;  // read as volumes: images, devices, folders on one
};

// Why writing at an output would change what the run reads; none when it
// would not.
enum class output_refusal { none, input, file_system, block_device };

// The reason said after the output's name ("is an input of this run" ...).
const char* refusal_text(output_refusal why);

// A file to be written at `path` (made when missing), judged against the
// inputs and the volumes read.
output_refusal file_output_refusal(const std::string& path, const run_inputs& inputs, const read_volumes& volumes);
// A folder to be made or filled at `path`: judged by the part of it that
// exists (a folder made below it lands on the same file system).
output_refusal folder_output_refusal(const std::string& path, const run_inputs& inputs,
                                     const read_volumes& volumes);
// The file open on descriptor `fd`; a terminal, a pipe or /dev/null is no
// refusal. `name` receives its path when the system gives one.
output_refusal descriptor_refusal(int fd, const run_inputs& inputs, const read_volumes& volumes, std::string& name);

// A folder path with its trailing '/', "/." and doubled separators taken
// away, so that "copies/", "copies/." and "copies//" name "copies" itself
// (its last component, a link there included, is then what gets opened).
std::string normalised_folder_path(const std::string& path);

// False when an output is refused, after one line on standard error for
// each ("prob writing results file: NAME is an input of this run", "... is
// on a file system this run reads", "... is a block device"; "diagnostics
// file" for "-diags", "copy folder", "standard output: NAME"). When standard
// error itself is refused nothing is written at all. A "-diags" file that
// cannot be made or written is said as "prob opening diagnostics file: NAME
// for writing". When every output is allowed the diagnostics log that the
// parse left pending is opened; otherwise it is forgotten, its file
// untouched. `copy_folder`, when given, is normalised in place first. With
// `wipe` each line is preceded by the status line's wipe, as vok's problem
// lines are.
bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe = true,
                     std::string* copy_folder = nullptr);
