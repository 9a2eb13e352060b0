#pragma once
// The `uni` file layer: a file handle that is either a POSIX descriptor or an
// in-memory byte buffer, the buffered output streams that sit on it, a
// byte-sum sink, and the raw standard output and standard input streams.
// Nothing here writes messages or throws; failures come back as false, 0 or -1.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/folder_chain.h"
#include "platform/platform.h"

namespace uni {

class fileio_output;
class fileio_stats_output;

// Size of the buffer of every results stream.
constexpr uint32_t results_stream_buffer = 0x40000;

class fileio {
public:
    int32_t fd = -1;
    uint64_t cached = 0;          // size; for a memory file the buffer length
    uint8_t writable = 0;
    uint8_t opened = 0;
    uint8_t text_mode = 0;        // hex dumps end lines with CR LF
    std::wstring path;            // as opened, trailing '/' and '\' removed
    std::vector<uint8_t> buffer;  // contents of a memory file
    uint8_t memory = 0;
    uint64_t mem_pos = 0;
    fileio_output* stream = nullptr;  // owned, written out by close()
    uint8_t write_error = 0;      // some write through this handle failed

    fileio();
    fileio(const std::string& path, bool writable, bool text_mode, bool ignored = false);
    fileio(const std::wstring& path, bool writable, bool text_mode, bool ignored = false);
    fileio(const std::vector<uint8_t>& bytes, bool writable, bool text_mode);
    virtual ~fileio();
    fileio(const fileio&) = delete;
    fileio& operator=(const fileio&) = delete;

    bool open(const std::wstring& path, bool writable, bool text_mode, bool create);
    bool open(const std::string& path, bool writable, bool text_mode, bool create);
    // A file that must not exist yet, created for writing (never through a
    // link someone left at its name).
    bool create_new(const std::string& path, bool text_mode);
    bool open_append(const std::wstring& path, bool text_mode);
    bool open_append(const std::string& path, bool text_mode);
    bool open_memory(const std::vector<uint8_t>& bytes, bool writable, bool text_mode);
    bool open_memory(uint64_t size, bool writable, bool text_mode);
    void close();
    // Closes the handle and answers whether every write through it (and its
    // stream) reached the file.
    bool close_checked();
    bool is_open() const;
    uint64_t cached_size() const;
    // Puts the handle into the closed state without closing or freeing anything.
    void reset();

    uint64_t size();
    int64_t refresh_size();
    int64_t tell();
    int64_t seek_set(int64_t offset);
    int64_t seek_cur(int64_t offset);
    int64_t seek_end(int64_t offset);
    bool stat(platform::file_facts& record);
    void truncate(uint64_t length);
    bool chmod(const std::string& octal_text);

    bool read(void* buffer, uint32_t& length);
    bool read_at(std::vector<uint8_t>& out, int64_t count, uint64_t offset);
    bool read_at(std::string& out, int64_t count, uint64_t offset);
    bool read_at(void* buffer, uint32_t& length, uint64_t offset);
    bool read_at(void* buffer, uint64_t& length, uint64_t offset);

    bool append(const void* data, uint64_t count);
    bool append(const std::vector<uint8_t>& bytes);
    bool append_text(const std::ostringstream& text);
    bool write_at(const void* data, uint64_t count, int64_t offset);
    bool write_at(const std::vector<uint8_t>& bytes, int64_t offset);

    // Attaches (and owns) a buffered output stream of 262,144 bytes; null when
    // the handle is not open.
    fileio_output* get_ostream();

    // Reads a whole file (at most `limit` bytes); false for an empty path, a
    // zero limit, a file that cannot be opened, an empty file or a read error.
    static bool read_all(std::vector<uint8_t>& out, const std::string& path, uint64_t limit);

private:
    bool write_all(const void* data, uint64_t count);
    bool write_fd_at(const void* data, uint64_t count, int64_t offset, int whence);
    int64_t seek_memory(int64_t target);
    bool open_fd(const std::wstring& path, int flags, bool writable, bool text_mode);
};

// Adds up the values of the bytes written through its stream.
class fileio_stats {
public:
    uint64_t sum = 0;
    uint64_t counter1 = 0;
    uint64_t counter2 = 0;
    fileio_stats_output* stream = nullptr;  // owned

    fileio_stats() = default;
    virtual ~fileio_stats();
    fileio_stats(const fileio_stats&) = delete;
    fileio_stats& operator=(const fileio_stats&) = delete;

    void reset();
    fileio_stats_output* get_ostream();
    bool append(const void* data, uint32_t length);
    void flush();
    void release_ostream();
};

// Output stream buffer that hands full blocks to generic_write. The put area
// is the buffer less its last byte, so that overflow can store the character
// that caused it before the block goes out.
template <class C>
class streambuf_generic_output : public std::basic_streambuf<C> {
public:
    using int_type = typename std::basic_streambuf<C>::int_type;
    using traits_type = typename std::basic_streambuf<C>::traits_type;

