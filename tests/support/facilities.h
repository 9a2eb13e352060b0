#pragma once
// Facilities of the machine that some tests need beyond installed programs,
// by the words of scripts/facilities.sh, which probes them: "namespace" (a
// mount namespace of its own), "fuse", "loop" (loop devices), "other-user"
// (a program run as nobody), "proc", "sys". A test names what it needs on
// its first line, VOK_NEEDS("fuse", "loop") (test_support.h), where .ci/run
// finds it to say which tests a missing facility stops.
#include <initializer_list>
#include <string>
#include <vector>

namespace vok_test {

// Those of `words` this machine lacks, one line "WORD: why" each; empty when
// all are here. What .ci/run found (VOK_ABSENT_FACILITIES) when it ran the
// probe, else the probe's own answer, asked once. An unknown word throws.
std::string absent_facilities(std::initializer_list<const char*> words);

// The words that run a program as user nobody, without root's groups; the
// program itself must lie where nobody can reach it (reachable_copies).
std::vector<std::string> as_nobody();
// The same as the start of a shell command.
std::string as_nobody_shell();

// Copies of built programs in a fresh folder every user can enter, removed
// with it: the build folder may lie under a home that only its owner may
// enter (/root is mode 700 on Debian), so another user runs these.
class reachable_copies {
public:
    explicit reachable_copies(std::initializer_list<std::string> programs);
    ~reachable_copies();
    reachable_copies(const reachable_copies&) = delete;
    reachable_copies& operator=(const reachable_copies&) = delete;
    // The copy of a program given (by the path it was given as).
    std::string of(const std::string& program) const;

private:
    std::string dir_;
};

}  // namespace vok_test
