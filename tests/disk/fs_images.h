#pragma once
// The FAT16, FAT32, exFAT, ext2 and ext4 volumes of
// scripts/make_disk_fs_images.sh, made once per build tree, and the
// independent readers run on them.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs_images {

// Folder holding fat16.img, fat32.img, exfat.img, ext2.img and ext4.img, or ""
// with the reason in *why when the image makers are missing.
std::string folder(std::string* why);

// A reader's run on an image: its output where it ended with status 0. A
// failure keeps its status and words, and equals no output of ours, not
// even an empty one.
struct reader_run {
    int status = -1;
    std::string out;
    std::string err;
    bool ok() const { return status == 0; }
};
bool operator==(const reader_run& reader, const std::string& ours);
// As test messages show it: the output, or how the reader failed.
std::ostream& operator<<(std::ostream& os, const reader_run& reader);

// A program's run (a name looked up on PATH, or a path).
reader_run run(const std::string& exe, const std::vector<std::string>& args);

// The output of a run the test reads: a failed run fails the test, with the
// reader's status and words, and gives no text.
std::string text(const reader_run& reader);
std::string text(const std::string& exe, const std::vector<std::string>& args);

// run() of many reader runs on one image, read at once (run_readers_cached).
std::vector<reader_run> runs(const std::vector<std::vector<std::string>>& requests, const std::string& image);

// The whitespace-separated numbers of the lines after the line `heading`
// up to the next empty line.
std::vector<uint64_t> numbers_after(const std::string& text, const std::string& heading);

}  // namespace fs_images

#define VOK_NEED_FS_IMAGES(var)                                       \
    std::string var##_why;                                            \
    const std::string var = ::fs_images::folder(&var##_why);          \
    if (var.empty()) VOK_SKIP() << var##_why

#define VOK_NEED_PROGRAM(name) \
    if (!::vok_test::have_program(name)) VOK_SKIP() << (name) << " not installed"
