#pragma once
// qe::binary_data: bytes held as an own copy or as a view of the caller's
// bytes, with display flags that choose how write_binary_data renders them:
// 0 raw bytes, 2 plain hex pairs, 4 text lines, 6 hex lines with offsets.
#include <cstdint>
#include <ostream>
#include <vector>

namespace qe {

class binary_data {
public:
    uint32_t m_num_data = 0;
    std::vector<uint8_t> m_copy;
    uint32_t m_display_flags = 2;
    uint8_t m_owns = 1;  // 0: a view of m_view, which refuses edits
    const uint8_t* m_view = nullptr;

    binary_data() = default;
    // A null pointer or a count of 0 gives the empty owning buffer.
    binary_data(const void* data, uint32_t count, bool copy);
    // A view points into the caller's vector, which must then stay unchanged.
    binary_data(const std::vector<uint8_t>& bytes, bool copy);
    binary_data(uint32_t count, uint8_t fill);
    explicit binary_data(uint32_t count);
    virtual ~binary_data();

    uint32_t size() const { return m_num_data; }
    uint32_t display_flags() const { return m_display_flags; }
    void set_display_flags(uint16_t flags) { m_display_flags = flags; }
    const uint8_t* bytes() const { return m_owns ? m_copy.data() : m_view; }

    // An index at or beyond the size stops the program.
    uint8_t operator()(uint32_t index) const;
    uint8_t& operator()(uint32_t index);

    // Edits: false (nothing changed) on a view or a bad argument.
    bool clear();
    bool append(const void* data, uint32_t count);
    bool push_back(uint8_t byte);
    bool erase(uint32_t index, uint32_t count);
    // Up to count bytes from offset; false when the offset is not inside the file.
    bool load_file(const char* path, uint32_t offset, uint32_t count);
    // The file (created 0644, or truncated) receives what write_binary_data writes.
    bool save_file(const char* path);
};

}  // namespace qe

std::ostream& write_binary_data(std::ostream& os, const qe::binary_data& data);
// Flags 0x2/0x4 as write_binary_data, with 0x1 (hex lines without offsets,
// grouped text, raw) and 0x8 (ungrouped text, raw). The first line shows
// `base`; a start past the end writes nothing.
void write_binary_data_range(const qe::binary_data& data, std::ostream& os, uint32_t start, uint32_t count,
                             uint64_t base);
// One line of up to 16 bytes; no line end. "0000 1230:  41 42 ...  AB..".
void write_hex_line(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                    uint64_t offset, bool show_offset);
// Printed offset base + start; with group a blank every 4 bytes, three every 16.
void write_text_line(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                     uint64_t base, bool group);
void write_text_lines(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count,
                      uint64_t base, bool group);
void write_plain_hex(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count);
void write_raw_bytes(std::ostream& os, const qe::binary_data& data, uint32_t start, uint32_t count);
