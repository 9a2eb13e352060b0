#pragma once
// An output stream buffer that writes straight to an open descriptor, with
// no buffer of its own: callers that write in large blocks lose nothing, and
// the first failed write (a full disk) is kept with its errno, after which
// the stream fails and takes no more.
#include <fstream>
#include <streambuf>
#include <vector>

namespace uni {

class fd_output_buffer : public std::streambuf {
public:
    explicit fd_output_buffer(int fd) : fd_(fd) {}
    // errno of the first write that failed; 0 while every write succeeded.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;

private:
    int fd_;
    int error_ = 0;
};

// The same with a buffer of its own, written out when full, on flush and
// at the end, for callers that write a line at a time.
class fd_buffered_output : public std::streambuf {
public:
    fd_buffered_output(int fd, size_t size);
    ~fd_buffered_output() override;
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool write_out();
    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// An output file stream that writes to a descriptor it owns, never through
// a name: a file opened and judged by its descriptor stays the one written.
class fd_ofstream : public std::ofstream {
public:
    explicit fd_ofstream(int fd);
    ~fd_ofstream() override;
    fd_ofstream(const fd_ofstream&) = delete;
    fd_ofstream& operator=(const fd_ofstream&) = delete;
    int fd() const { return fd_; }
    // errno of the first write that failed; 0 while every write succeeded.
    int error() const { return buffer_.error(); }

private:
    int fd_;
    fd_buffered_output buffer_;
};

}  // namespace uni
