#pragma once
// What the walker benchmarks share: an output stream that counts what is
// written and keeps nothing, and the image their scripts name.
#include <cstdint>
#include <cstdlib>
#include <streambuf>
#include <string>

class counting_buffer : public std::streambuf {
public:
    uint64_t count = 0;

protected:
    int overflow(int c) override
    {
        ++count;
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += uint64_t(n);
        return n;
    }
};

// The 100,000-file volume of bench/dir_paths_bench.sh, from VOK_PATHS_IMAGE.
inline std::string paths_image()
{
    const char* v = std::getenv("VOK_PATHS_IMAGE");
    return v ? v : "";
}
