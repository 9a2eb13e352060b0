#pragma once
// A program's start with standard descriptors closed: none of 0 to 2 is
// taken by a file the run opens, and the lines of a closed standard error
// go where the rule for a standard error that cannot take them sends them.

// Called first thing in main, before anything is opened. Descriptors 0 to
// 2 that are closed are held (reads and writes through them fail); a
// closed standard error then takes standard output when that is open, else
// the terminal when one opens; when neither can, its lines go nowhere.
void hold_closed_standard_streams();

// The status a run ends with: `status`, or, when it has a problem to say
// (status 1) that no stream could take, `unheard_status`.
int status_heard(int status, int unheard_status);

// A front end's main: `run` with the closed standard descriptors held
// first, memory that runs out said on standard error ("prob: out of
// memory: the run ends here and its report is incomplete", status 1, what
// the run made taken away as it unwinds), its status passed through
// status_heard.
int run_program(int (*run)(int, char**), int argc, char** argv, int unheard_status);
