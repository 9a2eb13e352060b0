#pragma once
// Labelled field lines of structure dumps:
// "0x" offset " : " position " : " label ":" (padded) value.
#include <cstdint>
#include <ostream>
#include <string>

// Offset in at least 3 hex digits, position in at least 6.
size_t write_field_line(std::ostream& out, uint64_t offset, uint64_t position, uint32_t label_width,
                        const std::string& label, const std::string& value);
// First number base + offset (at least 6 digits), then offset (at least 3).
size_t write_field_line_at(std::ostream& out, uint64_t offset, uint64_t base, uint32_t label_width,
                           const std::string& label, const std::string& value);
