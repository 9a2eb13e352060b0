#include "frame/io/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "frame/io/results_guard.h"
#include "platform/mount_facts.h"
#include "util/text/paths.h"

namespace {

// As many links as the system itself follows on one lookup.
constexpr int link_limit = 40;
constexpr int step_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// A proc link is followed: the kernel gives what it stands for.
constexpr int proc_link_flags = O_PATH | O_CLOEXEC;
constexpr mode_t new_file_mode = 0644;
constexpr mode_t new_folder_mode = 0755;

struct step {
    std::string name;
    bool from_link = false;  // part of a link's text
};

// A path whose text says it is a folder: "a/", "a/.", ".".
bool spelled_as_folder(const std::string& path) {
    if (path == "." || path.back() == '/') return true;
    return path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0;
}

void close_kept(int fd) {
    const int kept = errno;
    if (fd != -1) ::close(fd);
    errno = kept;
}

// The whole text of the link open on `fd`.
bool link_text(int fd, std::string& text) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            text.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() > 65536) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

const evidence& nothing_read() {
    static const evidence none;
    return none;
}

// A folder of a proc file system: its links are what a process has open.
bool on_proc(int folder) {
    uint64_t kind = 0;
    return platform::fs_magic_of_fd(folder, kind) && kind == platform::fs_kind::proc;
}

}  // namespace

output_refusal judge_opened(int fd, const output_place& place, int& error) {
    const output_refusal why = refusal_of_opened(fd, place.read ? *place.read : nothing_read(),
                                                 place.facts ? *place.facts : host_system());
    if (why == output_refusal::unreachable) error = errno;
    return why;
}

namespace {

// What opening the place's own name gave. A file reached through a proc
// link has no folder the walk judged: it is judged as a standard stream
// is, its folder found by the name the system gives it.
output_refusal judge_reached(int fd, const output_place& place, int& error) {
    if (!place.proc_link) return judge_opened(fd, place, error);
    std::string name;
    const output_refusal why = descriptor_refusal_of(fd, place.read ? *place.read : nothing_read(),
                                                     place.facts ? *place.facts : host_system(), name);
    if (why == output_refusal::unreachable) error = errno;
    return why;
}

// `fd` kept when `judged` lets it pass, else closed: -1 with `why`.
int kept_unless_refused(int fd, output_refusal judged, output_refusal& why) {
    why = judged;
    if (why == output_refusal::none) return fd;
    close_kept(fd);
    errno = EPERM;
    return -1;
}

int kept_if_allowed(int fd, const output_place& place, output_refusal& why, int& error) {
    return kept_unless_refused(fd, judge_opened(fd, place, error), why);
}

}  // namespace

held_descriptor::~held_descriptor() {
    if (fd_ != -1) ::close(fd_);
}

int output_place::folder_fd() const { return folder ? folder->fd() : -1; }

output_refusal walk_output(const std::string& path, bool folder, output_place& place, int& error) {
    place = output_place();
    place.given = path;
    error = 0;
    const auto unreachable = [&error](int why, int open_fd) {
        close_kept(open_fd);
        error = why;
        return output_refusal::unreachable;
    };
    if (path.empty()) return unreachable(ENOENT, -1);
    const bool folder_named = folder || spelled_as_folder(path);
    int at = ::open(path[0] == '/' ? "/" : ".", folder_flags);
    if (at == -1) return unreachable(errno, -1);
    std::deque<step> todo;
    for (std::string& name : path_names(path)) todo.push_back({std::move(name), false});
    int links = 0;
    while (!todo.empty()) {
        const step here = std::move(todo.front());
        todo.pop_front();
        if (here.name == "..") {
            const int up = ::openat(at, "..", folder_flags);
            if (up == -1) return unreachable(errno, at);
            ::close(at);
            at = up;
            continue;
        }
        int next = ::openat(at, here.name.c_str(), step_flags);
        if (next == -1) {
            if (errno != ENOENT) return unreachable(errno, at);
            // Missing from here on: the rest is made below `at`.
            bool from_link = here.from_link, up = false;
            place.names = {here.name};
            for (const step& s : todo) {
                from_link = from_link || s.from_link;
                up = up || s.name == "..";
                place.names.push_back(s.name);
            }
            if (from_link) {
                place.names.clear();
                close_kept(at);
                return output_refusal::dangling_link;
            }
            if (up) {
                place.names.clear();
                close_kept(at);
                return output_refusal::up_from_missing;
            }
            if (folder_named && !folder) {
                place.names.clear();
                return unreachable(EISDIR, at);
            }
            place.folder = std::make_shared<const held_descriptor>(at);
            return output_refusal::none;
        }
        struct stat st {};
        if (::fstat(next, &st) != 0) {
            close_kept(next);
            return unreachable(errno, at);
        }
        // A link of a proc file system stands for what a process has open:
        // the kernel follows it, to that and not to its text.
        const bool through_proc = S_ISLNK(st.st_mode) && on_proc(at);
        if (through_proc) {
            ::close(next);
            if (++links > link_limit) return unreachable(ELOOP, at);
            next = ::openat(at, here.name.c_str(), proc_link_flags);
            if (next == -1 || ::fstat(next, &st) != 0) {
                const int why = errno;
                close_kept(next);
                return unreachable(why, at);
            }
        }
        if (S_ISLNK(st.st_mode)) {
            std::string text;
            const bool read = ++links <= link_limit && link_text(next, text);
            const int why = links > link_limit ? ELOOP : (read && text.empty() ? ENOENT : errno);
            ::close(next);
            if (!read || text.empty()) return unreachable(why, at);
            if (text[0] == '/') {
                const int root = ::open("/", folder_flags);
                if (root == -1) return unreachable(errno, at);
                ::close(at);
                at = root;
            }
            const std::vector<std::string> names = path_names(text);
            for (auto it = names.rbegin(); it != names.rend(); ++it) todo.push_front({*it, true});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ::close(at);
            at = next;
            continue;
        }
        ::close(next);
        if (!todo.empty() || folder_named) return unreachable(ENOTDIR, at);
        place.folder = std::make_shared<const held_descriptor>(at);
        place.names = {here.name};
        place.exists = true;
        place.proc_link = through_proc;
        return output_refusal::none;
    }
    if (!folder) return unreachable(EISDIR, at);
    place.folder = std::make_shared<const held_descriptor>(at);
    place.exists = true;
    return output_refusal::none;
}

