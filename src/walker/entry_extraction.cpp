#include "walker/entry_extraction.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "frame/dir/file_ops.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "time/qe_time.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"

namespace {

constexpr size_t k_name_max = 255;  // bytes of one path component on Linux

// Cut to at most max bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t max)
{
    if (text.size() <= max) return;
    size_t at = max;
    while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
}

std::string time_text(uint64_t filetime)
{
    const qe::time t(filetime, qe::time_type::filetime);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04u_%02u_%02u_%02u_%02u_%02u", unsigned(t.year()), unsigned(t.month()),
                  unsigned(t.day()), unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()));
    return buffer;
}

// A directory text as one folder name: rooted, separators as '-', blanks as
// '_', no ':'.
std::wstring directory_folder(std::wstring text)
{
    if (!text.empty() && (text[0] == L'\\' || text[0] == L'/')) text = L"[root]" + text;
    std::wstring out;
    for (wchar_t ch : text) {
        if (ch == L'\\' || ch == L'/')
            out += L'-';
        else if (ch == L' ')
            out += L'_';
        else if (ch != L':')
            out += ch;
    }
    return out;
}

std::wstring category(const MFT_metadata& e)
{
    if (e.name_match && !e.name_match_text.empty()) return extraction_safe_name(e.name_match_text);
    if (e.ext_match && !e.ext_match_text.empty()) return extraction_safe_name(e.ext_match_text);
    if (e.dir_match && !e.dir_match_text.empty()) return extraction_safe_name(directory_folder(e.dir_match_text));
    if (e.wildcard_match) return L"wildcard";
    if (e.inode_match) return L"inodes";
    return L"catchall";
}

}  // namespace

uint64_t attribute_stream_size(const NTFS_ATTRIBUTE_HEADER_EX& a)
{
    if (a.raw.size() < 24) return 0;
    if (a.non_resident()) return a.raw.size() >= 48 ? a.allocated_size() : 0;
    return uint32_t(a.raw[16] | (a.raw[17] << 8) | (a.raw[18] << 16) | (uint32_t(a.raw[19]) << 24));
}

std::wstring extraction_safe_name(std::wstring name)
{
    for (auto& ch : name)
        if (ch == L'/') ch = L'_';
    if (name == L".") return L"_";
    if (name == L"..") return L"__";
    return name;
}

std::string extracted_file_name(const MFT_metadata& entry, const mft_entries_ctx& context, uint64_t modified,
                                const std::wstring& display_name, const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    std::string md5;
    bytes_to_hex(md5, entry.md5_digest, 16, false);
    md5.resize(32, '0');
    const std::string head = time_text(modified) + "_" + md5 + "_";
    std::string stream;
    if (!attribute.name.empty()) stream = "." + uni::to_utf8(extraction_safe_name(attribute.name));
    if (!attribute.label.empty() && attribute.label != "unnamed data") {
        std::string type = attribute.label;
        for (auto& ch : type)
            if (ch == '/') ch = '_';
        stream += "_" + type;
    }
    const std::string tail = context.use_orig_ext ? "" : ".bin";
    std::string name = uni::to_utf8(extraction_safe_name(display_name));
    const size_t fixed = head.size() + tail.size();
    if (fixed + stream.size() > k_name_max) cut_utf8(stream, k_name_max - fixed);
    cut_utf8(name, k_name_max - fixed - stream.size());
    return head + name + stream + tail;
}

std::string extraction_folder(const MFT_metadata& entry, const mft_entries_ctx& context)
{
    const std::string base = uni::to_utf8(context.copy_dir) + "/";
    const std::string state = base + (context.entry_unallocated ? "deleted-mft" : "valid") + "/";
    make_directory(state);
    std::string name = uni::to_utf8(category(entry));
    cut_utf8(name, k_name_max);
    const std::string folder = state + name + "/";
    if (make_directory(folder)) return folder;
    make_directory(state + "catchall/");
    return state + "catchall/";
}

bool copy_entry_data(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                     const NTFS_ATTRIBUTE_HEADER_EX* attribute, entry_stream_fn stream)
{
    if (!standard_info || !attribute || attribute->raw.empty() || attribute_stream_size(*attribute) == 0 || !stream)
        return false;
    std::string temporary = uni::to_utf8(context.copy_dir) + "/";
    if (context.cpu_instance >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(context.cpu_instance));
        temporary += hex;
    }
    temporary += "__temp__.bin";

    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const bool streamed = stream(out, entry, context, attribute);
    out.close();
    if (!streamed || out.fail()) {
        remove_file(temporary);
        return false;
    }

    const std::string path = extraction_folder(entry, context) +
                             extracted_file_name(entry, context, standard_info->modified(), context.copied_path,
                                                 *attribute);
    context.copied_path = uni::to_wide(path);
    errno = 0;
    const bool placed = rename_file(temporary, path, false) || errno == EEXIST;
    remove_file(temporary);
    return placed;
}
