#pragma once
// The source file of a throughput benchmark: made once with a byte pattern
// (path from the environment variable, else the default name in the working
// folder) and read once, so that every timed case reads from the page cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string make_bench_file(const char* env_name, const char* default_name, uint64_t bytes) {
    const char* env = std::getenv(env_name);
    std::string p = env && *env ? env : std::string(default_name);
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0644);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && uint64_t(st.st_size) != bytes) {
        std::vector<uint8_t> chunk(1 << 20);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 131 + 7);
        (void)!ftruncate(fd, 0);
        for (uint64_t done = 0; done < bytes; done += chunk.size())
            (void)!::pwrite(fd, chunk.data(), chunk.size(), off_t(done));
    }
    if (fd >= 0) {
        std::vector<uint8_t> buf(1 << 20);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
    return p;
}
