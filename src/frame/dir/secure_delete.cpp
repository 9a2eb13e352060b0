#include "frame/dir/secure_delete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "frame/dir/qe_portable_dir.h"
#include "frame/options/cmd_params.h"
#include "util/kv/random_values.h"
#include "util/text/uni.h"

namespace qeportdir {

namespace {

// A descriptor closed on scope exit.
class fd_holder {
public:
    explicit fd_holder(int fd = -1) : fd_(fd) {}
    ~fd_holder() { reset(); }
    fd_holder(const fd_holder&) = delete;
    fd_holder& operator=(const fd_holder&) = delete;
    fd_holder(fd_holder&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    fd_holder& operator=(fd_holder&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int file_flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A file's directory (open) and its name in it.
struct located {
    fd_holder dir;
    std::string name;
};

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Opens the named directory itself, never through a final symbolic link.
fd_holder open_named_dir(const std::string& path) {
    return fd_holder(::open(without_trailing_slashes(path).c_str(), dir_flags));
}

// The entry at path, which must lie below root: the relative part is opened
// component by component, no component a link, ".", ".." or empty.
bool locate_below(located& out, const std::string& root, const std::string& path) {
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    std::string rest = without_trailing_slashes(path.substr(root.size() + 1));
    fd_holder dir = open_named_dir(root);
    if (!dir.ok() || rest.empty() || rest == "/") return false;
    size_t start = 0;
    while (true) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) {
            out.dir = std::move(dir);
            out.name = part;
            return true;
        }
        fd_holder next(::openat(dir.get(), part.c_str(), dir_flags));
        if (!next.ok()) return false;
        dir = std::move(next);
        start = slash + 1;
    }
}

// A regular file with one link, opened for writing without creating,
// following or blocking; -1 otherwise.
fd_holder open_regular(int dir_fd, const std::string& name) {
    fd_holder fd(::openat(dir_fd, name.c_str(), file_flags));
    if (!fd.ok()) return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) fd.reset();
    return fd;
}

bool write_fully(int fd, const void* data, size_t count, off_t offset) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::pwrite(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= (size_t)n;
        offset += n;
    }
    return true;
}

// Zeros over the whole length, then synced; the file never grows.
bool zero_fill(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    static const char zeros[64 * 1024] = {};
    const uint64_t end = (uint64_t)st.st_size;
    for (uint64_t at = 0; at < end;) {
        const size_t n = (size_t)std::min<uint64_t>(sizeof zeros, end - at);
        if (!write_fully(fd, zeros, n, (off_t)at)) return false;
        at += n;
    }
    return ::fsync(fd) == 0;
}

// Down to the single byte 'a', synced.
bool cut_to_one_byte(int fd) {
    return ::ftruncate(fd, 0) == 0 && write_fully(fd, "a", 1, 0) && ::fsync(fd) == 0;
}

bool rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return ::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0;
}

// %TEMP% as a directory, or -1 when TEMP is unset, empty or no directory.
fd_holder open_temp_dir() {
    const char* temp = std::getenv("TEMP");
    if (!temp || !*temp) return fd_holder();
    return fd_holder(::open(temp, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string temp_path_text(const std::string& name) {
    const char* temp = std::getenv("TEMP");
    return std::string(temp ? temp : "") + "/" + name;
}

void progress_line(cmd_params* options, const char* format, const std::string& a) {
    if (options && options->progress) std::fprintf(stderr, format, a.c_str());
}

// Cut, random name, move to %TEMP%, remove: the steps after the zero fill,
// on a file located in dir. Updates state; true when the file was removed.
bool destroy_filled_file(located& where, uint64_t& state, uint64_t count, cmd_params* options,
                         const std::string& shown_path) {
    cmd_params::debug_printf(options, "-----------");
    cmd_params::debug_printf(options, "resize: %s", shown_path.c_str());
    {
        fd_holder fd = open_regular(where.dir.get(), where.name);
        if (!fd.ok() || !cut_to_one_byte(fd.get())) {
            progress_line(options, "can't access: %s\n", shown_path);
            return false;
        }
    }
    state |= wipe_state::cut;

    std::string current = where.name;
    int current_dir = where.dir.get();
    std::string dir_text = shown_path.substr(0, shown_path.size() - where.name.size());
    const std::string fresh = random_alnum_string(4) + std::to_string(count);
    if (rename_no_replace(current_dir, current, current_dir, fresh)) {
        cmd_params::debug_printf(options, "rename: %s => %s", shown_path.c_str(), (dir_text + fresh).c_str());
        current = fresh;
        state |= wipe_state::renamed;
    }
    std::string shown_now = dir_text + current;
    fd_holder temp = open_temp_dir();
    if (temp.ok() && rename_no_replace(current_dir, current, temp.get(), current)) {
        cmd_params::debug_printf(options, "move: %s => %s", shown_now.c_str(), temp_path_text(current).c_str());
        current_dir = temp.get();
        shown_now = temp_path_text(current);
        state |= wipe_state::moved;
    }
    const bool removed = ::unlinkat(current_dir, current.c_str(), 0) == 0;
    state |= wipe_state::deleted;
    cmd_params::debug_printf(options, "delete: %s", shown_now.c_str());
    if (options && options->progress)
        std::fprintf(stderr, "deleted: %s - %s", shown_path.c_str(), removed ? "success\n" : "failed\n");
    return removed;
}

bool is_dot_entry(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'/')) p.pop_back();
    size_t slash = p.rfind(L'/');
    std::wstring last = slash == std::wstring::npos ? p : p.substr(slash + 1);
    return last == L"." || last == L"..";
}

}  // namespace

