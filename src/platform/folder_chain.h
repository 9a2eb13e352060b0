#pragma once
// Folders of one tree reached by descriptors. Below the folder the examiner
// names (the anchor), each folder is opened from the one above it by its own
// name without following a link, so that a link met there, or put in the
// place of a folder after it was listed, is never a way out of the tree; and
// since no call is handed a whole path, depth is not bounded by PATH_MAX.
// The anchor itself is opened as named: it may be a link, by choice.
// A folder below the anchor that is one of the folders on its own way (a
// folder mounted inside itself) is refused as a link is: a walk by
// descriptors has no PATH_MAX to end it. Paths outside the anchor (or all
// paths, with none) are opened as given, component by component when too
// long for one call.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class folder_chain {
public:
    folder_chain() = default;
    ~folder_chain();
    folder_chain(const folder_chain&) = delete;
    folder_chain& operator=(const folder_chain&) = delete;

    // Trailing '/' of the anchor are not part of it; "" sets none. Lets go
    // of every folder held.
    void set_anchor(std::string_view anchor);
    const std::string& anchor() const { return anchor_; }
    // Whether `path` lies below the anchor (the anchor itself excluded).
    bool below_anchor(std::string_view path) const;

    // An open descriptor of the folder `path` (trailing '/' ignored),
    // borrowed: valid until the next call, set_anchor or close. -1 with
    // errno: a link where a folder is looked for below the anchor, or a
    // folder met again on its own way, is ELOOP.
    int open(std::string_view path);
    // Lets go of every folder held; the anchor stays.
    void close();
    // Lets go of the folders held between the anchor and the deepest, and
    // holds no more than those two from here on: for a run out of
    // descriptors. The descriptor open() handed out stays open. Whether any
    // was let go.
    bool hold_fewer();

private:
    struct level {
        size_t end;  // the folder's path is path_[0, end)
        int fd;
    };
    // Levels held at most: the first ones and the deepest, so that a walk
    // thousands of folders deep takes no more descriptors than this; fewer
    // under a low descriptor limit (see levels_allowed).
    static constexpr size_t most_levels = 48;

    struct step {
        size_t end;  // as in level
        uint64_t dev, ino;
    };

    int open_outside(std::string_view path);
    void drop_from(size_t k);
    // The folder just opened at `end` taken as the next step, unless it is
    // one of the steps before (false, ELOOP).
    bool take_step(size_t end, int fd);

    std::string anchor_;
    std::string path_;
    std::vector<level> levels_;
    // Every folder from the anchor to path_'s deepest held level.
    std::vector<step> steps_;
    bool outside_ = false;  // levels_ holds one folder opened as given
    size_t level_cap_ = most_levels;
};

// `path` opened as given (links followed), component by component where it
// is too long for one call. `flags` as for openat. -1 with errno.
int open_long_path(std::string_view path, int flags);

}  // namespace platform
