#pragma once
// Where an output goes, reached by one walk and held open: the walk starts
// at the working folder's own descriptor (or at "/" for an absolute path)
// and opens each name from the folder before it without following a link;
// a link met on the way is read from its own descriptor and its text walked
// on from the folder that holds it, except on a proc file system, whose
// links ("/proc/self/fd/1", which "/dev/stdout" names) stand for what a
// process has open, not for a path: one is opened by following it, and
// what it gives is what the walk goes on from, or the output itself. The
// folder the walk ends in (the
// output's folder, or the deepest one that exists) stays open, so that
// what is later made or opened in it is made or opened where the guard
// looked, never by the path's text again; every descriptor opened for the
// output is judged once more by what fstat says of it.
#include <memory>
#include <string>
#include <vector>

struct evidence;
class system_facts;
enum class output_refusal;

// An open descriptor, closed when the last place holding it lets it go.
class held_descriptor {
public:
    explicit held_descriptor(int fd) : fd_(fd) {}
    ~held_descriptor();
    held_descriptor(const held_descriptor&) = delete;
    held_descriptor& operator=(const held_descriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

struct output_place {
    std::shared_ptr<const held_descriptor> folder;  // where the walk ended
    // Below it: the folders still to be made, then the output's own name;
    // empty when the folder itself is the output (a copy folder that is
    // there).
    std::vector<std::string> names;
    bool exists = false;  // the output's own name is there already
    // The output's own name is a link on a proc file system, opened by
    // following it (what a process has open there, a pipe, a terminal or
    // a file); no other name is made beside it.
    bool proc_link = false;
    std::string given;    // the path as given, for messages
    // What every descriptor opened for it is judged against; none (nothing
    // read) when the place was not walked by the guard.
    std::shared_ptr<const evidence> read;
    const system_facts* facts = nullptr;

    bool empty() const { return !folder; }
    int folder_fd() const;
};

// Walks `path` (a file, or with `folder` a folder) into `place`. Answers
// none, or why the path cannot be walked: up_from_missing (".." below a
// folder that does not exist), dangling_link (a link to a name that does
// not exist), unreachable with `error` (ENOTDIR, EACCES, ELOOP,
// ENAMETOOLONG, EISDIR for a file path naming a folder ...).
output_refusal walk_output(const std::string& path, bool folder, output_place& place, int& error);

// The one walk, then the judgement of what it reached, against `read`
// (kept with the place for the openers).
output_refusal judge_output(const std::string& path, bool folder, std::shared_ptr<const evidence> read,
                            const system_facts& facts, output_place& place, int& error);

// A descriptor opened for the place, weighed against what the place was
// judged for (refusal_of_opened); `error` for unreachable.
output_refusal judge_opened(int fd, const output_place& place, int& error);

// The walked place against what it was judged for: its folder and, when
// there, the output itself.
output_refusal judge_place(const output_place& place, int& error);

// What a walk reached, judged: the output itself when it is there
// (`itself`, -1 when it is not) and the folder whose entries it changes.
// The output or its folder being read is said before the file system
// under them.
output_refusal judge_walked(int itself, int folder, const evidence& read, const system_facts& facts, int& error);

// The place's file, opened with `flags` (O_WRONLY or O_RDWR, O_APPEND,
// O_NONBLOCK ...): made new (O_EXCL, no link followed, mode 0644 less the
// umask) or, when a file is there, opened without following a link and
// without truncation, judged by what was opened, and only then emptied
// when `flags` hold O_TRUNC. Missing folders are not made. -1 when refused
// (`why`, with `error` for unreachable; errno EPERM) or when it cannot be
// opened (errno).
int open_place_file(const output_place& place, int flags, output_refusal& why, int& error);

// The same two steps one at a time, in an open folder of the place: a file
// made new at `name`, and an existing one opened there.
int make_judged_at(int folder, const std::string& name, int flags, const output_place& place, output_refusal& why,
                   int& error);
int open_judged_at(int folder, const std::string& name, int flags, const output_place& place, output_refusal& why,
                   int& error);

// The place's folder (the last of its names, or its folder when it has
// none), its missing folders made with mode 0755 when `make` is set, each
// opened without following a link and judged. -1 as open_place_file.
int open_place_folder(const output_place& place, bool make, output_refusal& why, int& error);
