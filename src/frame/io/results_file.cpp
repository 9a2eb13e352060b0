#include "frame/io/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/console/status_line.h"
#include "platform/platform.h"
#include "util/text/uni.h"

namespace {

// Names tried for the new file before giving up.
constexpr int temp_name_tries = 100;

}  // namespace

results_file::~results_file() { discard(); }

void results_file::discard() {
    if (file_.is_open()) file_.close();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool results_file::open(const std::string& target) {
    discard();
    target_ = target;
    // A link names where the results go; the new file is made beside the
    // file it points to, so that the renaming replaces that file.
    char buffer[PATH_MAX];
    if (::realpath(target.c_str(), buffer)) target_ = buffer;
    platform::file_facts facts;
    const bool exists = platform::stat_path(target_, facts, true);
    if (exists && facts.type() == platform::fifo_type) {
        // The examiner's own reader is at the other end; the readers' open,
        // which refuses FIFOs as evidence, is not the one for this.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd == -1) return false;
        file_.fd = fd;
        file_.opened = 1;
        file_.writable = 1;
        file_.path = uni::to_wide(target_);
        return true;
    }
    if (exists && facts.type() != platform::regular_file_type) return file_.open(target_, true, false, false);

    const size_t cut = target_.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : target_.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? target_ : target_.substr(cut + 1);
    static unsigned serial = 0;
    for (int i = 0; i < temp_name_tries; ++i) {
        const std::string candidate = folder + "." + name + ".vok-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(serial++);
        if (file_.create_new(candidate, false)) {
            temp_ = candidate;
            // The file keeps the permissions of the one it replaces.
            if (exists) ::fchmod(file_.fd, static_cast<mode_t>(facts.mode & 07777));
            return true;
        }
        if (errno != EEXIST) break;
    }
    // A folder where no new file can be made (a file writable in a folder
    // that is not) takes the results in place, as it always could.
    return exists && file_.open(target_, true, false, true);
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
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        print_error("prob writing results file: %s: %s\n", target_.c_str(), std::strerror(errno));
        discard();
        return false;
    }
    temp_.clear();
    return true;
}
