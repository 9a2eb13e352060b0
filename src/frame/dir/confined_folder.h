#pragma once
// Writing files into a folder tree that must never be left: every folder is
// reached from the one above it by name, without following a link, so a
// link planted inside the tree (a folder link to elsewhere, a file link at
// a name about to be used) can neither send a write outside it nor make an
// existing file be opened, emptied or replaced. Each call answers -1 or
// false with errno set when it fails; nothing here writes a message.
#include <sys/stat.h>

#include <string>

namespace confined {

// A folder path with its empty and "." components left out, so that no
// spelling ("a/", "a/.", "a//", "a/./b") names the folder other than its
// plain form: "a//b/./" is "a/b", "/" and "/." are "/", "./" is ".". ".."
// stays: it is the parent of a folder that was itself reached without a
// link, never of a link's target.
std::string normalised_folder_path(const std::string& path);

// The folder at `path`, every component (the last included) reached from the
// one before it by name without following a link, however the path is
// spelled; the missing ones are made with mode 0755 when `make` is set. A
// link anywhere on the way is refused (ELOOP), a file there with ENOTDIR.
int open_folder_path(const std::string& path, bool make);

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

// The regular file `name` of `folder` opened read-only, `facts` its status.
// Anything else at that name (a link, a folder, a FIFO, a device) is not
// opened: -1 with EEXIST.
int open_regular_file(int folder, const std::string& name, struct stat& facts);

// True when the two open files hold the same bytes, read from their
// starts. False with errno 0 when they differ, with the read's errno when
// one could not be read.
bool same_contents(int a, int b);

// Closes fd when it is open; errno is kept.
void close_quietly(int fd);

}  // namespace confined
