#pragma once
// The one guard of every front end over what a run writes: its results file
// ("-out") and its diagnostics file ("-diags") must be none of the files,
// folders and file systems it reads. Checked after the options are parsed
// and before anything is opened for writing.
#include <string>
#include <vector>

class cmd_params;

struct run_inputs {
    std::vector<std::string> files;         // images, disk files, $MFT and list files
    std::vector<std::string> folders;       // read at any depth below
    std::vector<std::string> file_systems;  // a folder on one or its block device
};

// False, after one line on standard error for each file refused, when the
// results file or the diagnostics file is an input of the run or stands on
// a file system it reads ("prob writing results file: NAME is an input of
// this run", "... is on a file system this run reads"; "diagnostics file"
// for "-diags"). When both are allowed the diagnostics log that the parse
// left pending is opened; otherwise it is forgotten, its file untouched.
// With `wipe` each line is preceded by the status line's wipe, as vok's
// problem lines are.
bool outputs_allowed(cmd_params& options, const run_inputs& inputs, bool wipe = true);
