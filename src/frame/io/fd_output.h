#pragma once
// An output stream buffer that writes straight to an open descriptor, with
// no buffer of its own: callers that write in large blocks lose nothing, and
// the first failed write (a full disk) is kept with its errno, after which
// the stream fails and takes no more.
#include <streambuf>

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

}  // namespace uni
