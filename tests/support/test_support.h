#pragma once
// Helpers shared by the test binaries: fixture lookup, scratch folders and
// running the built tool as a child process.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facilities.h"
#include "process.h"
#include "reader_store.h"
#include "skip_policy.h"

namespace vok_test {

// Whether the programs under test are built with the address sanitizer,
// which maps its shadow memory up front: they cannot run under an
// address-space cap (ulimit -v).
#if defined(__SANITIZE_ADDRESS__)
#define VOK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_TEST_SANITIZED 1
#endif
#endif
#ifndef VOK_TEST_SANITIZED
#define VOK_TEST_SANITIZED 0
#endif
constexpr bool k_sanitized = VOK_TEST_SANITIZED != 0;


// The outcome a skip of this cause gets: a skip, or in a CI run a failure.
inline ::testing::TestPartResult::Type skip_outcome(skip_cause cause) {
    return skip_fails(cause) ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}
inline const char* skip_heading(skip_cause cause) { return skip_fails(cause) ? refused_skip_heading() : ""; }

// Every test skips through these, streaming why as with GTEST_SKIP():
// VOK_SKIP() when a tool, device or made image is missing, VOK_SKIP_FIXTURE()
// when a file of ../shared/fixtures is.
#define VOK_SKIP_FOR(cause) return GTEST_MESSAGE_(::vok_test::skip_heading(cause), ::vok_test::skip_outcome(cause))
#define VOK_SKIP() VOK_SKIP_FOR(::vok_test::skip_cause::other)
#define VOK_SKIP_FIXTURE() VOK_SKIP_FOR(::vok_test::skip_cause::fixtures)

// The first line of a test that needs facilities of the machine (see
// facilities.h): skips it, saying which are missing and why.
#define VOK_NEEDS(...)                                                                               \
    switch (0)                                                                                       \
    case 0:                                                                                          \
    default:                                                                                         \
        if (const std::string vok_absent_ = ::vok_test::absent_facilities({__VA_ARGS__}); vok_absent_.empty()) \
            ;                                                                                        \
        else                                                                                         \
            VOK_SKIP_FOR(::vok_test::skip_cause::facility) << "needs what this machine lacks:\n" << vok_absent_

// Path of a file below ../shared/fixtures, or "" when the folder is absent.
std::string fixture_path(const std::string& rel);

// Use at the top of a test: skips it with a message when the fixture is absent.
#define VOK_NEED_FIXTURE(var, rel)                                                  \
    const std::string var = ::vok_test::fixture_path(rel);                          \
    if (var.empty()) VOK_SKIP_FIXTURE() << "fixture folder absent: " << (rel)

// Raw form of a qcow2 image below ../shared/fixtures/images (e.g. "windows_volume"),
// converted once with qemu-img into the build tree and reused by later tests.
// "" when the fixture or qemu-img is absent; why is put in *why when given.
std::string fixture_raw_image(const std::string& stem, std::string* why = nullptr);

// Use at the top of a test: skips it with a message when the raw image cannot be had.
#define VOK_NEED_RAW_IMAGE(var, stem)                                               \
    std::string var##_why;                                                          \
    const std::string var = ::vok_test::fixture_raw_image(stem, &var##_why);        \
    if (var.empty()) VOK_SKIP_FIXTURE() << var##_why

// Copies a file behind `lead` bytes of `fill` into `out`, sparse where the
// source holds zeros (a 1 GiB image with little data costs little). False
// (and *why) when it cannot be made.
bool copy_behind_lead(const std::string& source, const std::string& out, uint64_t lead, uint8_t fill,
                      std::string* why = nullptr);

// Waits until a file system is mounted on the folder and answers there (a FUSE
// daemon may still be starting when its mount command returns), polling for
// up to timeout_ms; false when it never was.
bool wait_for_mount(const std::string& dir, int timeout_ms = 20000);

// Lets go of what is mounted at `point` (fusermount -u for a FUSE file
// system, umount for another): a busy one is asked again for up to
// `busy_ms`, then unmounted lazily (fusermount -uz, umount -l), so that it
// goes once its last user lets go. True when nothing is mounted there any
// more; false, with why, when something still is. A test fails on false:
// a run leaves no mount behind.
bool unmount(const std::string& point, std::string* why = nullptr, int busy_ms = 10000);

// Detaches a loop device (losetup -d), asked again while it is busy for up
// to `busy_ms`; one still held then (a lazily unmounted volume) is let go
// by the system when its last user closes it. False, with why, when it
// cannot be detached.
bool detach_loop(const std::string& device, std::string* why = nullptr, int busy_ms = 10000);

// Whether something is mounted at `point`, by this process's mount table.
bool mounted_here(const std::string& point);

// The word that names this build's test run in the names of its scratch
// folders ("vok-test-TAG-XXXXXX"): the run's leftovers (mounts, loop
// devices, daemons) are found by it at the run's end, whatever other runs
// on the machine hold.
const char* run_tag();
// A mkdtemp template for a scratch folder of this run in the system's
// temporary folder: "/tmp/vok-test-TAG-" followed by `what` and "XXXXXX".
std::string scratch_template(const std::string& what = std::string());

// Standard error of a run as an unprivileged user, less the guard's note on
// loop devices whose files it may not look at: a loop device another test
// (or the machine) has bound to a file in a folder only root may enter is
// rightly said, but is not what the test checks.
std::string without_unseen_loop_notes(const std::string& err);

// For a comparison a test makes only when an outside tool is here: true when
// it is. When it is not, the comparison is passed over with a note, and the
// test fails where a skip would (see skip_fails).
bool comparison_tool(const std::string& name);

// Path of a file in the repository's source tree.
std::string source_path(const std::string& rel);

// A fresh folder that is removed with everything in it when the object dies.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to a file below the folder (parent folders are made).
    std::string write(const std::string& name, const std::string& bytes) const;
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);

// tests/data/<folder>/<name>.img.xz unpacked into dir as volume.img; "" and
// *why on failure.
std::string unpack_xz(const temp_dir& dir, const std::string& rel, std::string* why);

// The named byte-patched copies of scripts/damage_ntfs_image.py, made in dir
// (with its damage.json). The script's status and output.
process_result damaged_copies(const temp_dir& dir, const std::vector<std::string>& names);

// The copy of the acceptance volume that scripts/ntfs_field_sweep.py
// labels so (one field of one structure at a boundary value), written to
// dir as name. The script's status and output.
process_result field_damaged_copy(const temp_dir& dir, const std::string& label, const std::string& name);
// The copies of several labels by one run, labels[n] written to dir as
// field_copy_name(n); of `image` (an .xz, a .qcow2 or a raw volume) when
// given, else of the acceptance volume.
process_result field_damaged_copies(const temp_dir& dir, const std::vector<std::string>& labels,
                                    const std::string& image = std::string());
std::string field_copy_name(size_t n);
// The same for a table of cases, each with its `label`.
template <typename Case>
process_result field_damaged_copies_of(const temp_dir& dir, const std::vector<Case>& cases,
                                       const std::string& image = std::string()) {
    std::vector<std::string> labels;
    for (const Case& c : cases) labels.push_back(c.label);
    return field_damaged_copies(dir, labels, image);
}

// What an image maker of scripts/ makes (run as `bash SCRIPT FOLDER ARGS...`),
// copied into out_dir. CTest starts each test in a process of its own, so
// tests share it through the build tree: the maker runs once for the state
// of the scripts folder, and every test gets its own copy to read or change.
// The maker's status and output when it fails.
process_result made_once(const std::string& script, const std::string& out_dir,
                         const std::vector<std::string>& args = {});

}  // namespace vok_test
