/*
 * Formats one dump line from two hex numbers, a padded label and a value; both public functions
 * pass their numbers and widths to write_line, which returns the value's length, not the line's.
 */
#include "util/kv/field_lines.h"

#include <iomanip>

namespace {

size_t write_line(std::ostream& out, uint64_t first, int first_width, uint64_t second, int second_width,
                  uint32_t label_width, const std::string& label, const std::string& value)
{
    // setw lasts for one output and is repeated, while hex, alignment and fill stay set on the
    // caller's stream. Widths are minimums, so longer numbers are not cut.
    out << std::hex << std::right << std::setfill('0') << "0x" << std::setw(first_width) << first << " : "
        << std::setw(second_width) << second << " : ";
    out << std::left << std::setfill(' ') << std::setw(static_cast<int>(label_width)) << (label + ":");
    out << value << std::endl;
    return value.size();
}

}  // namespace

size_t write_field_line(std::ostream& out, uint64_t offset, uint64_t position, uint32_t label_width,
                        const std::string& label, const std::string& value)
{
    return write_line(out, offset, 3, position, 6, label_width, label, value);
}

size_t write_field_line_at(std::ostream& out, uint64_t offset, uint64_t base, uint32_t label_width,
                           const std::string& label, const std::string& value)
{
    // Base 0x1000 and offset 0x20 print as "0x001020 : 020".
    return write_line(out, base + offset, 6, offset, 3, label_width, label, value);
}
