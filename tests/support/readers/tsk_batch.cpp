// Many istat, icat and ifind runs on one image, in one process: sleuthkit's
// command-line readers spend most of a run loading some forty shared
// libraries, and the tests ask them once per record, stream or path. Each
// request is answered by the library function its command-line reader calls
// on the file system it opens, so the bytes are the reader's own; whatever
// this program does not take, or whatever fails, it leaves to the reader
// itself (status 1), so that errors keep the reader's words.
//
// Standard input: requests, each "<n>\n" then n arguments, each "<length>\n"
// and its bytes; the first argument names the reader. Standard output, per
// request: "<status> <length>\n" and the bytes the reader would print, where
// status 0 means done as the reader would with status 0.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <tsk/libtsk.h>

namespace {

bool read_exact(std::string& out, size_t n)
{
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        const size_t r = std::fread(out.data() + got, 1, n - got, stdin);
        if (r == 0) return false;
        got += r;
    }
    return true;
}

bool read_count(size_t& n)
{
    char line[32];
    if (!std::fgets(line, sizeof line, stdin)) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(line, &end, 10);
    if (errno != 0 || end == line || *end != '\n' || v > (1ull << 30)) return false;
    n = size_t(v);
    return true;
}

bool read_request(std::vector<std::string>& args)
{
    size_t n = 0;
    if (!read_count(n) || n > 64) return false;
    args.assign(n, {});
    for (auto& a : args) {
        size_t len = 0;
        if (!read_count(len) || !read_exact(a, len)) return false;
    }
    return true;
}

bool sectors(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

struct file_system {
    TSK_IMG_INFO* img = nullptr;
    TSK_FS_INFO* fs = nullptr;
};

// Images and file systems stay open for the run; a failed open is kept too.
std::map<std::pair<std::string, uint64_t>, file_system> opened;

TSK_FS_INFO* open_fs(const std::string& image, uint64_t offset_sectors)
{
    const auto key = std::make_pair(image, offset_sectors);
    const auto found = opened.find(key);
    if (found != opened.end()) return found->second.fs;
    file_system& f = opened[key];
    f.img = tsk_img_open_sing(image.c_str(), TSK_IMG_TYPE_DETECT, 0);
    if (f.img && offset_sectors <= uint64_t(INT64_MAX) / f.img->sector_size)
        f.fs = tsk_fs_open_img(f.img, TSK_OFF_T(offset_sectors * f.img->sector_size), TSK_FS_TYPE_DETECT);
    tsk_error_reset();
    return f.fs;
}

// Options as the readers take them here: the ones in `takes` (with a value
// when followed by ':'), then the positional arguments.
bool parse(const std::vector<std::string>& args, const std::string& takes,
           std::map<char, std::string>& options, std::vector<std::string>& positional)
{
    size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "--") {
            ++i;
            break;
        }
        const size_t at = takes.find(a[1]);
        if (a.size() != 2 || at == std::string::npos || options.count(a[1])) return false;
        if (at + 1 < takes.size() && takes[at + 1] == ':') {
            if (++i == args.size()) return false;
            options[a[1]] = args[i];
        } else {
            options[a[1]] = "";
        }
    }
    positional.assign(args.begin() + long(i), args.end());
    return true;
}

// A request's options and positional arguments, its offset (-o, in
// sectors) read; false where the reader would be left to answer.
struct taken {
    std::map<char, std::string> o;
    std::vector<std::string> pos;
    uint64_t offset = 0;
};

bool take(const std::vector<std::string>& args, const std::string& takes, size_t positional, taken& t)
{
    if (!parse(args, takes, t.o, t.pos) || t.pos.size() != positional) return false;
    return !t.o.count('o') || sectors(t.o['o'], t.offset);
}

std::optional<std::string> initial_zone;

// stdout is a memory file for the library's own writes; answers go to `out`.
int out_fd = -1;
int capture_fd = -1;

bool write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool reset_capture()
{
    std::fflush(stdout);
    return ::ftruncate(capture_fd, 0) == 0 && ::lseek(capture_fd, 0, SEEK_SET) == 0;
}

