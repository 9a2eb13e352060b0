#pragma once
// Captures what the code under test writes to standard error or standard
// output, byte for byte, by pointing the descriptor at a scratch file, or
// at a terminal (a pseudo-terminal in raw mode) to see what a person sees.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/pseudo_terminal.h"

namespace vok_test {

struct onto_terminal_t {};
inline constexpr onto_terminal_t onto_terminal{};

class fd_capture {
public:
    explicit fd_capture(FILE* stream) : stream_(stream), fd_(fileno(stream))
    {
        std::fflush(stream_);
        saved_ = dup(fd_);
        tmp_ = std::tmpfile();
        dup2(fileno(tmp_), fd_);
    }
    // ok() tells whether there was a terminal to capture on.
    fd_capture(FILE* stream, onto_terminal_t)
        : stream_(stream), fd_(fileno(stream)), terminal_(std::make_unique<pseudo_terminal>())
    {
        if (!terminal_->ok()) return;
        std::fflush(stream_);
        saved_ = dup(fd_);
        dup2(terminal_->terminal(), fd_);
    }
    ~fd_capture() { restore(); }
    fd_capture(const fd_capture&) = delete;
    fd_capture& operator=(const fd_capture&) = delete;

    bool ok() const { return !terminal_ || terminal_->ok(); }
    std::string why() const { return terminal_ ? terminal_->why() : std::string(); }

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
        if (terminal_) {
            captured_ = terminal_->take();
            return;
        }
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
    std::unique_ptr<pseudo_terminal> terminal_;
    std::string captured_;
};

}  // namespace vok_test
