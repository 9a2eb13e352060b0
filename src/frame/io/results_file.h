#pragma once
// The results file of a run. It is written under a new name in the target's
// folder and takes the target's place only when the report was written to
// its end: a run that stops before its report, or whose writes fail, leaves
// an existing file as it was. A target that is no regular file (a device, a
// pipe), or an existing file in a folder where no new file can be made, is
// written in place, since nothing can stand in for it.
#include <ostream>
#include <string>

#include "frame/io/fileio.h"

class results_file {
public:
    results_file() = default;
    ~results_file();
    results_file(const results_file&) = delete;
    results_file& operator=(const results_file&) = delete;

    // False when neither the new file nor the target could be opened.
    bool open(const std::string& target);
    bool is_open() const { return file_.is_open(); }
    std::ostream* stream();
    // Writes everything out; with `keep` the new file takes the target's
    // place, without it the new file is removed. False (after a line on
    // standard error) when a write or the renaming failed.
    bool finish(bool keep);

private:
    void discard();

    uni::fileio file_;
    std::string target_;  // resolved, links followed
    std::string temp_;    // empty when the target is written in place
};
