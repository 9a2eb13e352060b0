#include "frame/dir/confined_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace confined {

namespace {

constexpr mode_t k_folder_mode = 0755;
constexpr mode_t k_file_mode = 0644;
// Names tried before a folder is taken as one where no new file can be made.
constexpr int k_name_tries = 100;
constexpr int k_folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool is_one_component(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The folder `name` of `folder`, its last component not followed. A link
// there answers as "not a folder"; it is said as the link it is (ELOOP).
int open_folder_at(int folder, const std::string& name)
{
    const int fd = ::openat(folder, name.c_str(), k_folder_flags);
    if (fd == -1 && errno == ENOTDIR) {
        struct stat st {};
        errno = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    }
    return fd;
}

}  // namespace

int open_root(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    return open_folder_at(AT_FDCWD, path);
}

std::string normalised_folder_path(const std::string& path)
{
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t from = 0; from < path.size();) {
        size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        const size_t length = end - from;
        if (length != 0 && !(length == 1 && path[from] == '.')) {
            if (!out.empty() && out.back() != '/') out += '/';
            out.append(path, from, length);
        }
        from = end + 1;
    }
    if (out.empty() && !path.empty()) out = ".";
    return out;
}

int open_folder_path(const std::string& path, bool make)
{
    const std::string clean = normalised_folder_path(path);
    if (clean.empty() || clean.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    const bool absolute = clean[0] == '/';
    int folder = ::open(absolute ? "/" : ".", k_folder_flags);
    for (size_t from = absolute ? 1 : 0; folder != -1 && from < clean.size();) {
        size_t end = clean.find('/', from);
        if (end == std::string::npos) end = clean.size();
        const std::string name = clean.substr(from, end - from);
        from = end + 1;
        if (name == ".") continue;  // the whole path was "."
        const int next = name == ".." ? ::openat(folder, "..", k_folder_flags) : open_child_folder(folder, name, make);
        close_quietly(folder);
        folder = next;
    }
    return folder;
}

int open_child_folder(int folder, const std::string& name, bool make)
{
    if (!is_one_component(name)) {
        errno = EINVAL;
        return -1;
    }
    const int fd = open_folder_at(folder, name);
    if (fd != -1 || errno != ENOENT || !make) return fd;
    // Made here or by someone else meanwhile: either way it is opened again
    // under the same rules.
    if (::mkdirat(folder, name.c_str(), k_folder_mode) != 0 && errno != EEXIST) return -1;
    return ::openat(folder, name.c_str(), k_folder_flags);
}

int create_unique_file(int folder, const std::string& prefix, const std::string& suffix, std::string& name)
{
    static std::atomic<unsigned long> serial{0};
    const std::string head = prefix + "." + std::to_string(::getpid()) + "-";
    for (int i = 0; i < k_name_tries; ++i) {
        name = head + std::to_string(serial++) + suffix;
        if (!is_one_component(name)) {
            errno = EINVAL;
            return -1;
        }
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                k_file_mode);
        if (fd != -1 || errno != EEXIST) return fd;
    }
    return -1;
}

bool move_no_replace(int from_folder, const std::string& from, int to_folder, const std::string& to)
{
    if (!is_one_component(from) || !is_one_component(to)) {
        errno = EINVAL;
        return false;
    }
    if (::renameat2(from_folder, from.c_str(), to_folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a new link fails as well when the name
    // is taken, and never follows a link at either end.
    if (::linkat(from_folder, from.c_str(), to_folder, to.c_str(), 0) != 0) return false;
    ::unlinkat(from_folder, from.c_str(), 0);
    return true;
}

int open_regular_file(int folder, const std::string& name, struct stat& facts)
{
    if (!is_one_component(name)) {
        errno = EINVAL;
        return -1;
    }
    // The type is known before anything is opened: opening a device or a
    // FIFO can act on it or wait.
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == -1) return -1;
    // Replaced between the look and the open: not the file looked at.
    if (::fstat(fd, &facts) != 0 || facts.st_dev != named.st_dev || facts.st_ino != named.st_ino) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool same_contents(int a, int b)
{
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    errno = 0;
    if (sa.st_size != sb.st_size) return false;
    constexpr size_t k_chunk = 65536;
    std::vector<char> left(k_chunk), right(k_chunk);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(a, left.data(), k_chunk, at);
        if (got < 0) return false;
        if (got == 0) {
            // Both ended here, unless the other grew meanwhile.
            const ssize_t more = ::pread(b, right.data(), 1, at);
            if (more < 0) return false;
            errno = 0;
            return more == 0;
        }
        size_t have = 0;
        while (have < size_t(got)) {
            const ssize_t part = ::pread(b, right.data() + have, size_t(got) - have, at + off_t(have));
            if (part < 0) return false;
            if (part == 0) break;
            have += size_t(part);
        }
        errno = 0;
        if (have != size_t(got) || std::memcmp(left.data(), right.data(), have) != 0) return false;
        at += got;
    }
}

void close_quietly(int fd)
{
    if (fd < 0) return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace confined
