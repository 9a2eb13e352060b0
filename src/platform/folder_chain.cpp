#include "platform/folder_chain.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace platform {

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The folder `name` of `parent`, a link there not followed (ELOOP).
int open_child(int parent, const std::string& name) {
    const int fd = open_for_reading(parent, name.c_str(), folder_flags | O_NOFOLLOW);
    if (fd == -1 && errno == ENOTDIR) {
        file_facts facts;
        errno = stat_at(parent, name, facts, false) && facts.type() == link_type ? ELOOP : ENOTDIR;
    }
    return fd;
}

bool out_of_descriptors(int error) { return error == EMFILE || error == ENFILE; }

// Levels one chain may hold under the process's descriptor limit. A run
// holds a few chains at once (its walk's, its reads') beside its own files
// and the listings' copies: each chain takes an eighth of what a reserve
// leaves, and never fewer than the anchor and the deepest folder.
size_t levels_allowed(size_t most) {
    constexpr rlim_t reserve = 16;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
    const rlim_t share = limit.rlim_cur > reserve ? (limit.rlim_cur - reserve) / 8 : 0;
    return static_cast<size_t>(std::clamp<rlim_t>(share, 2, most));
}

}  // namespace

int open_long_path(std::string_view path, int flags) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::string whole(path);
    int fd = open_for_reading(AT_FDCWD, whole.c_str(), flags);
    if (fd != -1 || errno != ENAMETOOLONG) return fd;
    // One component at a time from where the path starts; each is looked up
    // as the whole path would be (links followed: this path is as named).
    int at = ::open(path[0] == '/' ? "/" : ".", folder_flags);
    size_t from = 0;
    while (at != -1) {
        while (from < path.size() && path[from] == '/') ++from;
        size_t end = path.find('/', from);
        if (end == std::string_view::npos) end = path.size();
        size_t next = end;
        while (next < path.size() && path[next] == '/') ++next;
        const std::string name(path.substr(from, end - from));
        const bool last = next >= path.size();
        if (name.empty()) return at;  // the path was all separators
        fd = open_for_reading(at, name.c_str(), last ? flags : folder_flags);
        const int saved = errno;
        ::close(at);
        errno = saved;
        if (last || fd == -1) return fd;
        at = fd;
        from = next;
    }
    return -1;
}

folder_chain::~folder_chain() { close(); }

void folder_chain::set_anchor(std::string_view anchor) {
    close();
    anchor_.assign(anchor.empty() ? anchor : without_trailing_slashes(anchor));
}

bool folder_chain::below_anchor(std::string_view path) const {
    if (anchor_.empty() || path.size() <= anchor_.size() || path.compare(0, anchor_.size(), anchor_) != 0) return false;
    if (anchor_.back() != '/' && path[anchor_.size()] != '/') return false;
    // Something more than separators follows.
    return path.find_first_not_of('/', anchor_.size()) != std::string_view::npos;
}

void folder_chain::drop_from(size_t k) {
    while (levels_.size() > k) {
        ::close(levels_.back().fd);
        levels_.pop_back();
    }
}

bool folder_chain::take_step(size_t end, int fd) {
    file_facts facts;
    if (!stat_fd(fd, facts)) return false;
    for (const step& s : steps_) {
        if (s.dev == facts.dev && s.ino == facts.ino) {
            errno = ELOOP;
            return false;
        }
    }
    steps_.push_back({end, facts.dev, facts.ino});
    return true;
}

bool folder_chain::hold_fewer() {
    level_cap_ = 2;
    if (levels_.size() <= 2) return false;
    // The steps stay: they still name every folder down to the deepest.
    for (size_t k = 1; k + 1 < levels_.size(); ++k) ::close(levels_[k].fd);
    levels_.erase(levels_.begin() + 1, levels_.end() - 1);
    return true;
}

void folder_chain::close() {
    drop_from(0);
    steps_.clear();
    path_.clear();
    outside_ = false;
}

int folder_chain::open_outside(std::string_view path) {
    if (outside_ && levels_.size() == 1 && path_ == path) return levels_[0].fd;
    close();
    const int fd = open_long_path(path, folder_flags);
    if (fd == -1) return -1;
    path_.assign(path);
    levels_.push_back({path_.size(), fd});
    outside_ = true;
    return fd;
}

int folder_chain::open(std::string_view path) {
    path = without_trailing_slashes(path);
    const bool at_anchor = !anchor_.empty() && path == anchor_;
    if (!at_anchor && !below_anchor(path)) return open_outside(path);
    if (outside_) close();
    // The levels held whose folders lie on the way to `path`.
    size_t k = 0;
    while (k < levels_.size()) {
        const size_t end = levels_[k].end;
        if (end > path.size() || path.compare(0, end, path_, 0, end) != 0) break;
        if (end != path.size() && path[end] != '/' && path[end - 1] != '/') break;
        ++k;
    }
    drop_from(k);
    // The steps past the deepest level kept lie on the way to another path.
    const size_t kept_end = levels_.empty() ? 0 : levels_.back().end;
    while (!steps_.empty() && (levels_.empty() || steps_.back().end > kept_end)) steps_.pop_back();
    path_.assign(path);
    if (levels_.empty()) {
        level_cap_ = levels_allowed(most_levels);
        const int fd = open_long_path(anchor_, folder_flags);
        if (fd == -1) return -1;
        if (!take_step(anchor_.size(), fd)) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        levels_.push_back({anchor_.size(), fd});
    }
    for (size_t from = levels_.back().end; from < path_.size();) {
        while (from < path_.size() && path_[from] == '/') ++from;
        if (from >= path_.size()) break;
        size_t end = path_.find('/', from);
        if (end == std::string::npos) end = path_.size();
        const std::string name = path_.substr(from, end - from);
        from = end;
        if (name == ".") continue;
        if (name == "..") {
            // A listing never names one; it would lead out of the tree.
            errno = EINVAL;
            return -1;
        }
        int fd = open_child(levels_.back().fd, name);
        // Out of descriptors: the levels between the anchor and the parent
        // go, and the child is asked for again from its parent.
        if (fd == -1 && out_of_descriptors(errno) && hold_fewer()) fd = open_child(levels_.back().fd, name);
        if (fd == -1) return -1;
        if (!take_step(end, fd)) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        if (levels_.size() >= level_cap_) {
            // The deepest level gives way to its child.
            ::close(levels_.back().fd);
            levels_.back() = {end, fd};
        } else {
            levels_.push_back({end, fd});
        }
    }
    return levels_.back().fd;
}

}  // namespace platform