std::optional<std::string> captured()
{
    if (std::fflush(stdout) != 0) return std::nullopt;
    const off_t end = ::lseek(capture_fd, 0, SEEK_CUR);
    if (end < 0) return std::nullopt;
    std::string bytes(size_t(end), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t r = ::pread(capture_fd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (r <= 0) return std::nullopt;
        got += size_t(r);
    }
    return bytes;
}

std::optional<std::string> run_istat(const std::vector<std::string>& args)
{
    taken t;
    TSK_INUM_T inum = 0;
    if (!take(args, "z:o:", 2, t) || !sectors(t.pos[1], inum)) return std::nullopt;
    // The reader sets the zone for the process it is: here, request by request.
    if (t.o.count('z')) {
        ::setenv("TZ", t.o['z'].c_str(), 1);
    } else if (initial_zone) {
        ::setenv("TZ", initial_zone->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    TSK_FS_INFO* fs = open_fs(t.pos[0], t.offset);
    if (!fs || !reset_capture()) return std::nullopt;
    const uint8_t failed = fs->istat(fs, TSK_FS_ISTAT_NONE, stdout, inum, 0, 0);
    tsk_error_reset();
    if (failed) return std::nullopt;
    return captured();
}

std::optional<std::string> run_icat(const std::vector<std::string>& args)
{
    taken t;
    if (!take(args, "so:", 2, t)) return std::nullopt;
    TSK_INUM_T inum = 0;
    TSK_FS_ATTR_TYPE_ENUM type = TSK_FS_ATTR_TYPE_DEFAULT;
    uint8_t type_used = 0;
    uint16_t id = 0;
    uint8_t id_used = 0;
    if (tsk_fs_parse_inum(t.pos[1].c_str(), &inum, &type, &type_used, &id, &id_used) != 0) {
        tsk_error_reset();
        return std::nullopt;
    }
    TSK_FS_INFO* fs = open_fs(t.pos[0], t.offset);
    if (!fs || !reset_capture()) return std::nullopt;
    const auto flags = t.o.count('s') ? TSK_FS_FILE_WALK_FLAG_SLACK : TSK_FS_FILE_WALK_FLAG_NONE;
    const uint8_t failed = tsk_fs_icat(fs, inum, type, type_used, id, id_used, flags);
    tsk_error_reset();
    if (failed) return std::nullopt;
    return captured();
}

std::optional<std::string> run_ifind(const std::vector<std::string>& args)
{
    taken t;
    if (!take(args, "n:o:", 1, t) || !t.o.count('n')) return std::nullopt;
    TSK_FS_INFO* fs = open_fs(t.pos[0], t.offset);
    if (!fs) return std::nullopt;
    std::string path = t.o['n'];
    TSK_INUM_T inum = 0;
    const int8_t r = tsk_fs_ifind_path(fs, path.data(), &inum);
    tsk_error_reset();
    if (r < 0) return std::nullopt;
    if (r == 1) return std::string("File not found\n");
    char line[32];
    std::snprintf(line, sizeof line, "%" PRIuINUM "\n", inum);
    return std::string(line);
}

}  // namespace

int main()
{
    if (const char* tz = std::getenv("TZ")) initial_zone = tz;
    out_fd = ::dup(1);
    capture_fd = ::memfd_create("tsk_batch", 0);
    if (out_fd < 0 || capture_fd < 0 || ::dup2(capture_fd, 1) < 0) return 2;
    std::vector<std::string> args;
    while (read_request(args)) {
        std::optional<std::string> bytes;
        if (!args.empty() && args[0] == "istat") bytes = run_istat(args);
        if (!args.empty() && args[0] == "icat") bytes = run_icat(args);
        if (!args.empty() && args[0] == "ifind") bytes = run_ifind(args);
        const std::string head = (bytes ? "0 " + std::to_string(bytes->size()) : std::string("1 0")) + "\n";
        if (!write_all(out_fd, head.data(), head.size())) return 2;
        if (bytes && !write_all(out_fd, bytes->data(), bytes->size())) return 2;
    }
    return std::feof(stdin) ? 0 : 2;
}
