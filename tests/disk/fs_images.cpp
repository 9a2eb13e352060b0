/*
 * Keeps a set of file system images in a folder keyed by the text of the script that makes them,
 * and runs outside programs on such images for the tests to compare with. A finished process
 * becomes a reader_run, which a test either compares directly or unwraps with text(), where a
 * failed run fails the test. numbers_after then picks figures out of the text so gained.
 */
#include "fs_images.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "support/test_support.h"

namespace fs_images {

namespace fs = std::filesystem;

std::string folder(std::string* why) {
    // Checked before the finished folder is looked for, so a lacking tool gives "" even where the
    // images already exist.
    for (const char* tool : {"mkfs.fat", "mcopy", "mmd", "mdel", "mkfs.exfat", "mke2fs"}) {
        if (!vok_test::have_program(tool)) {
            if (why) *why = std::string(tool) + " not installed";
            return "";
        }
    }
    const std::string script = vok_test::source_path("scripts/make_disk_fs_images.sh");
    std::string text = vok_test::read_file(script);
    if (text.empty()) {
        if (why) *why = "missing " + script;
        return "";
    }
    // Named after the script's text, so a changed script makes new images.
    std::ostringstream name;
    name << VOK_BINARY_DIR << "/disk_fs_images_" << std::hex << std::hash<std::string>{}(text);
    const std::string out = name.str();
    std::error_code ec;
    if (fs::exists(out + "/ext4.img", ec)) return out;
    // Made aside and renamed, so tests running at the same time see whole images.
    std::string tmp = out + ".tmp" + std::to_string(::getpid());
    auto r = vok_test::run_process("bash", {script, tmp});
    if (r.status != 0) {
        fs::remove_all(tmp, ec);
        if (why) *why = "image script failed (" + std::to_string(r.status) + "): " + r.err + r.out;
        return "";
    }
    // Another process may have put its folder here first. Renaming onto a folder with files in it
    // fails, so this copy is dropped and the check below finds the other one.
    fs::rename(tmp, out, ec);
    if (ec) fs::remove_all(tmp, ec);
    if (!fs::exists(out + "/ext4.img", ec)) {
        if (why) *why = "images not made in " + out;
        return "";
    }
    return out;
}

bool operator==(const reader_run& reader, const std::string& ours) { return reader.ok() && reader.out == ours; }

std::ostream& operator<<(std::ostream& os, const reader_run& reader) {
    if (reader.ok()) return os << ::testing::PrintToString(reader.out);
    return os << "the reader failed with status " << reader.status << ": " << reader.err;
}

reader_run run(const std::string& exe, const std::vector<std::string>& args) {
    auto r = vok_test::run_process(exe, args);
    return {r.status, std::move(r.out), std::move(r.err)};
}

std::string text(const reader_run& reader) {
    if (reader.ok()) return reader.out;
    // This failure is non-fatal: the calling test goes on with an empty string.
    ADD_FAILURE() << reader;
    return {};
}

std::string text(const std::string& exe, const std::vector<std::string>& args) {
    // A reader_run doesn't hold the program's name, so the trace adds it to the failure message.
    SCOPED_TRACE(exe);
    return text(run(exe, args));
}

std::vector<reader_run> runs(const std::vector<std::vector<std::string>>& requests, const std::string& image) {
    std::vector<reader_run> out;
    for (auto& r : vok_test::run_readers_cached(requests, image))
        out.push_back({r.status, std::move(r.out), std::move(r.err)});
    return out;
}

std::vector<uint64_t> numbers_after(const std::string& text, const std::string& heading) {
    std::vector<uint64_t> out;
    std::istringstream in(text);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (!on) {
            // The whole line has to match, and the heading's own numbers are not read.
            on = line == heading;
            continue;
        }
        if (line.empty()) break;
        // Reading a line stops at its first word that is no number: "12 7 x 9" gives 12 and 7.
        std::istringstream words(line);
        uint64_t v;
        while (words >> v) out.push_back(v);
    }
    return out;
}

}  // namespace fs_images
