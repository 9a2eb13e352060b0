#pragma once
// One text line about a file typed by byte signatures: its type from the
// first pattern of a type list that matches the head of the file, its
// extension, its path and, for executables, the first pattern of an
// executable list that matches the whole file at its place.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ntfs/context/filter_records.h"

// Reads the first bytes of a file: size is the buffer's capacity on entry and
// the count read on return. False for a null path, a file that does not open,
// an empty file or a failed read.
bool read_file_prefix(const char* path, uint8_t* buffer, uint32_t& size);

// type (or "unk"), extension, path, executable; false and no line when the
// head of the file cannot be read.
bool detect_exe_type(const char* path, uint8_t* buffer, uint32_t size, const std::vector<extended_pattern>& types,
                     const std::vector<extended_pattern>& executables, std::ostream& out,
                     const std::string& delimiter);
// type, extension, executable, path; only for a file whose type is known
// (true when a line was written). "ELF" types also try the executable list.
bool describe_exe_type(const char* path, uint8_t* buffer, uint32_t size, const std::vector<extended_pattern>& types,
                       const std::vector<extended_pattern>& executables, std::ostream& out,
                       const std::string& delimiter);
