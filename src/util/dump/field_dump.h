#pragma once
// One line of a structure dump: offset, label, value and an optional note.
// "00000010 : Signature   : 454c4946 [FILE]". The stream is left in
// hexadecimal mode with the fill of the last field written.
#include <cstdint>
#include <ostream>
#include <string>

// Each answers the size (the type's own when 0 is passed: 8 for a string and
// a u64, 4 for a u32); a null label writes nothing and answers 0.
uint32_t debug_output(std::ostream& os, const char* label, const std::string& value, uint64_t offset,
                      int32_t label_width, const char* note, uint32_t size);
uint32_t debug_output(std::ostream& os, const char* label, uint64_t value, uint64_t offset, int32_t label_width,
                      const char* note, uint32_t size);
uint32_t debug_output(std::ostream& os, const char* label, uint32_t value, uint64_t offset, int32_t label_width,
                      const char* note, uint32_t size);
uint32_t debug_output_u8(std::ostream& os, const char* label, uint8_t value, uint64_t offset, int32_t label_width,
                         const char* note);

// Where dump lines go: nothing is written unless the flag and the stream are set.
struct dump_target {
    bool enabled = false;
    std::ostream* out = nullptr;
};
uint32_t dump_u8_field(dump_target& target, const char* label, uint8_t value, uint64_t offset,
                       int32_t label_width, const char* note);

// "0x" and 16 lower-case hexadecimal digits.
std::string& u64_hex_text(std::string& out, uint64_t value);
