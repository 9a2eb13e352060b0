#pragma once
// File-information records of the directory layer: one file or directory
// described from the host's stat data or from values a caller already has
// (an NTFS record carries an "mft changed" time and a permissions word).
#include <cstdint>
#include <string>

namespace qeportdir {

// Stat facts of a path; every output is 0 first. False for an empty path or
// a failed stat. Times in unix seconds: created = st_ctime (the status
// change; the host keeps no creation time that every file system fills),
// altered = st_mtime, accessed = st_atime.
bool get_file_times(const std::wstring& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                    uint64_t& altered, uint64_t& accessed);
bool get_file_times(const std::string& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                    uint64_t& altered, uint64_t& accessed);
bool get_file_times(const char* path, uint64_t& size, uint32_t& mode, uint64_t& created, uint64_t& altered,
                    uint64_t& accessed);
// The same with each time as a FILETIME (0 stays 0).
bool get_file_filetimes(const std::wstring& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                        uint64_t& altered, uint64_t& accessed);
bool get_file_filetimes(const std::string& path, uint64_t& size, uint32_t& mode, uint64_t& created,
                        uint64_t& altered, uint64_t& accessed);

inline constexpr size_t file_info_text_capacity = 512;  // characters, NUL included

// A flags value below 9 is attribute bits (2: directory); 9 or more is an
// st_mode (type bits 0x4000: directory).
bool flags_mean_directory(uint32_t flags, bool using_st_mode_flags);

struct file_info_utf16 {
    wchar_t dir[file_info_text_capacity] = {};
    wchar_t name[file_info_text_capacity] = {};
    std::wstring ext;
    uint64_t item_id = 0;
    uint32_t flags = 0;
    uint64_t size = 0;
    uint64_t created = 0, altered = 0, mft_changed = 0, accessed = 0;
    uint32_t permissions = 0;
    bool m_using_st_mode_flags = true;
    uint8_t flag_a = 0, flag_b = 0;

    file_info_utf16() = default;
    // name is kept only when shorter than 512 characters; ext = the text
    // after its last '.'.
    file_info_utf16(const wchar_t* name, uint64_t item_id, uint64_t size, uint32_t flags, uint64_t created,
                    uint64_t altered, uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    file_info_utf16(const wchar_t* name, uint64_t size, uint32_t flags, uint64_t created, uint64_t altered,
                    uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    // Keeps dir.
    void reset();
    // From the file system; dir and name cut to 511 characters.
    bool load(const std::wstring& path);
    // As above; a directory's extension is folded back into its name.
    bool load(const char* path);
    bool is_dir() const;
};

struct file_info {
    std::string full_path;
    std::string path_lower;
    std::string dir;
    std::string name;
    std::string ext;
    uint64_t item_id = 0;
    uint16_t item_seq = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
    uint64_t created = 0, altered = 0, mft_changed = 0, accessed = 0;
    uint32_t permissions = 0;
    bool m_using_st_mode_flags = true;

    file_info() = default;
    file_info(const char* path, uint64_t size, uint64_t item_id, uint16_t item_seq, uint32_t flags,
              uint64_t created, uint64_t altered, uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    file_info(const wchar_t* path, uint64_t size, uint64_t item_id, uint16_t item_seq, uint32_t flags,
              uint64_t created, uint64_t altered, uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    explicit file_info(const file_info_utf16& wide);
    file_info& operator=(const file_info_utf16& wide);

    // Keeps full_path.
    void reset();
    // From the file system: name without its extension, except that a
    // directory's extension is folded back ("data" becomes "data.").
    bool load(const char* path);
    // From caller values: name gets "." and the extension back.
    void set(const wchar_t* path, uint64_t size, uint64_t item_id, uint16_t item_seq, uint32_t flags,
             uint64_t created, uint64_t altered, uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    void set(const wchar_t* path, uint64_t ignored, uint64_t size, uint32_t flags, uint64_t created,
             uint64_t altered, uint64_t mft_changed, uint64_t accessed, uint32_t permissions);
    // full_path = dir + '\' + name + "." + ext.
    void assign(const file_info_utf16& wide);
    bool is_dir() const;
    // Appends the labelled lines (path, filename, ext, sizes and times in
    // hexadecimal, times also as date text).
    static void to_text(const file_info& record, std::string& text);
};

bool created_before(const file_info_utf16& a, const file_info_utf16& b);
bool same_name(const file_info_utf16& a, const file_info_utf16& b);
bool name_before(const file_info_utf16& a, const file_info_utf16& b);

}  // namespace qeportdir
