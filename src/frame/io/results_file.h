#pragma once
// The results file of a run. It is written under a new name in the target's
// folder and takes the target's place only when the report was written to
// its end: a run that stops before its report, or whose writes fail, leaves
// an existing file as it was. The new name is made exclusively, cannot be
// told beforehand, and is checked to hold the file made before it is
// renamed or removed: a file another process puts there is neither taken
// for the report nor removed, on a signal either. A target that is no regular file (a device, a
// pipe), or an existing file in a folder where no new file can be made, is
// written in place, since nothing can stand in for it.
#include <cstdint>
#include <ostream>
#include <string>

#include "frame/io/fileio.h"
#include "frame/io/output_place.h"
#include "frame/io/results_guard.h"

class results_file {
public:
    results_file() = default;
    ~results_file();
    results_file(const results_file&) = delete;
    results_file& operator=(const results_file&) = delete;

    // False (errno set) when neither the new file nor the target could be
    // had. Everything is made or opened in the place's held folder without
    // following a link, and judged by what was opened: a target there is
    // opened without truncation and weighed before anything is written;
    // a refusal is kept (refusal()). The place's missing folders are not
    // made.
    bool open(const output_place& place);
    output_refusal refusal() const { return refusal_; }
    int refusal_error() const { return refusal_error_; }
    bool is_open() const { return file_.is_open(); }
    std::ostream* stream();
    // Writes everything out; with `keep` the new file takes the target's
    // place, without it the new file is removed. False (after a line on
    // standard error) when a write or the renaming failed, or when another
    // file has taken the new file's name.
    bool finish(bool keep);

private:
    void discard();
    bool adopt(int fd);
    bool refused(output_refusal why, int error);

    uni::fileio file_;
    int folder_ = -1;     // the folder that holds the target
    std::string name_;    // the target's name in it
    std::string target_;  // the whole path, as said in messages
    std::string temp_;    // empty when the target is written in place
    uint64_t temp_dev_ = 0, temp_ino_ = 0;  // its numbers: what it is removed and renamed by
    int temp_slot_ = -1;  // its slot among the files a signal removes
    output_refusal refusal_ = output_refusal();
    int refusal_error_ = 0;
};
