/*
 * Formats single fields of a binary structure as text lines and returns each field's size, so a
 * caller can add the result to its running offset. The numeric overloads share one template, while
 * the byte variant turns its value into text first and goes through the string overload. Head,
 * value and tail are written in that order, because the head puts the stream into the hexadecimal
 * mode the number relies on.
 */
#include "util/dump/field_dump.h"

#include <iomanip>

#include "util/text/number_text.h"

namespace {

// setw lasts for one insertion but fill and alignment persist, so both are set again before each
// padded item. A negative label width counts as 0, and a longer label is not cut.
void write_head(std::ostream& os, const char* label, uint64_t offset, int32_t label_width) {
    os << std::hex << std::right << std::setfill('0') << std::setw(8) << offset << " : " << std::left
       << std::setfill(' ') << std::setw(label_width < 0 ? 0 : label_width) << label << ": ";
}

void write_tail(std::ostream& os, const char* note) {
    if (note) os << " [" << note << "]";
    os << std::endl;
}

// The size sets both the result and the minimum digits: a uint32_t 0x1F with size 0 becomes 4
// bytes, prints 0000001f and returns 4. Digits beyond a smaller size are still printed.
template <class T>
uint32_t write_number(std::ostream& os, const char* label, T value, uint64_t offset, int32_t label_width,
                      const char* note, uint32_t size) {
    if (!label) return 0;
    if (size == 0) size = sizeof(T);
    write_head(os, label, offset, label_width);
    os << std::right << std::setfill('0') << std::setw((int)(2 * size)) << (uint64_t)value;
    write_tail(os, note);
    return size;
}

}  // namespace

// Here the size affects only the result, never the text written.
uint32_t debug_output(std::ostream& os, const char* label, const std::string& value, uint64_t offset,
                      int32_t label_width, const char* note, uint32_t size) {
    if (!label) return 0;
    write_head(os, label, offset, label_width);
    os << value;
    write_tail(os, note);
    return size == 0 ? 8 : size;
}

uint32_t debug_output(std::ostream& os, const char* label, uint64_t value, uint64_t offset, int32_t label_width,
                      const char* note, uint32_t size) {
    return write_number<uint64_t>(os, label, value, offset, label_width, note, size);
}

uint32_t debug_output(std::ostream& os, const char* label, uint32_t value, uint64_t offset, int32_t label_width,
                      const char* note, uint32_t size) {
    return write_number<uint32_t>(os, label, value, offset, label_width, note, size);
}

uint32_t debug_output_u8(std::ostream& os, const char* label, uint8_t value, uint64_t offset, int32_t label_width,
                         const char* note) {
    std::string text;
    bytes_to_hex(text, &value, 1, false);
    return debug_output(os, label, text, offset, label_width, note, 1);
}

// A disabled target answers 0, so offsets summed from the results do not advance.
uint32_t dump_u8_field(dump_target& target, const char* label, uint8_t value, uint64_t offset,
                       int32_t label_width, const char* note) {
    if (!target.enabled || !target.out) return 0;
    return debug_output_u8(*target.out, label, value, offset, label_width, note);
}

std::string& u64_hex_text(std::string& out, uint64_t value) {
    out = number_to_text(value, true, 16);
    return out;
}
