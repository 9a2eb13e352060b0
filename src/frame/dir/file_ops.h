#pragma once
// Small operations on host files and directories: existence, reading a
// file's head, remove, rename, directory creation, moves, relative paths,
// the program's own path and stdio opening. Results are true on success;
// nothing here writes a message.
#include "util/bytes/primitives.h"  // executable_path_wide
#include <cstdint>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

bool file_exists(const std::string& path);
bool file_exists(const std::wstring& path);

// At most max bytes from offset 0; true when at least one byte was read.
bool read_file_head(std::vector<uint8_t>& out, const std::string& path, uint32_t max);
bool read_file_head(std::vector<uint8_t>& out, const std::wstring& path, uint32_t max);

bool remove_file(const std::string& path);
bool remove_file(const std::wstring& path);

bool rename_file(const std::string& from, const std::string& to, bool resolve);
bool rename_file(const std::wstring& from, const std::wstring& to, bool resolve);

// Creates one directory with mode 0755 (the process umask is left alone);
// an existing one counts as success.
bool make_directory(const std::string& path);
bool make_directory(const std::wstring& path);

// Creates every directory of the path, outermost first.
bool make_directory_path(const std::string& path);
bool make_directory_path(const std::wstring& path);

// Writes length bytes into a new (or truncated) file, making its folders.
bool write_file_creating_dirs(const char* path, const uint8_t* bytes, int length);
bool write_file_creating_dirs(const wchar_t* path, const uint8_t* bytes, int length);

// Moves path into directory (made when missing) under its own name.
bool move_file_to_directory(std::string& out_path, const std::string& directory,
                            const std::string& path);

// Moves path into a folder named after it (path without its extension); with
// with_companions also the files beside it whose names share its base name
// once the texts of strip_list are taken out of it.
bool move_into_named_folder(std::string& out_path, const std::string& path,
                            const std::vector<std::string>& strip_list, bool with_companions);

// target relative to base ("../" steps), at most max characters.
bool relative_path(std::string& out, const std::string& base, const std::string& target, int max);

// Path of the running program, "" when unknown.
std::string executable_path();

bool open_stdio_file(FILE*& out, const std::wstring& path, bool create, bool ignored, bool write,
                     bool byte_mode);
bool open_stdio_for_writing(FILE*& out, const std::wstring& path, bool byte_mode);
bool open_stdio_for_reading(FILE*& out, const std::wstring& path, bool byte_mode);

// Length of the stream; its position is kept and its error state cleared.
uint64_t ostream_size(std::ostream& os);
uint64_t istream_size(std::istream& is);

bool strings_equal(const std::string& a, const std::string& b);
bool string_before(const std::string& a, const std::string& b);
bool clear_string_list(std::vector<std::string>& list);
bool path_lookup_stub(std::string& out, const std::string& path);
