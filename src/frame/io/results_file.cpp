#include "frame/io/results_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
constexpr mode_t new_file_mode = 0644;
// Bytes of the target's name kept in the new file's at most, so that it
// stays a name the folder takes: cut where no character is split, since a
// file system that takes only well-formed names (ntfs-3g) would refuse it.
constexpr size_t kept_name_bytes = 200;

// A name beside `name` that no other run, and no one watching the folder,
// can tell before it is made: the process and a random part.
std::string temporary_name(const std::string& name) {
    static unsigned serial = 0;
    uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) random = 0;
    random ^= ++serial;
    char tail[24];
    std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random));
    return "." + name.substr(0, uni::utf8_cut_length(name, kept_name_bytes)) + ".vok-" + std::to_string(::getpid()) + "-" + tail;
}

}  // namespace

results_file::~results_file() {
    discard();
    confined::close_quietly(folder_);
}

void results_file::discard() {
    // Only the file this run made goes: one another process has put at its
    // name since is left as it is.
    if (!temp_.empty() && folder_ != -1) platform::remove_own_file(folder_, temp_, temp_dev_, temp_ino_);
    if (file_.is_open()) file_.close();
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
    for (int i = 0; i < temp_name_tries; ++i) {
        const std::string candidate = temporary_name(name_);
        int fd = -1;
        platform::file_facts made;
        {
            // Made and remembered with the ending signals held: one that
            // came between the two would leave the file behind.
            const platform::ending_signals_held held;
            fd = ::openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          new_file_mode);
            if (fd != -1) {
                platform::temporary_made();
                if (!platform::stat_fd(fd, made)) {
                    // Never the case on a descriptor just opened; without its
                    // numbers the file could not be told from another later.
                    ::unlinkat(folder_, candidate.c_str(), 0);
                    confined::close_quietly(fd);
                    return false;
                }
                temp_slot_ = platform::remember_temporary(folder_, candidate, made.dev, made.ino);
            }
        }
        if (fd == -1) {
            if (errno != EEXIST) break;
            continue;
        }
        temp_ = candidate;
        temp_dev_ = made.dev;
        temp_ino_ = made.ino;
        why = judge_opened(fd, place, error);
        if (why != output_refusal::none) {
            platform::remove_own_file(folder_, temp_, temp_dev_, temp_ino_);
            confined::close_quietly(fd);
            temp_.clear();
            platform::forget_temporary(temp_slot_);
            temp_slot_ = -1;
            errno = EPERM;
            return refused(why, error);
        }
        // The file keeps the permissions of the one it replaces.
        if (exists) ::fchmod(fd, facts.st_mode & 07777);
        return adopt(fd);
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
    // The name given the report is the one this run's file was made under:
    // what another process has put there since is not its report. Asked
    // while the file is open, so that its numbers cannot be another's, and
    // again just before the renaming.
    const auto replaced = [&] {
        if (temp_.empty() || !keep || platform::names_own_file(folder_, temp_, temp_dev_, temp_ino_)) return false;
        print_error("prob writing results file: %s: another file took the place of %s\n", target_.c_str(),
                    temp_.c_str());
        discard();
        return true;
    };
    if (replaced()) return false;
    if (!uni::finish_results_file(file_)) {
        discard();
        return false;
    }
    if (temp_.empty()) return true;
    if (!keep) {
        discard();
        return true;
    }
    if (replaced()) return false;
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
