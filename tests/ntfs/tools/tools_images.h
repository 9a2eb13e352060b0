#pragma once
// The committed volume of the object-id and copy-command tests (made by
// scripts/make_ntfs_tools_images.sh), unpacked once per test process, and
// sleuthkit's answers on it.
#include <string>
#include <vector>

#include "ntfs/stream_images.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace tools_images {

inline std::string objids_path(std::string& why) {
    return stream_images::unpacked_once("tests/data/ntfs_tools/objids.img.xz", "objids.img", why);
}

inline std::string md5_of(const std::string& bytes) {
    uint8_t d[16];
    authlib::md5_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), d);
    std::string hex;
    bytes_to_hex(hex, d, 16, false);
    return hex;
}

// Standard output of a program, "" when it failed.
inline std::string output_of(const std::string& exe, const std::vector<std::string>& args) {
    const auto r = vok_test::run_process(exe, args);
    return r.status == 0 ? r.out : std::string();
}

}  // namespace tools_images

#define VOK_NEED_OBJID_VOLUME(var)                                 \
    std::string var##_why;                                         \
    const std::string var = tools_images::objids_path(var##_why);  \
    if (var.empty()) VOK_SKIP() << var##_why
