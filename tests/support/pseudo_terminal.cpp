#include "pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vok_test {

namespace {
// Written behind what a test waits for: the bytes before it are all that
// was written, with no wait for a time.
const std::string kEnd = "\x01vok-terminal-end\x02";
}  // namespace

pseudo_terminal::pseudo_terminal()
{
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&controller_, &terminal_, nullptr, &raw, nullptr) != 0) {
        why_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
        controller_ = terminal_ = -1;
        return;
    }
    ::fcntl(controller_, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] { read_all(); });
}

pseudo_terminal::~pseudo_terminal()
{
    // With its last terminal side closed, the reader's read fails and it ends.
    if (terminal_ >= 0) ::close(terminal_);
    if (reader_.joinable()) reader_.join();
    if (controller_ >= 0) ::close(controller_);
}

void pseudo_terminal::read_all()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(controller_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> hold(lock_);
        if (n <= 0) {
            closed_ = true;
            arrived_.notify_all();
            return;
        }
        got_.append(buf, static_cast<size_t>(n));
        arrived_.notify_all();
    }
}

std::string pseudo_terminal::take()
{
    if (!ok() || ::write(terminal_, kEnd.data(), kEnd.size()) != static_cast<ssize_t>(kEnd.size())) return {};
    std::unique_lock<std::mutex> hold(lock_);
    size_t at = std::string::npos;
    arrived_.wait(hold, [&] { return closed_ || (at = got_.find(kEnd)) != std::string::npos; });
    if (at == std::string::npos) return std::exchange(got_, std::string());
    std::string text = got_.substr(0, at);
    got_.erase(0, at + kEnd.size());
    return text;
}

}  // namespace vok_test
