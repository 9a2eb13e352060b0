#pragma once
// The shadow-copy fixture image as raw bytes, at offset 0 and behind 1 MiB
// of leading bytes, and small helpers for comparing with independent readers.
#include <cstdint>
#include <string>
#include <vector>

namespace vss_test {

constexpr uint64_t kLead = 1048576;

// The raw vsstest image behind kLead bytes of 0x5A, made once per build tree
// as a sparse file; "" (and *why) when it cannot be made.
std::string lead_image(const std::string& raw, std::string* why);

// Lower-case hex MD5 of bytes or of a file.
std::string md5_hex(const std::string& bytes);
std::string md5_file(const std::string& path);

// Output of a program, "" when it cannot be run.
std::string tool_output(const std::string& exe, const std::vector<std::string>& args);

// True when the tools of a vshadowmount mount are installed (the test needs "fuse" too).
bool have_fuse_vshadowmount(std::string* why);

// vshadowmount of an image (at an offset) into a fresh folder; unmounted when
// the object dies. why() tells what went wrong when ok() is false.
class vshadow_mount {
public:
    vshadow_mount(const std::string& image, uint64_t offset);
    ~vshadow_mount();
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string store(uint32_t n) const;

private:
    std::string dir_;
    std::string why_;
    bool ok_ = false;
};

}  // namespace vss_test
