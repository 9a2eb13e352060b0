#pragma once
// Standard file streams opened by UTF-8, wide or UTF-16LE names, and two
// clears of plain records.
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace uni {

// A file name given as UTF-16LE bytes (a byte vector alone means UTF-8).
struct utf16_name {
    std::vector<uint8_t> bytes;
};

class ofstream : public std::ofstream {
public:
    ofstream() = default;
    explicit ofstream(const std::string& name, std::ios::openmode mode = std::ios::out);
    explicit ofstream(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode = std::ios::out);
    explicit ofstream(const std::wstring& name, std::ios::openmode mode = std::ios::out);
    explicit ofstream(const utf16_name& name, std::ios::openmode mode = std::ios::out);
    ~ofstream() override = default;

    using std::ofstream::open;
    void open(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode = std::ios::out);
    // Output with truncation.
    void open(const utf16_name& name);
};

class ifstream : public std::ifstream {
public:
    ifstream() = default;
    explicit ifstream(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode = std::ios::in);
    explicit ifstream(const std::wstring& name, std::ios::openmode mode = std::ios::in);
    explicit ifstream(const utf16_name& name, std::ios::openmode mode = std::ios::in);
    ~ifstream() override = default;

    using std::ifstream::open;
    void open(const std::vector<uint8_t>& utf8_name, std::ios::openmode mode = std::ios::in);
    void open(const utf16_name& name, std::ios::openmode mode = std::ios::in);
};

// Opens for output with truncation, whatever mode is passed.
void open_ofstream(ofstream& out, const std::wstring& name, std::ios::openmode mode = std::ios::out);

// The UTF-8 form of a wide name; a character of 0x110000 or more ends it.
std::string wide_name_to_utf8(const std::wstring& name);

// Zeroes the identity, mode, owner, size and whole-second times of a stat
// record; nanoseconds and the birth time stay. Nothing for null.
void clear_stat(platform::file_facts* record);
int clear_string_set(std::set<std::string>& set);

}  // namespace uni
