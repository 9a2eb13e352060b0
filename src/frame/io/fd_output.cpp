#include "frame/io/fd_output.h"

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
    errno = 0;
    if (!write_fd_fully(fd_, data, static_cast<uint64_t>(count))) {
        error_ = errno != 0 ? errno : EIO;
        return 0;
    }
    return count;
}

}  // namespace uni
