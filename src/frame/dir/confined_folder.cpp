#include "frame/dir/confined_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

void close_quietly(int fd)
{
    if (fd < 0) return;
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace confined
