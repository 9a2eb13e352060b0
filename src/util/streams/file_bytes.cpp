/*
 * Reads and writes whole files through POSIX descriptors. Both writers hand their bytes to
 * write_all and count a failed close as a failed write.
 */
#include "util/streams/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace file_bytes {

bool write_all(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& out, uint64_t limit)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is checked before the buffer is allocated, and only a regular file has a size that
    // can be relied on here.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < limit;
    if (ok) {
        try {
            out.resize(static_cast<size_t>(st.st_size));
        } catch (...) {
            ok = false;
        }
    }
    size_t got = 0;
    while (ok && got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;  // a file that shrank under us is not read whole
        else got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool write_file(const std::string& path, const void* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write_all(fd, data, size);
    // close comes first in the test so that the descriptor is released even when the write failed.
    return (::close(fd) == 0) && ok;
}

bool replace_file(const std::string& path, const void* data, size_t size)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // The new file goes in the target's own folder because rename cannot cross file systems.
    std::string tmpl = dir + ".vok-new-XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable, NUL-ended buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // O_EXCL by definition
    if (fd < 0) return false;
    // mkstemp creates the file with owner-only access, so the mode is widened explicitly.
    bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, data, size);
    ok = (::close(fd) == 0) && ok;
    // The rename swaps the name in one step, after the data has been written and the descriptor
    // closed.
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) ::unlink(name.data());
    return ok;
}

}  // namespace file_bytes