    uint64_t buffer_size = 0;
    // Left unfilled: only the bytes written are ever read, and a short report
    // then touches only the pages it fills.
    std::unique_ptr<C[]> buffer;
    uint8_t ready = 0;

    explicit streambuf_generic_output(uint64_t size);
    virtual ~streambuf_generic_output() = default;
    virtual int flush();
    // Takes some or all bytes; answers how many it took, or -1.
    virtual int32_t generic_write(const C* data, uint32_t count) = 0;

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    void reset_put_area();
};

class fileio_ostream : public streambuf_generic_output<char> {
public:
    fileio* target = nullptr;  // borrowed
    uint8_t attached = 0;

    explicit fileio_ostream(uint64_t size) : streambuf_generic_output<char>(size) {}
    ~fileio_ostream() override;
    int32_t generic_write(const char* data, uint32_t count) override;

protected:
    int sync() override { return 0; }
};

class fileio_stats_ostream : public streambuf_generic_output<char> {
public:
    fileio_stats* target = nullptr;  // borrowed
    uint8_t attached = 0;

    explicit fileio_stats_ostream(uint64_t size) : streambuf_generic_output<char>(size) {}
    ~fileio_stats_ostream() override;
    int32_t generic_write(const char* data, uint32_t count) override;

protected:
    int sync() override { return 0; }
};

class fileio_output : public std::ostream {
public:
    fileio_ostream buf;
    uint8_t attached = 0;

    fileio_output(fileio* file, int32_t size);
    ~fileio_output() override;
};

class fileio_stats_output : public std::ostream {
public:
    fileio_stats_ostream buf;
    uint8_t attached = 0;

    fileio_stats_output(fileio_stats* stats, int32_t size);
    ~fileio_stats_output() override;
};

// Raw writer on the process's standard output descriptor.
class stdout_stream {
public:
    int32_t fd = -1;
    FILE* file = nullptr;
    uint8_t open = 0;
    uint8_t flag = 0;
    uint32_t reserved = 0;

    explicit stdout_stream(bool flag = false);
    virtual ~stdout_stream();
    bool write(const void* data, int32_t count);
    bool write(const std::string& text);
    bool write(const std::vector<uint8_t>& bytes);
    bool write(const std::wstring& text);  // writes the UTF-8 form
    void reset();
    void detach();
    bool is_open() const { return open != 0; }
};

// Line reader on the process's standard input.
class stdin_stream {
public:
    static constexpr uint32_t line_buffer_size = 4096;

    char* line_buffer = nullptr;  // owned
    FILE* file = nullptr;
    uint8_t open = 0;
    uint8_t flag = 0;
    uint32_t buffer_size = 0;
    uint32_t reserved = 0;

    explicit stdin_stream(bool flag = false);
    // Reads from `source` instead of the process's standard input (not owned).
    stdin_stream(FILE* source, bool flag);
    virtual ~stdin_stream();
    stdin_stream(const stdin_stream&) = delete;
    stdin_stream& operator=(const stdin_stream&) = delete;

    // One whole line, however long; false at end of input or on an error.
    virtual bool read(std::string& line, bool strip_eol);
    virtual bool read(std::wstring& line, bool strip_eol);
    // The whole input as a list: when it holds a NUL, only NULs end items
    // (as "find -print0" writes them and "xargs -0" reads them), so a name
    // with a line end in it stays whole; otherwise lines end them, their
    // line ends stripped with strip_eol. Empty items are kept. False when
    // the input cannot be read.
    bool read_list(std::vector<std::string>& items, bool strip_eol);
    bool read_next();
    bool read_bytes(std::vector<uint8_t>& bytes, bool strip_eol);
    bool read_into(char* buffer, uint32_t& length);
    bool ready();
    void close();
    void reset();
};

// Answers true without looking at the input.
bool stdin_ready(stdin_stream& in);
// Flushes the handle's attached stream, when there is one, and answers -1.
int flush_log_and_fail(fileio& file);

// Closes the results file and answers whether it was written completely; when
// not, writes "prob writing results file\n" to standard error, and the run
// must then end with a non-zero status rather than pass a truncated report.
bool finish_results_file(fileio& file);

// Writes all count bytes, retrying after a signal; false when a write fails
// or takes nothing.
bool write_fd_fully(int fd, const void* data, uint64_t count);

// Refuses FIFOs and sockets; O_NONBLOCK is added and stays set.
int32_t open_file(const std::string& path, int flags, int mode);
// As above; `status` receives the status taken of the opened descriptor.
int32_t open_file(const std::string& path, int flags, int mode, platform::file_facts* status);
int32_t open_file_wide(const std::wstring& path, int flags, int mode);
// As open_file, for `name` relative to the open folder `dirfd` (AT_FDCWD:
// the current folder).
int32_t open_file_at(int dirfd, const char* name, int flags, int mode, platform::file_facts* status);

// The files a run's outputs were judged against, by the names the run opens
// them by (a `mode` of 0: nothing was there). A name opened for reading that
// gives another file than it gave then is refused (-1, errno ESTALE), said
// once on standard error: what is read is what the outputs were kept off,
// whatever a second process renames in the meantime. Replaces what was
// expected before.
void expect_inputs(std::vector<std::pair<std::string, platform::file_facts>> named);

// Reads and status calls for many files of the same folder: the folder is
// opened once and each file reached by its name from there, so the system
// does not resolve the whole path again for every file. Paths are taken
// whole (split at the last '/'); a bare name is reached from the current
// folder. Folders are opened through a platform::folder_chain: below the
// anchor none is followed when a link, and no path is too long. The file
// itself is taken as itself: a link there is not followed (a read fails
// with ELOOP, a status is the link's own), unless it is the file the
// examiner named himself (follow_named).
class folder_files {
public:
    folder_files() = default;
    ~folder_files();
    folder_files(const folder_files&) = delete;
    folder_files& operator=(const folder_files&) = delete;

