#pragma once
// What a process sets up at its start and leaves behind at its end: the
// standard descriptors it finds closed, and the files it makes under a
// temporary name, which a signal that ends it must not leave behind.
#include <signal.h>

#include <cstdint>
#include <string>

namespace platform {

// Which of descriptors 0, 1 and 2 were closed when the process started
// (bit n for descriptor n), each now held by /dev/null opened for the
// other direction, so that no file the run opens takes its number and a
// read or write through it fails (EBADF) as it would have. Called first
// thing in main, before anything is opened; later calls answer the same.
unsigned hold_closed_standard_descriptors();
unsigned closed_standard_descriptors();

// A file made as `name` in the folder `folder` (held open by the caller
// until it forgets it) that is to be removed or renamed before the process
// ends: when SIGINT, SIGTERM, SIGHUP, SIGPIPE or SIGXFSZ ends the process
// first (one not ignored at the time), it is removed on the way out, but
// only while that name still holds the file made, whose numbers are `dev`
// and `ino` as file_facts gives them: one put there since by another
// process is not ours to remove. The slot to forget it by; -1 when every
// slot is taken (the file is then not removed on a signal). Made and
// remembered while the ending signals are held (ending_signals_held), so
// that no signal falls between the two. Safe from several threads.
int remember_temporary(int folder, const std::string& name, uint64_t dev, uint64_t ino);
void forget_temporary(int slot);

// The ending signals above held back in the calling thread for the life of
// this object; one that arrives meanwhile is delivered when it ends. A
// thread started meanwhile keeps them held for its whole life: helper
// threads are started so, so that such a signal always comes to a thread
// that holds it back while it makes a temporary file.
class ending_signals_held {
public:
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;

private:
    sigset_t previous_;
    bool held_ = false;
};

// Removes `name` of `folder` when it is still the file whose numbers are
// `dev` and `ino`, as file_facts gives them (a link put there is not
// followed); false, with nothing
// removed, when it is another file or none.
bool remove_own_file(int folder, const std::string& name, uint64_t dev, uint64_t ino);
// Whether `name` of `folder` is that file, its name not a link.
bool names_own_file(int folder, const std::string& name, uint64_t dev, uint64_t ino);

// Called where a temporary file has just been made and is not yet
// remembered. Test builds deliver the signal numbered by the environment's
// VOK_TEST_SIGNAL_AT_TEMPORARY here, to see that none falls between the
// two; elsewhere it does nothing.
void temporary_made();

}  // namespace platform
