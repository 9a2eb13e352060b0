#pragma once
// A pseudo-terminal in raw mode: what is written to its terminal side comes
// back from its other side byte for byte (no line-end translation), so that
// a test can see what a program shows a person at a terminal.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vok_test {

class pseudo_terminal {
public:
    pseudo_terminal();
    ~pseudo_terminal();
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // False when the system gave no pseudo-terminal; why() says so.
    bool ok() const { return terminal_ >= 0; }
    const std::string& why() const { return why_; }
    // The terminal side, to be written to (close-on-exec; dup it for a child).
    int terminal() const { return terminal_; }
    // Everything written to the terminal side since the last call.
    std::string take();

private:
    void read_all();

    int terminal_ = -1;
    int controller_ = -1;
    std::string why_;
    // Read as it comes, so that no writer ever waits on a full terminal.
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::string got_;
    bool closed_ = false;
};

}  // namespace vok_test
