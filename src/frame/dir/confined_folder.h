#pragma once
// Writing files into a folder tree that must never be left: every folder is
// reached from the one above it by name, without following a link, so a
// link planted inside the tree (a folder link to elsewhere, a file link at
// a name about to be used) can neither send a write outside it nor make an
// existing file be opened, emptied or replaced. Each call answers -1 or
// false with errno set when it fails; nothing here writes a message.
#include <string>

namespace confined {

// The folder at `path`, opened to serve as the top of a tree; a link as its
// last component is refused (ELOOP), links above it are the caller's path.
int open_root(const std::string& path);

// The folder `name` (one component) inside the open folder `folder`, made
// with mode 0755 when missing and `make` is set. A link, or anything but a
// folder, at that name is refused.
int open_child_folder(int folder, const std::string& name, bool make);

// A file made new in `folder` under a name no file had: prefix, '.', a
// part unique to this process and call, then suffix. Opened write-only;
// `name` receives the name.
int create_unique_file(int folder, const std::string& prefix, const std::string& suffix, std::string& name);

// Gives the file `from` of `from_folder` the name `to` in `to_folder`; what
// already has that name (a file, a link, a folder) is left as it is and the
// call fails with EEXIST.
bool move_no_replace(int from_folder, const std::string& from, int to_folder, const std::string& to);

// Closes fd when it is open; errno is kept.
void close_quietly(int fd);

}  // namespace confined