int wipe_walk_entry(const std::wstring& path, bool is_dir, void* context, cmd_params* options) {
    auto* ctx = static_cast<wipe_context*>(context);
    if (path.empty() || !ctx) return 0;
    if (ctx->states.count(path)) return 0;
    if (is_dir) {
        if (!is_dot_entry(path)) ctx->states.emplace(path, wipe_state::directory);
        return 0;
    }
    const std::string narrow = uni::to_utf8(path);
    located where;
    bool filled = false;
    if (locate_below(where, uni::to_utf8(ctx->root), narrow)) {
        fd_holder fd = open_regular(where.dir.get(), where.name);
        filled = fd.ok() && zero_fill(fd.get());
    }
    ctx->states.emplace(path, filled ? wipe_state::filled : wipe_state::fill_failed);
    if (filled) {
        cmd_params::debug_printf(options, "wipe: %s", narrow.c_str());
        progress_line(options, "wiped: %s\n", narrow);
    } else {
        cmd_params::debug_printf(options, "not wiped: %s", narrow.c_str());
        progress_line(options, "not wiped: %s\n", narrow);
    }
    return 0;
}

bool secure_delete_tree(const std::wstring& root, const std::vector<filename_filter>* filters, int depth,
                        cmd_params* options, wipe_state_map* states) {
    if (states) states->clear();
    if (root.empty() || !filters || !options) return false;
    if (root.find_first_of(L"*?") != std::wstring::npos) return false;
    wipe_context ctx;
    ctx.root = root;
    while (!ctx.root.empty() && ctx.root.back() == L'/') ctx.root.pop_back();
    if (ctx.root.empty()) return false;  // never the whole file system
    const std::string root_text = uni::to_utf8(ctx.root);
    {
        // The root itself: a directory, not reached through a final link.
        fd_holder check = open_named_dir(root_text);
        if (!check.ok()) return false;
    }
    walk_tree_utf16(ctx.root + L"/", filters, wipe_walk_entry, &ctx, options, depth);
    if (ctx.states.empty()) return false;

    bool all_done = true;
    uint64_t count = 0;
    for (auto it = ctx.states.rbegin(); it != ctx.states.rend(); ++it, ++count) {
        if (it->second == wipe_state::directory) continue;
        if (it->second != wipe_state::filled) {
            all_done = false;  // refused or not overwritten: left alone
            continue;
        }
        located where;
        const std::string narrow = uni::to_utf8(it->first);
        if (!locate_below(where, root_text, narrow) ||
            !destroy_filled_file(where, it->second, count, options, narrow))
            all_done = false;
    }

    if (filters->empty() || (*filters)[0].any_name) {
        for (auto it = ctx.states.rbegin(); it != ctx.states.rend(); ++it) {
            if (it->second != wipe_state::directory) continue;
            const std::string narrow = without_trailing_slashes(uni::to_utf8(it->first));
            if (narrow == root_text) {
                ::rmdir(root_text.c_str());
            } else {
                located where;
                if (locate_below(where, root_text, narrow)) ::unlinkat(where.dir.get(), where.name.c_str(), AT_REMOVEDIR);
            }
            it->second |= wipe_state::deleted;
            progress_line(options, "deleted: %s\n", narrow);
        }
    }
    if (states) *states = ctx.states;
    return all_done;
}

bool secure_delete_file(const std::wstring& path) {
    if (path.empty()) return false;
    const std::string narrow = uni::to_utf8(path);
    if (narrow.empty() || narrow.back() == '/') return false;
    const size_t slash = narrow.rfind('/');
    located where;
    where.name = slash == std::string::npos ? narrow : narrow.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : narrow.substr(0, slash));
    if (where.name == "." || where.name == "..") return false;
    // The caller named the directory; only the file itself is never a link.
    where.dir = fd_holder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!where.dir.ok()) return false;
    {
        fd_holder fd = open_regular(where.dir.get(), where.name);
        if (!fd.ok() || !zero_fill(fd.get())) return false;
    }
    uint64_t state = wipe_state::filled;
    return destroy_filled_file(where, state, 0, nullptr, narrow);
}

}  // namespace qeportdir