    // As fileio::read_all and stat_path (without following the last link).
    bool read_all(std::vector<uint8_t>& out, const std::string& path, uint64_t limit);
    bool stat(platform::file_facts& record, const std::string& path);
    // The file opened read-only as read_all opens it; -1 with errno.
    int open_file(const std::string& path);
    // The folder `path`'s file is reached through, as it is open for the
    // reads (the current folder for a bare name): asked once a folder.
    bool folder_stat(platform::file_facts& record, const std::string& path);
    // The folder the examiner named, below which nothing is followed ("":
    // none). Lets the folders held go.
    void set_anchor(const std::string& anchor);
    // Whether a link in the place of the file itself is followed.
    void follow_named(bool follow) { follow_named_ = follow; }
    // Lets the folders go (a later call opens them again).
    void close();

private:
    // The name part of `path` with its folder open in fd_ (AT_FDCWD for a
    // bare name); null when the folder cannot be opened (errno set).
    const char* name_in_folder(const std::string& path);
    int name_flags() const;

    platform::folder_chain chain_;
    std::string folder_;
    std::string name_;
    int fd_ = -1;
    bool follow_named_ = false;
    // What folder_stat found of fd_'s folder, while it is the one open.
    bool folder_known_ = false;
    platform::file_facts folder_facts_;
    // The folder's file system answers a read short only at a file's end.
    bool short_is_end_ = false;
    // Where small files are read first; made on the first read.
    std::vector<uint8_t> scratch_;
    static constexpr size_t small_file_block = 64 * 1024;
};
bool read_file_text(std::string& out, const std::string& path, uint64_t limit);
bool stat_path(platform::file_facts& record, const std::string& path);
bool stat_wide(platform::file_facts& record, const std::wstring& path);
int32_t stat_cstr(const char* path, platform::file_facts& record);
int32_t stat_cstr(const wchar_t* path, platform::file_facts& record);
int32_t fstat_fd(int fd, platform::file_facts& record);
bool is_directory(const std::string& path);
bool is_directory_wide(const std::wstring& path);
uint64_t file_inode_number(const std::wstring& path);
uint64_t file_inode_number_utf8(const std::string& path);

template <class C>
class basic_nullbuf : public std::basic_streambuf<C> {
public:
    basic_nullbuf() { this->setp(area_, area_ + sizeof(area_) / sizeof(C)); }

protected:
    typename std::basic_streambuf<C>::int_type overflow(typename std::basic_streambuf<C>::int_type c) override {
        this->setp(area_, area_ + sizeof(area_) / sizeof(C));
        using traits = typename std::basic_streambuf<C>::traits_type;
        return traits::eq_int_type(c, traits::eof()) ? traits::not_eof(c) : c;
    }

private:
    C area_[16384 / sizeof(C)];
};

template <class C>
class basic_nullstream : public std::basic_ostream<C> {
public:
    basic_nullstream() : std::basic_ostream<C>(nullptr) { this->init(&buf_); }

private:
    basic_nullbuf<C> buf_;
};

}  // namespace uni

// Stream buffer that keeps nothing.
class null_out_buf : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

class null_out_stream : public std::ostream {
public:
    null_out_stream() : std::ostream(nullptr) { init(&buf_); }

private:
    null_out_buf buf_;
};

// The process-wide discarding stream.
null_out_stream& global_null_out();
