#pragma once
// What a process sets up at its start and leaves behind at its end: the
// standard descriptors it finds closed, and the files it makes under a
// temporary name, which a signal that ends it must not leave behind.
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
// first (one not ignored at the time), it is removed on the way out. The
// slot to forget it by; -1 when every slot is taken (the file is then not
// removed on a signal). Safe from several threads.
int remember_temporary(int folder, const std::string& name);
void forget_temporary(int slot);

}  // namespace platform
