#pragma once
// The committed NTFS volume of the stream tests (made by
// scripts/make_ntfs_streams_images.sh), unpacked once per test process.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"

namespace stream_images {

// MD5 of bytes in lower-case hex.
inline std::string md5_of(const std::string& bytes) {
    uint8_t d[16];
    authlib::md5_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), d);
    std::string hex;
    bytes_to_hex(hex, d, 16, false);
    return hex;
}

// A committed xz file of tests/data unpacked once per test process into
// `name`; "" with the reason in why.
inline std::string unpacked_once(const std::string& rel, const std::string& name, std::string& why) {
    struct entry {
        std::string path, reason;
    };
    // Removed with its contents when the process ends.
    static vok_test::temp_dir dir;
    static std::vector<std::pair<std::string, entry>> done;
    for (const auto& d : done)
        if (d.first == rel) {
            why = d.second.reason;
            return d.second.path;
        }
    entry e;
    if (!vok_test::have_program("xz")) {
        e.reason = "xz is not installed";
    } else {
        const auto r = vok_test::run_process("/bin/sh", {"-c", "xz -dc \"$0\" > \"$1\"",
                                                         vok_test::source_path(rel), dir.file(name)});
        if (r.status == 0) e.path = dir.file(name);
        else e.reason = "cannot unpack " + rel + ": " + r.err;
    }
    done.emplace_back(rel, e);
    why = e.reason;
    return e.path;
}

// Path of the unpacked volume, or "" with the reason in why.
inline std::string volume_path(std::string& why) {
    return unpacked_once("tests/data/ntfs_streams/streams.img.xz", "streams.img", why);
}

// Lines of a text file of tests/data/ntfs_streams, split at blanks.
inline std::vector<std::vector<std::string>> table(const std::string& name) {
    std::vector<std::vector<std::string>> rows;
    const std::string text = vok_test::read_file(vok_test::source_path("tests/data/ntfs_streams/" + name));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> row;
        size_t p = at;
        while (p < end) {
            size_t q = text.find(' ', p);
            if (q == std::string::npos || q > end) q = end;
            row.push_back(text.substr(p, q - p));
            p = q + 1;
        }
        if (!row.empty()) rows.push_back(std::move(row));
        at = end + 1;
    }
    return rows;
}

struct manifest_row {
    std::string md5;
    uint64_t record;
    std::string stream;  // "" for the unnamed stream
    std::string path;
};

// manifest.txt: "<md5> <record> <stream or -> <path>" of every stream written.
inline std::vector<manifest_row> manifest() {
    std::vector<manifest_row> rows;
    for (const auto& t : table("manifest.txt"))
        rows.push_back({t[0], std::stoull(t[1]), t[2] == "-" ? "" : t[2], t[3]});
    return rows;
}

}  // namespace stream_images

#define VOK_NEED_STREAM_VOLUME(var)                          \
    std::string var##_why;                                   \
    const std::string var = stream_images::volume_path(var##_why); \
    if (var.empty()) VOK_SKIP() << var##_why
