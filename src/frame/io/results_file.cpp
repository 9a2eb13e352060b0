#include "frame/io/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/console/status_line.h"
#include "frame/dir/confined_folder.h"
#include "frame/io/results_guard.h"
#include "platform/platform.h"
#include "platform/process_ends.h"
#include "util/text/uni.h"

namespace {

// Names tried for the new file before giving up.
constexpr int temp_name_tries = 100;

}  // namespace

results_file::~results_file() {
    discard();
    confined::close_quietly(folder_);
}

void results_file::discard() {
    if (file_.is_open()) file_.close();
    if (!temp_.empty() && folder_ != -1) ::unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
    platform::forget_temporary(temp_slot_);
    temp_slot_ = -1;
}

bool results_file::adopt(int fd) {
    if (fd == -1) return false;
    file_.fd = fd;
    file_.opened = 1;
    file_.writable = 1;
    file_.path = uni::to_wide(target_);
    // The stream's buffer is had now: a run out of memory is told so before
    // it writes, and leaves nothing made.
    if (!file_.get_ostream()) {
        discard();
        errno = ENOMEM;
        return false;
    }
    return true;
}

bool results_file::refused(output_refusal why, int error) {
    refusal_ = why;
    refusal_error_ = error;
    return false;
}

bool results_file::open(const output_place& place) {
    discard();
    confined::close_quietly(folder_);
    folder_ = -1;
    refusal_ = output_refusal::none;
    refusal_error_ = 0;
    if (place.empty() || place.names.size() != 1) {
        errno = ENOENT;
        return false;
    }
    name_ = place.names.back();
    target_ = place.given.empty() ? name_ : place.given;
    folder_ = ::openat(place.folder_fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ == -1) return false;

    output_refusal why = output_refusal::none;
    int error = 0;
    if (place.proc_link) {
        // What a process has open (a pipe, a terminal, a file), reached by
        // its proc link: nothing can stand in for it, so it is written in
        // place, judged by what was opened before it is emptied.
        const int fd = open_judged_at(folder_, name_, O_WRONLY | O_TRUNC, place, why, error);
        return fd == -1 && why != output_refusal::none ? refused(why, error) : adopt(fd);
    }
    struct stat facts {};
    const bool exists = ::fstatat(folder_, name_.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
        // What is there is weighed by what opening it without following a
        // link gives, before anything is made beside it.
        const int there = ::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (there != -1) {
            why = judge_opened(there, place, error);
            confined::close_quietly(there);
            if (why != output_refusal::none) return refused(why, error);
        }
    }
    if (exists && S_ISLNK(facts.st_mode)) {
        // Put there since the guard looked: not what was judged.
        errno = ELOOP;
        return false;
    }
    if (exists && !S_ISREG(facts.st_mode)) {
        // A FIFO (the examiner's own reader is at the other end) or a
        // device is written in place; nothing can stand in for it.
        const int fd = open_judged_at(folder_, name_, O_WRONLY, place, why, error);
        return fd == -1 && why != output_refusal::none ? refused(why, error) : adopt(fd);
    }
    static unsigned serial = 0;
    for (int i = 0; i < temp_name_tries; ++i) {
        const std::string candidate = "." + name_ + ".vok-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        const int fd = make_judged_at(folder_, candidate, O_RDWR, place, why, error);
        if (why != output_refusal::none) return refused(why, error);
        if (fd != -1) {
            temp_ = candidate;
            // A signal that ends the run before its end takes it away too.
            temp_slot_ = platform::remember_temporary(folder_, temp_);
            // The file keeps the permissions of the one it replaces.
            if (exists) ::fchmod(fd, facts.st_mode & 07777);
            return adopt(fd);
        }
        if (errno != EEXIST) break;
    }
    // A folder where no new file can be made (a file writable in a folder
    // that is not) takes the results in place, as it always could: opened
    // as it is, judged, and only then emptied.
    if (!exists) return false;
    const int fd = open_judged_at(folder_, name_, O_RDWR | O_TRUNC, place, why, error);
    return fd == -1 && why != output_refusal::none ? refused(why, error) : adopt(fd);
}

std::ostream* results_file::stream() { return file_.get_ostream(); }

bool results_file::finish(bool keep) {
    if (!file_.is_open()) return true;
    if (!uni::finish_results_file(file_)) {
        discard();
        return false;
    }
    if (temp_.empty()) return true;
    if (!keep) {
        discard();
        return true;
    }
    if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
        print_error("prob writing results file: %s: %s\n", target_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    temp_.clear();
    platform::forget_temporary(temp_slot_);
    temp_slot_ = -1;
    return true;
}
