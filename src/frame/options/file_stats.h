#pragma once
// Plain records shared by the option object, the file layer and the file
// filters: the stat facts of one file, the per-item log record and one entry
// of a file-name filter list.
#include <cstdint>
#include <string>
#include <vector>

// Stat facts of one file. The four times are seconds since 1970 when filled
// from the file system. A modify time of 0 asks the filter test to load the
// facts afresh.
struct file_stats {
    std::string path;       // UTF-8
    uint64_t inode = 0;
    uint64_t size = 0;
    uint64_t mtime = 0;     // modify
    uint64_t btime = 0;     // birth
    uint64_t ctime = 0;     // status change
    uint64_t atime = 0;     // access
    uint64_t mode = 0;      // st_mode; (mode & 0xF000) is the file type
    uint64_t time_type = 0; // 0 not filled, 8 unix seconds, 16 unix milliseconds, 1 FILETIME
    uint8_t is_dir = 0;
    uint8_t flag2 = 0;
    uint8_t flag3 = 0;
    std::string note;

    file_stats() = default;
    void clear();
    // Fills the record from the file system; false for an empty path or a
    // failed stat (the record is cleared either way). Defined by the file layer.
    bool load(const std::wstring& path);
};

// A file_stats with kind bits and two text lists.
struct log_record : file_stats {
    enum : uint64_t { kind_unix_times = 2, kind_filetimes = 4, kind_directory = 8 };
    uint64_t kind = 0;
    uint8_t flag = 0;
    uint16_t sequence = 0;   // of a file reference, when the item has one
    uint64_t position = 0;   // byte position of the item in its source
    std::vector<std::string> list1;
    std::vector<std::string> list2;

    log_record() { reset(); }
    log_record(const std::wstring& path, const void* stat_record, const std::string& note);
    void reset();
    bool load(const std::wstring& path, const std::string& note);
    bool load(const std::string& path, const std::string& note);
    // stat_record is a platform::file_facts or null (then the file is loaded).
    bool set(const std::wstring& path, const void* stat_record, const std::string& note);
    bool set(const std::string& path, const void* stat_record, const std::string& note);
};

// One entry of a filter list ("-filter", "-filter_skip", "-filter_sig").
// Every text is lower-cased.
struct filename_filter {
    uint32_t path_len = 0;       // length of `path`, 0 when none
    std::wstring path;           // directory text the entry requires
    std::wstring item;           // the list item with its wildcards
    std::wstring name;           // the item without wildcards and colon part
    std::wstring colon;          // text after the first ':', without wildcards
    std::vector<uint8_t> signature;
    uint64_t sig_offset = 0;
    uint8_t is_path = 0;         // name part begins with '/'
    uint8_t any_name = 0;        // item or name part is "*"
    uint8_t name_wild_start = 0;
    uint8_t name_wild_end = 0;
    uint8_t has_colon = 0;
    uint8_t any_colon = 0;       // colon part is "*"
    uint8_t colon_wild_start = 0;
    uint8_t colon_wild_end = 0;

    filename_filter() = default;
    filename_filter(const filename_filter&) = default;
    filename_filter& operator=(const filename_filter&) = default;
    ~filename_filter() = default;
    bool operator==(const filename_filter&) const = default;
};