output_refusal judge_place(const output_place& place, int& error) {
    error = 0;
    if (place.empty()) return output_refusal::none;
    if (place.proc_link) {
        // Nothing is made in a proc folder: what its link gives is all.
        const int there = ::openat(place.folder_fd(), place.names[0].c_str(), proc_link_flags);
        if (there == -1) {
            error = errno;
            return output_refusal::unreachable;
        }
        const output_refusal why = judge_reached(there, place, error);
        close_kept(there);
        return why;
    }
    const int there =
        place.exists && place.names.size() == 1 ? ::openat(place.folder_fd(), place.names[0].c_str(), step_flags) : -1;
    const output_refusal why = judge_walked(there, place.folder_fd(), place.read ? *place.read : nothing_read(),
                                            place.facts ? *place.facts : host_system(), error);
    close_kept(there);
    return why;
}

output_refusal judge_walked(int itself, int folder, const evidence& read, const system_facts& facts, int& error) {
    error = 0;
    // A file read, or a folder examined, is said as such even where the
    // file system is read whole as well.
    const output_refusal own = itself == -1 ? output_refusal::none : refusal_of_opened(itself, read, facts);
    const int own_error = own == output_refusal::unreachable ? errno : 0;
    if (own != output_refusal::none && !closure_reason(own)) {
        error = own_error;
        return own;
    }
    const output_refusal above = refusal_of_opened(folder, read, facts);
    if (above == output_refusal::unreachable) error = errno;
    if (above != output_refusal::none && !closure_reason(above)) return above;
    if (own != output_refusal::none) error = own_error;
    return own != output_refusal::none ? own : above;
}

output_refusal judge_output(const std::string& path, bool folder, std::shared_ptr<const evidence> read,
                            const system_facts& facts, output_place& place, int& error) {
    if (path.empty()) {
        // Nothing to write.
        place = output_place();
        error = 0;
        return output_refusal::none;
    }
    const output_refusal walked = walk_output(path, folder, place, error);
    if (walked != output_refusal::none) return walked;
    place.read = std::move(read);
    place.facts = &facts;
    return judge_place(place, error);
}

int make_judged_at(int folder, const std::string& name, int flags, const output_place& place, output_refusal& why,
                   int& error) {
    why = output_refusal::none;
    const int fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            new_file_mode);
    if (fd == -1) return -1;
    const int kept = kept_if_allowed(fd, place, why, error);
    if (kept == -1) ::unlinkat(folder, name.c_str(), 0);
    return kept;
}

int open_judged_at(int folder, const std::string& name, int flags, const output_place& place, output_refusal& why,
                   int& error) {
    why = output_refusal::none;
    // Never emptied on opening: what is there is judged first. Only the
    // proc link the walk followed is followed again.
    const bool follow = place.proc_link && place.names.size() == 1 && name == place.names[0];
    const int fd = ::openat(folder, name.c_str(), (flags & ~(O_TRUNC | O_CREAT | O_EXCL)) | (follow ? 0 : O_NOFOLLOW) |
                                                      O_NOCTTY | O_CLOEXEC);
    if (fd == -1) return -1;
    if (kept_unless_refused(fd, judge_reached(fd, place, error), why) == -1) return -1;
    struct stat st {};
    if ((flags & O_TRUNC) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        close_kept(fd);
        return -1;
    }
    return fd;
}

int open_place_file(const output_place& place, int flags, output_refusal& why, int& error) {
    why = output_refusal::none;
    error = 0;
    if (place.empty() || place.names.size() != 1) {
        errno = ENOENT;
        return -1;
    }
    const std::string& name = place.names[0];
    if (place.proc_link) return open_judged_at(place.folder_fd(), name, flags, place, why, error);
    const int made = make_judged_at(place.folder_fd(), name, flags & ~O_TRUNC, place, why, error);
    if (made != -1 || errno != EEXIST || why != output_refusal::none) return made;
    return open_judged_at(place.folder_fd(), name, flags, place, why, error);
}

int open_place_folder(const output_place& place, bool make, output_refusal& why, int& error) {
    why = output_refusal::none;
    error = 0;
    if (place.empty()) {
        errno = ENOENT;
        return -1;
    }
    int at = ::openat(place.folder_fd(), ".", folder_flags);
    if (at == -1 || kept_if_allowed(at, place, why, error) == -1) return -1;
    for (const std::string& name : place.names) {
        if (make && ::mkdirat(at, name.c_str(), new_folder_mode) != 0 && errno != EEXIST) {
            close_kept(at);
            return -1;
        }
        // A link put at the name since is not followed: ELOOP or ENOTDIR.
        const int next = ::openat(at, name.c_str(), folder_flags | O_NOFOLLOW);
        close_kept(at);
        if (next == -1 || kept_if_allowed(next, place, why, error) == -1) return -1;
        at = next;
    }
    const int usable = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close_kept(at);
    return usable;
}
