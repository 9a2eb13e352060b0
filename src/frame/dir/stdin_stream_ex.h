#pragma once
// A list of file paths delivered one at a time: the lines of standard input
// ("-pipe"), or, once init_to_enumdir has been called, the files found below
// a directory down to a depth limit and accepted by a filter list
// ("-enumdir", "-num_subdirs", "-filter"). The enumeration keeps the
// host's bytes as the listing gives them: a narrow read hands them on as
// they are, a wide read carries them as host_path_wide does. The directory
// given is opened as named; nothing below it is followed when a link.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "frame/options/file_stats.h"
#include "platform/folder_chain.h"

class cmd_params;

namespace qeportdir {

struct unlisted_folders;

class stdin_stream_ex : public uni::stdin_stream {
public:
    struct folder_level {
        std::string path;     // the host's bytes
        uint32_t depth = 0;   // 0 for the directory given to init_to_enumdir
        size_t literal = 0;   // leading bytes that came from a listing
    };

    struct listed_file {
        std::string path;  // the host's bytes
        bool link = false;  // listed as a symbolic link
    };

    std::deque<folder_level> folders;
    std::deque<listed_file> files;
    uint32_t depth_limit = 1;
    std::vector<filename_filter> filters;
    bool enumerating = false;
    cmd_params* options = nullptr;  // borrowed
    // Told of every folder of the enumeration that cannot be listed.
    const unlisted_folders* problems = nullptr;  // borrowed
    // The folders of each folder listed are delivered too (without their
    // trailing separator), ahead of their own files, whatever the depth
    // limit: an entry of a folder listed, as a list naming it would give it.
    bool yield_folders = false;
    // Whether the item the last read delivered was listed as a symbolic
    // link (false for a line of standard input).
    bool last_link = false;

    explicit stdin_stream_ex(cmd_params* options);
    // Reads lines from source instead of the process's standard input.
    stdin_stream_ex(cmd_params* options, FILE* source);
    ~stdin_stream_ex() override;

    // Back to reading standard input: queues and filters emptied, depth limit
    // 1, the option object forgotten.
    void clear();
    // Enumerates the files below dir: depth 0 is dir itself.
    bool init_to_enumdir(const std::wstring& dir, uint32_t depth,
                         const std::vector<filename_filter>& filter_list);
    // False for an empty directory text.
    bool init_to_enumdir(const std::string& dir, uint32_t depth,
                         const std::vector<filename_filter>& filter_list);

    // The next enumerated file (strip_eol has no effect then), or the next
    // line of standard input. False when nothing is left.
    bool read(std::string& line, bool strip_eol) override;
    bool read(std::wstring& line, bool strip_eol) override;

    bool get_next_file(std::wstring& out);
    // Filter test (unless skip_filter) and long-path prefix removal; false
    // only when the filter test rejects the path.
    bool fixup_directory_or_file(std::wstring& path, bool skip_filter);
    // The same on the host's bytes, judged as their wide form would be.
    bool fixup_directory_or_file(std::string& path, bool skip_filter);

private:
    void begin_enumeration(std::string dir, uint32_t depth, const std::vector<filename_filter>& filter_list);
    // The next enumerated file into `out` (left as it was when none is left).
    bool next_file(std::string& out);
    // Whether the filter test passes every path without looking at it.
    bool passes_all() const;

    // Folders below the directory enumerated are reached from it by
    // descriptors, no link followed (platform::folder_chain).
    platform::folder_chain chain_;
};

}  // namespace qeportdir
