#pragma once
// The parameter block of the copy commands: the source volume (VMware disk
// files, an image or device path, a physical drive or a volume name, with the
// volume's byte offset), the file inside it (a path, optionally ending in
// ":stream", or a record number), where the data goes, the copy flags, and
// the facts the commands record about the stream they copied.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

struct ntfs_copy_precise_params {
    int32_t source_drive = -1;
    uint64_t volume_offset = 0;
    std::wstring inner_path;
    std::vector<std::wstring> path_list;
    std::wstring source_path;
    std::wstring volume_name;
    uint64_t record_number = ~0ull;
    std::ostream* out_stream = nullptr;
    std::wstring output_path;
    std::wstring report_path;
    uint8_t use_alloc = 0;
    uint8_t write_meta = 0;
    uint8_t skip_sparse = 0;
    uint8_t to_stdout = 0;
    uint8_t to_stream = 0;
    uint8_t to_file = 0;
    uint8_t show_progress = 0;
    uint8_t wof_compressed = 0;
    uint64_t wof_size = 0;
    std::map<std::wstring, uint64_t> names;  // not used by the commands
    uint64_t data_offset = 0;
    uint64_t wof_offset = 0;
    uint64_t reserved = 0;                   // not used by the commands

    void clear();
    void set_stream_on_drive(const wchar_t* inner, std::ostream* out, int32_t drive, uint64_t offset);
    void set_stream_on_image(const wchar_t* inner, std::ostream* out, const wchar_t* source, uint64_t offset);
    void set_stream(const wchar_t* inner, std::ostream* out);
    void set_stdout_on_drive(const wchar_t* inner, int32_t drive, uint64_t offset);
    void set_stdout_on_image(const wchar_t* inner, const wchar_t* source, uint64_t offset);
    void set_stdout(const wchar_t* inner);
    void set_file_on_drive(const wchar_t* inner, const wchar_t* output, int32_t drive, uint64_t offset);
    void set_file_on_image(const wchar_t* inner, const wchar_t* output, const wchar_t* source, uint64_t offset);
    void set_file(const wchar_t* inner, const wchar_t* output);
    // The five texts only; nothing is cleared.
    void assign(const std::wstring& inner, const std::wstring& output, const std::vector<std::wstring>& paths,
                const std::wstring& report, const std::wstring& source);
};
