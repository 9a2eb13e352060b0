#pragma once
// One typed cell of a report row: a number, a timestamp, a text, a GUID or a
// byte array, with flag bits that tell the report writers how to show it.
// Column headings are cells too (label in `text`, column width in `width`).
#include <cstdint>
#include <string>
#include <vector>

// Cell type codes; the writers of the run frame give them their meaning.
namespace cell_type {
constexpr uint16_t empty = 0;           // nothing; also the placeholder after a two-column time
constexpr uint16_t u8 = 1;              // 8-bit number (two hex digits at least)
constexpr uint16_t u16 = 2;             // 16-bit number (four hex digits at least)
constexpr uint16_t u32_plain = 3;       // 32-bit number, no minimum hex digits
constexpr uint16_t u32 = 4;             // 32-bit number (eight hex digits at least)
constexpr uint16_t u64 = 8;             // 64-bit number (eight hex digits at least)
constexpr uint16_t text = 11;
constexpr uint16_t filetime_pair = 12;  // FILETIME, date and time in two columns
constexpr uint16_t filetime = 13;       // FILETIME, one column
constexpr uint16_t u64_wide = 14;       // decimal, or "0x" and 16 hex digits
constexpr uint16_t unix_pair = 15;
constexpr uint16_t unix_secs = 16;
constexpr uint16_t chrome_pair = 17;
constexpr uint16_t chrome = 18;
constexpr uint16_t usec1970_pair = 19;
constexpr uint16_t usec1970 = 20;
constexpr uint16_t safari_pair = 21;
constexpr uint16_t safari = 22;
constexpr uint16_t filetime_date = 23;
constexpr uint16_t filetime_time = 24;
constexpr uint16_t unix_date = 25;
constexpr uint16_t unix_time = 26;
constexpr uint16_t guid = 27;
constexpr uint16_t bytes_spaced = 28;   // "01 02 03 ..." cut to the column
constexpr uint16_t bytes_hex = 29;      // "010203"
constexpr uint16_t raw_text = 30;       // written as is, no fill
constexpr uint16_t last = 31;
}  // namespace cell_type

// Cell flag bits.
namespace cell_flag {
constexpr uint32_t header = 0x80;
constexpr uint32_t convert_first = 0x100;
constexpr uint32_t list_last = 0x2000;        // exactly: value is the last list element
constexpr uint32_t list = 0x4000;             // exactly: render / pack every list element
constexpr uint32_t quote = 0x8000;
constexpr uint32_t show_line_ends = 0x10000;  // exactly: make CR/LF visible
constexpr uint32_t convert_second = 0x20000;
constexpr uint32_t safari_double = 0x40000;
constexpr uint32_t right_align = 0x80000;
constexpr uint32_t hex_and_decimal = 0x100000;
constexpr uint32_t hex = 0x400000;
constexpr uint32_t macb_extension = 0x800000;
constexpr uint32_t cut_text = 0x1000000;
constexpr uint32_t centre = 0x2000000;
constexpr uint32_t zero_blank = 0x4000000;
constexpr uint32_t whole_seconds = 0x8000000;
constexpr uint32_t arrow = 0x10000000;
constexpr uint32_t blank_before = 0x20000000;
constexpr uint32_t decimal = 0x40000000;
constexpr uint32_t bare_hex = 0x80000000;
}  // namespace cell_flag

class qe_variant_lite {
public:
    uint16_t type = 0;
    uint16_t text_limit = 20;
    uint32_t flags = 0;
    uint64_t width = 0;
    uint64_t aux = 0;
    std::vector<uint8_t> bytes;
    std::string text;
    uint64_t value = 0;
    std::vector<uint64_t> values;

    qe_variant_lite() = default;
    explicit qe_variant_lite(uint8_t v) : type(cell_type::u8), value(v) {}
    explicit qe_variant_lite(uint16_t v) : type(cell_type::u16), value(v) {}
    explicit qe_variant_lite(uint32_t v) : type(cell_type::u32), value(v) {}
    qe_variant_lite(uint64_t v, uint16_t code) : type(code), value(v) {}
    explicit qe_variant_lite(const std::string& s) : type(cell_type::text), text(s) {}
    // Bytes of a GUID (27) or byte-array (28, 29) cell; a null pointer or a
    // count of 0 or below gives no bytes.
    qe_variant_lite(const uint8_t* p, int32_t n, uint16_t code);
    // Header cells.
    qe_variant_lite(const std::string& label, uint64_t column_width, uint16_t code, uint32_t flag_bits)
        : type(code), flags(flag_bits | cell_flag::header), width(column_width), text(label) {}
    qe_variant_lite(const std::string& label, uint64_t column_width)
        : flags(cell_flag::header), width(column_width), text(label) {}

    qe_variant_lite(const qe_variant_lite&) = default;
    qe_variant_lite(qe_variant_lite&&) noexcept = default;
    qe_variant_lite& operator=(const qe_variant_lite&) = default;
    qe_variant_lite& operator=(qe_variant_lite&&) noexcept = default;

    // Back to the empty cell; the vectors keep their storage.
    void clear();

    bool operator==(const qe_variant_lite&) const = default;
};

// Serialised form: u16 type, u32 flags, then the payload of the code (all
// little-endian). Header cells carry a 4-byte width. An 8-byte time or number
// cell whose flags are exactly 0x4000 carries its value, a 4-byte count and
// that many 8-byte list values. Counted codes (11, 28, 29, 30, 31) carry a
// 4-byte length and the bytes.
//
// Appends the record of one cell. Refuses (false, nothing appended) a code
// without a serialised form (5, 6, 7, 9, 10, 14, 19, 20, above 31), a GUID
// cell with fewer than 16 bytes and a text or byte array of 4 GiB or more.
bool pack_bytes(const qe_variant_lite& cell, std::vector<uint8_t>& out);
// Empties out unless append; appends every cell's record. A refused cell
// leaves out as it was on entry and gives false; else true when out is not
// empty afterwards.
bool pack_bytes(std::vector<uint8_t>& out, const std::vector<qe_variant_lite>& cells, bool append);
// Resets the cell and reads the record at offset: the bytes it took, or 0
// (cell left empty) when no whole record of a known code stands there.
uint32_t unpack_bytes(qe_variant_lite& cell, const std::vector<uint8_t>& in, uint32_t offset);
// Empties cells unless append; reads records from offset 0 until the end or
// a record cannot be read (the cells read so far are kept). True when cells
// is not empty afterwards; false at once for empty input.
bool unpack_bytes(std::vector<qe_variant_lite>& cells, const std::vector<uint8_t>& in, bool append);

// Companion record of list data; nothing in the tool fills it.
struct variant_lists {
    uint16_t kind = 1;
    uint16_t sub_kind = 0;
    uint32_t count = 0;
    uint32_t extra = 0;
    std::vector<uint64_t> numbers;
    std::vector<uint32_t> words;
    std::vector<uint8_t> octets;
    std::vector<std::vector<uint64_t>> lists;
    std::vector<std::string> strings;
    uint64_t first = 0;
    uint64_t second = 0;

    variant_lists() { reset(); }
    void reset();
};
