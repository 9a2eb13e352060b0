#pragma once
// Captures what the code under test writes to standard error or standard
// output, byte for byte, by pointing the descriptor at a scratch file.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vok_test {

class fd_capture {
public:
    explicit fd_capture(FILE* stream) : stream_(stream), fd_(fileno(stream))
    {
        std::fflush(stream_);
        saved_ = dup(fd_);
        tmp_ = std::tmpfile();
        dup2(fileno(tmp_), fd_);
    }
    ~fd_capture() { restore(); }
    fd_capture(const fd_capture&) = delete;
    fd_capture& operator=(const fd_capture&) = delete;

    // Everything written so far; capturing stops.
    std::string text()
    {
        restore();
        return captured_;
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stream_);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        std::rewind(tmp_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, tmp_)) > 0) captured_.append(buf, n);
        std::fclose(tmp_);
    }

    FILE* stream_;
    int fd_;
    int saved_ = -1;
    FILE* tmp_ = nullptr;
    std::string captured_;
};

}  // namespace vok_test
