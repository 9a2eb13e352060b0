#include "frame/io/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <unordered_map>

#include "frame/console/status_line.h"
#include "frame/options/file_stats.h"
#include "platform/partition_source.h"
#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/uni.h"

namespace uni {

namespace {

// Files we create are never writable by anyone but their owner.
constexpr int create_mode = 0644;
// Largest chunk asked of one read().
constexpr uint64_t read_chunk = 0x10000000;

bool is_fifo_or_socket(uint64_t mode) {
    const uint64_t type = mode & 0xF000;
    return type == 0x1000 || type == 0xC000;
}

// Of what the name gave, what tells one file from another: a list of a
// hundred thousand files keeps as many.
struct expected_input {
    uint64_t mode = 0;  // 0: nothing was there
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t rdev = 0;
    bool said = false;
};

// Looked up by name at each open: a list of a hundred thousand files names
// as many.
std::unordered_map<std::string, expected_input>& expected_inputs() {
    static std::unordered_map<std::string, expected_input> inputs;
    return inputs;
}

// What was opened for reading by `name` against what the name gave when
// the outputs were judged: false (said once) when it is another file.
bool as_judged(const char* name, const struct stat& opened) {
    auto& inputs = expected_inputs();
    const auto it = inputs.find(name);
    if (it == inputs.end()) return true;
    const expected_input& judged = it->second;
    // Device numbers as the platform's facts write them.
    const auto number = [](dev_t d) { return platform::device_number(major(d), minor(d)); };
    const uint64_t type = static_cast<uint64_t>(opened.st_mode) & platform::file_type_mask;
    const bool same = judged.mode != 0 && (judged.mode & platform::file_type_mask) == type &&
                      (type == platform::block_device_type
                           ? judged.rdev == number(opened.st_rdev)
                           : judged.dev == number(opened.st_dev) && judged.ino == static_cast<uint64_t>(opened.st_ino));
    if (!same && !it->second.said) {
        it->second.said = true;
        print_error("prob opening %s: another file is at that name than when the outputs were judged against it\n",
                    name);
    }
    return same;
}

int64_t seek_fd(int fd, int64_t offset, int whence) {
    return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

// One read() that retries when a signal interrupts it.
ssize_t read_once(int fd, void* buffer, size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

// Reads until `count` bytes are in or the data ends; -1 on a read error.
int64_t read_full(int fd, uint8_t* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        const uint64_t ask = std::min(count - done, read_chunk);
        const ssize_t got = read_once(fd, buffer + done, static_cast<size_t>(ask));
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

// The state of a memory file once its buffer holds the bytes.
void set_memory_open(fileio& f, bool w, bool t, uint64_t pos) {
    f.writable = w ? 1 : 0;
    f.text_mode = t ? 1 : 0;
    f.opened = 1;
    f.memory = 1;
    f.cached = f.buffer.size();
    f.mem_pos = pos;
}

}  // namespace

// ---- construction ----

fileio::fileio() = default;

fileio::fileio(const std::string& p, bool w, bool t, bool) { open(p, w, t, true); }

fileio::fileio(const std::wstring& p, bool w, bool t, bool) { open(p, w, t, true); }

fileio::fileio(const std::vector<uint8_t>& bytes, bool w, bool t) { open_memory(bytes, w, t); }

fileio::~fileio() { close(); }

void fileio::reset() {
    fd = -1;
    cached = 0;
    writable = 0;
    opened = 0;
    text_mode = 0;
    path.clear();
    buffer.clear();
    memory = 0;
    mem_pos = 0;
    stream = nullptr;
    write_error = 0;
}

bool fileio::is_open() const { return memory != 0 || (fd != -1 && opened != 0); }

uint64_t fileio::cached_size() const { return is_open() ? cached : 0; }

// ---- opening and closing ----

bool fileio::open_fd(const std::wstring& p, int flags, bool w, bool t) {
    if (p.empty() || memory) return false;
    std::wstring stripped = p;
    strip_trailing_slashes_wide(stripped);
    if (fd != -1 || stream) close();
    text_mode = t ? 1 : 0;
    writable = w ? 1 : 0;
    path = stripped;
    platform::file_facts facts;
    fd = open_file(uni::to_utf8(stripped), flags, w ? create_mode : 0, &facts);
    if (fd == -1) {
        reset();
        return false;
    }
    opened = 1;
    // A regular file is sized by the status taken when it was opened; only
    // devices and other kinds need the seek to their end.
    cached = (facts.mode & 0xF000) == 0x8000 ? facts.size : size();
    return true;
}

bool fileio::open(const std::wstring& p, bool w, bool t, bool create) {
    int flags = O_RDONLY;
    if (w) flags = create ? (O_RDWR | O_CREAT | O_TRUNC) : O_RDWR;
    return open_fd(p, flags, w, t);
}

bool fileio::open(const std::string& p, bool w, bool t, bool create) {
    if (p.empty()) return false;
    return open(uni::to_wide(p), w, t, create);
}

bool fileio::create_new(const std::string& p, bool t) {
    if (p.empty()) return false;
    return open_fd(uni::to_wide(p), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, true, t);
}

bool fileio::open_append(const std::wstring& p, bool t) {
    if (!open_fd(p, O_RDWR | O_CREAT | O_APPEND, true, t)) return false;
    seek_fd(fd, 0, SEEK_END);
    return true;
}

bool fileio::open_append(const std::string& p, bool t) {
    if (p.empty()) return false;
    return open_append(uni::to_wide(p), t);
}

bool fileio::open_memory(const std::vector<uint8_t>& bytes, bool w, bool t) {
    close();
    try {
        buffer = bytes;
    } catch (const std::bad_alloc&) {
        reset();
        return false;
    }
    set_memory_open(*this, w, t, buffer.size());
    return true;
}

bool fileio::open_memory(uint64_t n, bool w, bool t) {
    close();
    try {
        buffer.assign(static_cast<size_t>(n), 0);
    } catch (const std::exception&) {
        reset();
        return false;
    }
    set_memory_open(*this, w, t, 0);
    return true;
}

void fileio::close() {
    if (stream) {
        fileio_output* s = stream;
        stream = nullptr;
        s->flush();
        delete s;  // hands the pending bytes to this handle
    }
    if (memory) buffer.clear();
    if (fd != -1) ::close(fd);
    reset();
}

bool fileio::close_checked() {
    bool good = true;
    if (stream) {
        fileio_output* s = stream;
        stream = nullptr;
        if (s->bad()) good = false;
        delete s;
    }
    if (write_error) good = false;
    close();
    return good;
}

// ---- sizes, positions and facts ----

uint64_t fileio::size() {
    if (memory) return buffer.size();
    if (!is_open()) return 0;
    const int64_t here = seek_fd(fd, 0, SEEK_CUR);
    int64_t end = seek_fd(fd, 0, SEEK_END);
    if (end == 0 || end == -1) {
        // A raw device reports no end position; ask for its geometry.
        uint64_t bytes = 0;
        uint32_t sector = 0;
        end = platform::device_geometry(fd, bytes, sector) ? static_cast<int64_t>(bytes) : 0;
    }
    if (here != -1) seek_fd(fd, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int64_t fileio::refresh_size() {
    if (!is_open()) return 0;
    cached = size();
    return static_cast<int64_t>(cached);
}

int64_t fileio::tell() {
    if (memory) return static_cast<int64_t>(mem_pos);
    if (!is_open()) return 0;
    return seek_fd(fd, 0, SEEK_CUR);
}

int64_t fileio::seek_memory(int64_t target) {
    if (target < 0 || static_cast<uint64_t>(target) > buffer.size()) return -1;
    mem_pos = static_cast<uint64_t>(target);
    return target;
}

int64_t fileio::seek_set(int64_t offset) {
    if (memory) return seek_memory(offset);
    return is_open() ? seek_fd(fd, offset, SEEK_SET) : -1;
}

int64_t fileio::seek_cur(int64_t offset) {
    if (memory) return seek_memory(static_cast<int64_t>(mem_pos) + offset);
    return is_open() ? seek_fd(fd, offset, SEEK_CUR) : -1;
}

int64_t fileio::seek_end(int64_t offset) {
    if (memory) {
        const int64_t len = static_cast<int64_t>(buffer.size());
        int64_t target = offset > len ? 0 : len - offset;
        if (target > len) target = len;
        mem_pos = static_cast<uint64_t>(target);
        return target;
    }
    if (!is_open()) return -1;
    return seek_fd(fd, offset, SEEK_END);
}

bool fileio::stat(platform::file_facts& record) {
    record = platform::file_facts{};
    if (memory) {
        record.size = cached;
        return true;
    }
    if (!is_open()) return false;
    return platform::stat_fd(fd, record);
}

void fileio::truncate(uint64_t length) {
    if (memory) {
        try {
            buffer.resize(static_cast<size_t>(length), 0);
        } catch (const std::exception&) {
            return;
        }
        cached = length;
        mem_pos = 0;
        return;
    }
    if (!is_open()) return;
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) write_error = 1;
}

bool fileio::chmod(const std::string& octal_text) {
    if (memory) return true;
    if (fd == -1) return false;
    uint32_t mode = 0;
    parse_int(std::string("o") + octal_text, mode);
    return ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

// ---- reading ----

bool fileio::read(void* out, uint32_t& length) {
    if (!is_open()) return false;
    if (length == 0) return true;
    if (!out) return false;
    if (length > cached) length = static_cast<uint32_t>(cached);
    if (memory) {
        // Memory files read on from their position, like a descriptor does.
        const uint64_t left = mem_pos < buffer.size() ? buffer.size() - mem_pos : 0;
        if (length > left) length = static_cast<uint32_t>(left);
        if (length) std::memcpy(out, buffer.data() + mem_pos, length);
        mem_pos += length;
        return true;
    }
    const ssize_t got = read_once(fd, out, length);
    if (got < 0) {
        length = 0;
        return false;
    }
    length = static_cast<uint32_t>(got);
    return true;
}

namespace {

// `at_offset`: the descriptor already stands at `offset` (a file just opened),
// so the read needs no seek.
template <class Out>
bool read_at_into(fileio& f, Out& out, int64_t count, uint64_t offset, bool at_offset = false) {
    if (!f.is_open() || offset >= f.cached) return false;
    if (count == 0) return true;
    if (count < 0) return false;
    const uint64_t n = std::min(f.cached - offset, static_cast<uint64_t>(count));
    try {
        out.resize(static_cast<size_t>(n));
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    if (f.memory) {
        std::memcpy(out.data(), f.buffer.data() + offset, static_cast<size_t>(n));
        f.mem_pos = offset + n;
        return true;
    }
    if (!at_offset && seek_fd(f.fd, static_cast<int64_t>(offset), SEEK_SET) == -1) {
        out.clear();
        return false;
    }
    const int64_t got = read_full(f.fd, reinterpret_cast<uint8_t*>(out.data()), n);
    if (got < 0) {
        // A read error is a failure, never a shorter result.
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(got));
    return true;
}

}  // namespace

bool fileio::read_at(std::vector<uint8_t>& out, int64_t count, uint64_t offset) {
    return read_at_into(*this, out, count, offset);
}

bool fileio::read_at(std::string& out, int64_t count, uint64_t offset) {
    return read_at_into(*this, out, count, offset);
}

bool fileio::read_at(void* out, uint32_t& length, uint64_t offset) {
    uint64_t len = length;
    const bool ok = read_at(out, len, offset);
    length = static_cast<uint32_t>(len);
    return ok;
}

bool fileio::read_at(void* out, uint64_t& length, uint64_t offset) {
    if (length > 0xFFFFFFFFull) {
        length = 0;
        return false;
    }
    if (!is_open() || offset >= cached) {
        length = 0;
        return false;
    }
    if (memory) {
        if (length > cached - offset) length = cached - offset;
        if (length && out) std::memcpy(out, buffer.data() + offset, static_cast<size_t>(length));
        return out != nullptr || length == 0;
    }
    if (seek_fd(fd, static_cast<int64_t>(offset), SEEK_SET) == -1) {
        length = 0;
        return false;
    }
    if (length == 0) return true;
    if (!out) {
        length = 0;
        return false;
    }
    if (length > cached - offset) length = cached - offset;
    const int64_t got = read_full(fd, static_cast<uint8_t*>(out), length);
    if (got < 0) {
        length = 0;
        return false;
    }
    length = static_cast<uint64_t>(got);
    return true;
}

namespace {

// `p` is the whole path; `dirfd` and `name`, when given, reach the same file
// from its open folder, opened with `extra` flags besides (O_NOFOLLOW).
template <class Out>
bool read_whole(Out& out, const std::string& p, uint64_t limit, int dirfd = AT_FDCWD, const char* name = nullptr,
                int extra = 0) {
    out.clear();
    if (p.empty() || limit == 0) return false;
    // Straight from the UTF-8 path: one open, whose status sizes a regular
    // file, and one read from the start.
    platform::file_facts facts;
    int32_t fd;
    if (name) {
        fd = open_file_at(dirfd, name, O_RDONLY | extra, 0, &facts);
    } else {
        std::string stripped = p;
        strip_trailing_slashes(stripped);
        fd = open_file(stripped, O_RDONLY | extra, 0, &facts);
    }
    if (fd == -1) return false;
    if ((facts.mode & 0xF000) != 0x8000) {
        // Devices and other kinds are sized by the handle, the one opened:
        // never the name again, which may name another file by now.
        fileio f;
        f.fd = fd;
        f.opened = 1;
        f.text_mode = 1;
        f.cached = f.size();
        // Sized in 64 bits: a file above 4 GiB is never taken modulo 2^32.
        const uint64_t n = f.cached;
        if (n == 0) return false;
        const uint64_t want = std::min(n, limit);
        if (want > static_cast<uint64_t>(INT64_MAX)) return false;
        return read_at_into(f, out, static_cast<int64_t>(want), 0, true);
    }
    const uint64_t want = std::min(facts.size, limit);
    bool ok = want != 0 && want <= static_cast<uint64_t>(INT64_MAX);
    if (ok) {
        try {
            out.resize(static_cast<size_t>(want));
        } catch (const std::exception&) {
            // Said by the caller with its reason.
            errno = ENOMEM;
            ok = false;
        }
    }
    if (ok) {
        const int64_t got = read_full(fd, reinterpret_cast<uint8_t*>(out.data()), want);
        // A read error is a failure, never a shorter result.
        ok = got >= 0;
        out.resize(ok ? static_cast<size_t>(got) : 0);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool fileio::read_all(std::vector<uint8_t>& out, const std::string& p, uint64_t limit) {
    return read_whole(out, p, limit);
}

bool read_file_text(std::string& out, const std::string& p, uint64_t limit) {
    return read_whole(out, p, limit);
}

// ---- files of one folder ----

folder_files::~folder_files() { close(); }

void folder_files::close() {
    chain_.close();
    fd_ = -1;
    folder_known_ = false;
    short_is_end_ = false;
    folder_.clear();
}

void folder_files::set_anchor(const std::string& anchor) {
    close();
    chain_.set_anchor(anchor);
}

int folder_files::name_flags() const { return follow_named_ ? 0 : O_NOFOLLOW; }

const char* folder_files::name_in_folder(const std::string& path) {
    // Separators alone name nothing, as for the whole path.
    if (path.find_first_not_of('/') == std::string::npos) {
        errno = ENOENT;
        return nullptr;
    }
    size_t end = path.size();
    // A trailing separator names what is before it.
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t sep = path.rfind('/', end - 1);
    if (sep == std::string::npos || end == 1) {
        // A bare name (or "/"): reached from the current folder by its
        // whole path, where the names judged are looked up.
        if (fd_ != AT_FDCWD) folder_known_ = false;
        fd_ = AT_FDCWD;
        name_.assign(path, 0, end);
        return name_.c_str();
    }
    const size_t folder_end = sep == 0 ? 1 : sep;
    if (fd_ < 0 || fd_ == AT_FDCWD || folder_.size() != folder_end || path.compare(0, folder_end, folder_) != 0) {
        fd_ = -1;
        folder_known_ = false;
        folder_.assign(path, 0, folder_end);
        const int fd = chain_.open(folder_);
        if (fd == -1) {
            folder_.clear();
            return nullptr;
        }
        fd_ = fd;
        short_is_end_ = platform::reads_short_only_at_end(fd_);
    }
    name_.assign(path, sep + 1, end - sep - 1);
    return name_.c_str();
}

int folder_files::open_file(const std::string& path) {
    const char* name = name_in_folder(path);
    if (!name) return -1;
    return platform::open_for_reading(fd_, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | name_flags());
}

bool folder_files::read_all(std::vector<uint8_t>& out, const std::string& path, uint64_t limit) {
    out.clear();
    const char* name = name_in_folder(path);
    if (!name) return false;
    // A bare name goes the sized way, where a name judged is checked.
    if (fd_ == AT_FDCWD) return read_whole(out, path, limit, AT_FDCWD, nullptr, name_flags());
    if (limit == 0) return false;
    // The files of a folder read this way are mostly a few hundred bytes:
    // reading into the scratch block to the end of their data takes them
    // whole without the status call that would size them. A file that fills
    // the block goes the sized way, which also tells devices and other kinds
    // apart.
    const int fd = platform::open_for_reading(fd_, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | name_flags());
    if (fd == -1) return false;
    if (scratch_.empty()) scratch_.resize(small_file_block);
    const uint64_t ask = std::min<uint64_t>(scratch_.size(), limit);
    // Network and FUSE file systems may answer short before the end, and
    // evidence must not be cut: the reads go on until one answers nothing.
    // A local file system answers short only at the end or where a page
    // could not be read; that cut lies on a page boundary (pages are 4 KiB
    // or a multiple), so an answer ending elsewhere is the whole file and
    // saves the read that would answer nothing.
    int64_t got = read_once(fd, scratch_.data(), static_cast<size_t>(ask));
    if (got > 0 && static_cast<uint64_t>(got) < ask && !(short_is_end_ && got % 4096 != 0)) {
        const int64_t more = read_full(fd, scratch_.data() + got, ask - static_cast<uint64_t>(got));
        got = more < 0 ? -1 : got + more;
    }
    ::close(fd);
    // Errors (a folder, a FIFO without data) and empty files give nothing,
    // as on the sized way.
    if (got <= 0) return false;
    if (static_cast<uint64_t>(got) < scratch_.size() || ask == limit) {
        out.assign(scratch_.data(), scratch_.data() + got);
        return true;
    }
    return read_whole(out, path, limit, fd_, name, name_flags());
}

bool folder_files::folder_stat(platform::file_facts& record, const std::string& path) {
    record = platform::file_facts{};
    if (!name_in_folder(path)) return false;
    if (!folder_known_) {
        folder_known_ = fd_ == AT_FDCWD ? platform::stat_at(AT_FDCWD, ".", folder_facts_)
                                        : platform::stat_fd(fd_, folder_facts_);
        if (!folder_known_) return false;
    }
    record = folder_facts_;
    return true;
}

bool folder_files::stat(platform::file_facts& record, const std::string& path) {
    record = platform::file_facts{};
    const char* name = name_in_folder(path);
    if (!name) return false;
    return platform::stat_at(fd_, name, record, follow_named_);
}

// ---- writing ----

bool write_fd_fully(int fd, const void* data, uint64_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t ask = std::min(count - done, read_chunk);
        const ssize_t put = ::write(fd, p + done, static_cast<size_t>(ask));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<uint64_t>(put);
    }
    return true;
}

bool fileio::write_all(const void* data, uint64_t count) {
    if (write_fd_fully(fd, data, count)) return true;
    write_error = 1;
    return false;
}

bool fileio::write_fd_at(const void* data, uint64_t count, int64_t offset, int whence) {
    // A FIFO or a terminal has no place to seek to: an append is a write.
    if (whence == SEEK_END && offset == 0 && seek_fd(fd, 0, SEEK_CUR) == -1 && errno == ESPIPE)
        return write_all(data, count);
    if (seek_fd(fd, offset, whence) == -1) {
        write_error = 1;
        return false;
    }
    const bool ok = write_all(data, count);
    // The cached size follows the file's end, whatever was written.
    const int64_t end = seek_fd(fd, 0, SEEK_END);
    if (end >= 0) cached = static_cast<uint64_t>(end);
    return ok;
}

bool fileio::append(const void* data, uint64_t count) {
    if (!is_open() || !data) return false;
    if (count == 0) return true;
    if (memory) {
        try {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            buffer.insert(buffer.end(), p, p + count);
        } catch (const std::exception&) {
            write_error = 1;
            return false;
        }
        cached = buffer.size();
        mem_pos = buffer.size();
        return true;
    }
    return write_fd_at(data, count, 0, SEEK_END);
}

bool fileio::append(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    return append(bytes.data(), bytes.size());
}

bool fileio::append_text(const std::ostringstream& text) {
    if (!is_open()) return false;
    const std::string_view s = text.view();  // no copy of a long text
    if (s.empty()) return true;
    return append(s.data(), s.size());
}

bool fileio::write_at(const void* data, uint64_t count, int64_t offset) {
    if (!is_open() || !data) return false;
    if (count == 0) return true;
    if (memory) {
        if (offset < 0) return false;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        const uint64_t off = static_cast<uint64_t>(offset);
        const uint64_t len = buffer.size();
        try {
            if (off + count < len) {
                std::memcpy(buffer.data() + off, p, static_cast<size_t>(count));
                mem_pos = off + count;
                return true;
            }
            uint64_t inside = off < len ? len - off : 0;
            if (inside) std::memcpy(buffer.data() + off, p, static_cast<size_t>(inside));
            buffer.insert(buffer.end(), p + inside, p + count);
        } catch (const std::exception&) {
            write_error = 1;
            return false;
        }
        cached = buffer.size();
        mem_pos = buffer.size();
        return true;
    }
    return write_fd_at(data, count, offset, SEEK_SET);
}

bool fileio::write_at(const std::vector<uint8_t>& bytes, int64_t offset) {
    if (bytes.empty()) return false;
    return write_at(bytes.data(), bytes.size(), offset);
}

fileio_output* fileio::get_ostream() {
    if (stream) return stream;  // one stream per handle
    if (!is_open()) return nullptr;
    fileio_output* s = new (std::nothrow) fileio_output(this, static_cast<int32_t>(results_stream_buffer));
    if (!s) return nullptr;
    if (!s->attached) {
        delete s;
        return nullptr;
    }
    stream = s;
    return s;
}

// ---- free functions ----

int32_t open_file(const std::string& p, int flags, int mode, platform::file_facts* status) {
    if (p.empty()) return -1;
    return open_file_at(AT_FDCWD, p.c_str(), flags, mode, status);
}

int32_t open_file_at(int dirfd, const char* name, int flags, int mode, platform::file_facts* status) {
    if (!name || !*name) return -1;
    int fd;
    if ((flags & (O_ACCMODE | O_CREAT)) == O_RDONLY) {
        // Evidence is read without setting its access times.
        fd = platform::open_for_reading(dirfd, name, flags | O_NONBLOCK | O_CLOEXEC);
    } else {
        do {
            fd = ::openat(dirfd, name, flags | O_NONBLOCK | O_CLOEXEC, mode);
        } while (fd == -1 && errno == EINTR);
    }
    if (fd == -1) return -1;
    // The plain status call: the kind and size are all this needs, and it
    // takes no path from user memory as the extended one does. `status`
    // gets the kind, size, device and inode; its other facts stay 0.
    struct stat st;
    if (::fstat(fd, &st) != 0 || is_fifo_or_socket(static_cast<uint64_t>(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    if (dirfd == AT_FDCWD && (flags & O_ACCMODE) == O_RDONLY && !as_judged(name, st)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    if (status) {
        *status = platform::file_facts{};
        status->dev = static_cast<uint64_t>(st.st_dev);
        status->ino = static_cast<uint64_t>(st.st_ino);
        status->mode = static_cast<uint64_t>(st.st_mode);
        status->size = static_cast<uint64_t>(st.st_size);
    }
    return fd;
}

void expect_inputs(std::vector<std::pair<std::string, platform::file_facts>> named) {
    auto& inputs = expected_inputs();
    inputs.clear();
    inputs.reserve(named.size());
    for (auto& [name, judged] : named) {
        if (name.empty()) continue;
        expected_input& expected = inputs[std::move(name)];
        expected.mode = judged.mode;
        expected.dev = judged.dev;
        expected.ino = judged.ino;
        expected.rdev = judged.rdev;
    }
}

int32_t open_file(const std::string& p, int flags, int mode) { return open_file(p, flags, mode, nullptr); }

int32_t open_file_wide(const std::wstring& p, int flags, int mode) {
    return open_file(uni::to_utf8(p), flags, mode);
}

bool stat_wide(platform::file_facts& record, const std::wstring& p) {
    record = platform::file_facts{};
    const std::string u = uni::to_utf8(p);
    if (u.empty()) return false;
    return platform::stat_path(u, record);
}

bool stat_path(platform::file_facts& record, const std::string& p) {
    std::wstring w = uni::to_wide(p);
    strip_trailing_slashes_wide(w);
    return stat_wide(record, w);
}

int32_t stat_cstr(const char* p, platform::file_facts& record) {
    record = platform::file_facts{};
    if (!p || !*p) return -1;
    return platform::stat_path(p, record) ? 0 : -1;
}

int32_t stat_cstr(const wchar_t* p, platform::file_facts& record) {
    record = platform::file_facts{};
    if (!p) return -1;
    return stat_cstr(uni::to_utf8(std::wstring(p)).c_str(), record);
}

int32_t fstat_fd(int fd, platform::file_facts& record) {
    record = platform::file_facts{};
    return platform::stat_fd(fd, record) ? 0 : -1;
}

bool is_directory_wide(const std::wstring& p) {
    platform::file_facts f;
    return stat_wide(f, p) && (f.mode & S_IFMT) == S_IFDIR;
}

bool is_directory(const std::string& p) { return is_directory_wide(uni::to_wide(p)); }

uint64_t file_inode_number(const std::wstring& p) {
    platform::file_facts f;
    return stat_wide(f, p) ? f.ino : 0;
}

uint64_t file_inode_number_utf8(const std::string& p) {
    return file_inode_number(uni::to_wide(p));
}

int flush_log_and_fail(fileio& file) {
    if (file.stream) file.stream->flush();
    return -1;
}

bool finish_results_file(fileio& file) {
    if (file.close_checked()) return true;
    std::fputs("prob writing results file\n", stderr);
    return false;
}

}  // namespace uni

// ---- file_stats from the file system ----

bool file_stats::load(const std::wstring& p) {
    clear();
    if (p.empty()) return false;
    platform::file_facts f;
    if (!uni::stat_wide(f, p)) return false;
    mode = f.mode;
    inode = f.ino;
    size = f.size;
    mtime = static_cast<uint64_t>(f.mtime_sec);
    btime = static_cast<uint64_t>(f.btime_sec);
    ctime = static_cast<uint64_t>(f.ctime_sec);
    atime = static_cast<uint64_t>(f.atime_sec);
    is_dir = (f.mode & S_IFMT) == S_IFDIR ? 1 : 0;
    time_type = mtime > 0xFFFFFFFFull ? 16 : 8;
    return true;
}
