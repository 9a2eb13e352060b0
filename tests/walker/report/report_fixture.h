#pragma once
// Byte-built FILE records decoded as the walker decodes them, for the row
// forms' tests.
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/record_builder.h"

namespace rowfx {

// 2020-01-01 00:00:00 UTC as a FILETIME, and one second.
inline constexpr uint64_t k_t0 = 132223104000000000ull;
inline constexpr uint64_t k_sec = 10000000ull;

// $STANDARD_INFORMATION: created t0, modified +1 s, changed +2 s, accessed +3 s.
inline std::vector<uint8_t> si_bytes(uint64_t base = k_t0)
{
    return recb::std_info_value(base, base + k_sec, base + 2 * k_sec, base + 3 * k_sec);
}

// $FILE_NAME with created base, modified +1 s, changed +2 s, accessed +3 s.
inline std::vector<uint8_t> fn_bytes(uint64_t parent, const std::u16string& name, uint8_t name_space, uint64_t base)
{
    std::vector<uint8_t> v = recb::fn_value(parent, name, name_space);
    recb::put64(v, 8, base);
    recb::put64(v, 0x10, base + k_sec);
    recb::put64(v, 0x18, base + 2 * k_sec);
    recb::put64(v, 0x20, base + 3 * k_sec);
    return v;
}

inline MFT_metadata decode(const recb::record& rec, uint64_t number)
{
    MFT_metadata m;
    m.record = rec.b;
    // As the walker's reader hands it over: fixed up.
    fixup_sectors(m.record.data(), uint32_t(m.record.size()), fixup_stride);
    decode_record_attributes(m, nullptr, number, 1024, 0, nullptr);
    return m;
}

// Sets the resolved path of every parent of the entry.
inline void set_parent_paths(MFT_metadata& m, const std::wstring& path)
{
    for (auto& [key, parent] : m.parents) parent.note = path;
}

inline const NTFS_ATTRIBUTE_HEADER_EX* unnamed_data(const MFT_metadata& m)
{
    for (const auto& [key, a] : m.attributes)
        if (a.label == "unnamed data") return &a;
    return nullptr;
}

// An $MFT file source of 1024-byte records 0 to 0x2a (empty ones), then
// extension record 0x2b of base 0x2a holding the given names under the root;
// base() is record 0x2a with those names merged as through an attribute list.
struct extension_source {
    recb::record ext{0x2b, 1, 0x2a};
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> image;

    extension_source(const std::vector<std::u16string>& names, uint64_t fn_time)
    {
        for (uint32_t i = 0; i < 0x2b; ++i) {
            recb::record r(i);
            image.insert(image.end(), r.b.begin(), r.b.end());
        }
        uint16_t id = 0;
        for (const auto& n : names)
            offsets.push_back(ext.resident(0x30, id++, u"", fn_bytes((1ull << 48) | 5, n, 1, fn_time)));
        image.insert(image.end(), ext.b.begin(), ext.b.end());
    }
    // Attaches the image as the context's source.
    void attach(mft_entries_ctx& o) const
    {
        o.mft_file = new uni::fileio(image, false, false);
        o.record_size = 1024;
        o.record_size_learned = 1;
        o.attached = 1;
    }
    // Record 0x2a with $STANDARD_INFORMATION and the first name of 0x2b.
    MFT_metadata base() const
    {
        recb::record rec(0x2a);
        rec.resident(0x10, 0, u"", si_bytes());
        MFT_metadata m = decode(rec, 0x2a);
        uint8_t list = 0;
        parse_mft_attribute(m, nullptr, 0x2b, ext.b.data(), 1024, ext.b.data() + offsets.at(0), &list, 0);
        set_parent_paths(m, L"[root]\\");
        return m;
    }
};

// Columns of a delimited line (the line end dropped).
inline std::vector<std::string> split(std::string line, const std::string& delimiter)
{
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = line.find(delimiter, from)) != std::string::npos; from = at + delimiter.size())
        out.push_back(line.substr(from, at - from));
    out.push_back(line.substr(from));
    return out;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        out.push_back(text.substr(from, at - from));
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

}  // namespace rowfx

namespace rowfx {

// Rows of a delimited table as header name -> cell; the header's own blanks
// (before time columns, the fill of a column) are trimmed from the names.
struct table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;

    table(const std::string& text, const std::string& delimiter)
    {
        const auto all = lines(text);
        if (all.empty()) return;
        header = split(all[0], delimiter);
        for (auto& h : header) {
            while (!h.empty() && h.front() == ' ') h.erase(0, 1);
            while (!h.empty() && h.back() == ' ') h.pop_back();
        }
        for (size_t i = 1; i < all.size(); ++i) rows.push_back(split(all[i], delimiter));
    }
    // The cell of the first column of that name ("" when absent).
    std::string at(size_t row, const std::string& column) const
    {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == column) return i < rows.at(row).size() ? rows.at(row)[i] : "<short row>";
        return "<no column " + column + ">";
    }
};

}  // namespace rowfx
