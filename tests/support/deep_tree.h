#pragma once
// A chain of folders made one level at a time below a parent, so that it can
// go past the host's PATH_MAX (a path that long can be neither made nor
// removed whole), with a file written in the deepest; all removed again from
// the deepest, climbing by "..", with no more than two folders open at once.
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace vok_test {

class deep_tree {
public:
    // Folders named `name` until the path below `parent` passes `length`
    // bytes; `file` (when not empty) with `bytes` in the deepest.
    deep_tree(const std::string& parent, const std::string& name, size_t length, const std::string& file = "",
              const std::string& bytes = "")
        : parent_(parent), name_(name), file_(file) {
        path_ = parent;
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && path_.size() <= length) {
            if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
            ++levels_;
            path_ += "/" + name;
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0 && !file.empty()) {
            const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) {
                made_file_ = ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
                ::close(out);
            }
        }
        made_all_ = fd >= 0 && path_.size() > length && (file.empty() || made_file_);
        if (fd >= 0) ::close(fd);
    }
    ~deep_tree() {
        int fd = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (size_t i = 0; fd >= 0 && i < levels_; ++i) {
            const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd >= 0 && !file_.empty()) ::unlinkat(fd, file_.c_str(), 0);
        for (size_t i = 0; fd >= 0 && i < levels_; ++i) {
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd >= 0) ::unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
        }
        if (fd >= 0) ::close(fd);
    }
    deep_tree(const deep_tree&) = delete;
    deep_tree& operator=(const deep_tree&) = delete;

    // The deepest folder's path, and whether the whole chain (and the file)
    // could be made.
    const std::string& path() const { return path_; }
    bool made() const { return made_all_; }
    size_t levels() const { return levels_; }

private:
    std::string parent_, name_, file_, path_;
    size_t levels_ = 0;
    bool made_file_ = false;
    bool made_all_ = false;
};

}  // namespace vok_test
