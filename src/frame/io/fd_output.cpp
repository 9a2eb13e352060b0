/*
 * Sends stream output to a file descriptor through write_fd_fully, either at once or gathered in a
 * buffer first. Both stream buffers keep the errno of their first failed write and try no write
 * after it. The file stream puts the gathering buffer in place of its own and closes the
 * descriptor when destroyed.
 */
#include "frame/io/fd_output.h"

#include <unistd.h>

#include <cerrno>

#include "frame/io/fileio.h"

namespace uni {

std::streambuf::int_type fd_output_buffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize fd_output_buffer::xsputn(const char* data, std::streamsize count)
{
    if (error_ != 0 || fd_ < 0) {
        if (error_ == 0) error_ = EBADF;
        return 0;
    }
    if (count <= 0) return 0;
    // Cleared so that a failure which sets no errno, such as a write() that returns 0, is recorded
    // as EIO and not as a stale value.
    errno = 0;
    if (!write_fd_fully(fd_, data, static_cast<uint64_t>(count))) {
        error_ = errno != 0 ? errno : EIO;
        return 0;
    }
    return count;
}

namespace {

constexpr size_t log_buffer_bytes = 65536;

}  // namespace

fd_buffered_output::fd_buffered_output(int fd, size_t size) : fd_(fd), buffer_(size == 0 ? 1 : size)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

fd_buffered_output::~fd_buffered_output() { write_out(); }

bool fd_buffered_output::write_out()
{
    const std::ptrdiff_t held = pptr() - pbase();
    if (held <= 0) return error_ == 0;
    // Emptied before the write is tried: held bytes that cannot be written are dropped, never
    // retried.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (error_ != 0) return false;
    errno = 0;
    if (fd_ < 0 || !write_fd_fully(fd_, buffer_.data(), static_cast<uint64_t>(held))) {
        error_ = fd_ < 0 ? EBADF : (errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::streambuf::int_type fd_buffered_output::overflow(int_type c)
{
    if (!write_out()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int fd_buffered_output::sync() { return write_out() ? 0 : -1; }

fd_ofstream::fd_ofstream(int fd) : fd_(fd), buffer_(fd, log_buffer_bytes)
{
    // Setting the buffer clears the stream's state, so badbit must be set after it.
    std::ostream::rdbuf(&buffer_);
    if (fd < 0) setstate(std::ios::badbit);
}

fd_ofstream::~fd_ofstream()
{
    // Flushed before the close, because buffer_'s own destructor runs only after this body.
    buffer_.pubsync();
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace uni
