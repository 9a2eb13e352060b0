#pragma once
// Higher-level operations on a uni::fileio handle: line readers, a chunk
// walk with overlap, copies, formatted appends, whole-file overwriting, the
// current directory and a path resolver, and byte-order-mark tests.
// They take the handle as their first argument; a closed handle gives false.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace uni {

class fileio;

// Lines of the whole file, read in 64 KiB blocks; each line trimmed. A line
// longer than one block, or a block that cannot be read whole, ends the
// reading (the lines before it stay) and the result is false.
bool read_lines(fileio& f, std::vector<std::string>& lines);

// Callback of for_each_line: the handle, the context, the lines of one
// block, how many of them to take and the file offset of the block.
using line_batch_callback = int (*)(fileio& f, void* context, std::vector<std::string>& lines,
                                    uint32_t count, uint64_t offset);
// Needs a handle in text mode. max_lines -1 means no limit. A block that
// cannot be read ends the walk with false.
bool for_each_line(fileio& f, line_batch_callback callback, void* context, bool trim,
                   bool keep_empty, bool progress, int64_t max_lines, bool decode_bom);

// Callback of for_each_chunk: the handle, the context, the bytes, their
// count, the overlap in use and the file offset of the bytes.
using chunk_callback = int (*)(fileio& f, void* context, const uint8_t* buffer, uint32_t count,
                               uint32_t overlap, uint64_t offset);
// Chunks overlap by `overlap` bytes; the chunk that reaches the end is the
// last. A read that fails or delivers nothing before the end gives false.
bool for_each_chunk(fileio& f, chunk_callback callback, void* context, uint32_t chunk,
                    uint32_t overlap, uint64_t start);

// Copies length bytes (at most to the end) from offset. A failed write of
// the target ends the copy with false.
bool copy_to_stream(fileio& f, std::ostream& os, uint64_t offset, uint64_t length, uint32_t chunk,
                    bool progress);
bool copy_to_file(fileio& f, fileio& target, uint64_t offset, uint64_t length,
                  uint64_t target_offset, uint32_t chunk, bool progress);

// Each string followed by "\r\n".
bool append_lines(fileio& f, const std::vector<std::string>& lines);
bool append_printf(fileio& f, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool append_fill(fileio& f, uint8_t value, uint32_t count);
bool append_hex_dump(fileio& f, const uint8_t* buffer, uint32_t count, uint64_t start_offset);
bool append_hex_dump(fileio& f, const std::vector<uint8_t>& bytes, uint64_t start_offset);

// A memory file's whole buffer into a new file.
bool save_to(fileio& f, const std::string& path);
// Everything from the current position to the end into the file at path.
bool save_rest_to(fileio& f, const std::wstring& path, bool append, bool allow_empty);
bool save_rest_to(fileio& f, const std::string& path, bool append, bool allow_empty);

// The "<path>:Zone.Identifier" name when it exists.
bool list_zone_identifier(fileio& f, std::vector<std::string>& names);
bool list_zone_identifier(std::vector<std::string>& names, const std::string& path);

std::string current_directory();
std::wstring current_directory_wide();

// A path pasted with its quotes: every double quote, and every single one
// when there are two or more, becomes a blank; then blanks are trimmed.
std::string unquote_path(const std::string& path);
// An absolute form of path against the current directory, unquoted first.
std::string resolve_path(const std::string& path, char default_separator);
std::wstring resolve_path_wide(const std::wstring& path, char default_separator);

// Overwrite existing files; never create one.
bool wipe_file(const std::string& path);
bool wipe_file_blocks(const std::wstring& path);
bool wipe_file_blocks(const std::string& path);
bool stamp_file_blocks(const std::wstring& path, const std::vector<uint8_t>& pattern);
bool stamp_file_blocks(const std::string& path, const std::vector<uint8_t>& pattern);

int stub_clear_string_lists(std::vector<std::string>& list_a, std::vector<std::string>& list_b,
                            const std::string& text);
int stub_clear_u64_map(std::map<uint64_t, uint64_t>& map);

// Byte-order marks at the start of a buffer of size bytes.
bool is_bom_utf8(const uint8_t* p, size_t size);
bool is_bom_utf16le(const uint8_t* p, size_t size);
bool is_bom_utf16be(const uint8_t* p, size_t size);
bool is_bom_utf32be(const uint8_t* p, size_t size);
bool is_bom_ucs4_2143(const uint8_t* p, size_t size);
bool is_bom_utf7(const uint8_t* p, size_t size);
bool is_bom_utf_ebcdic(const uint8_t* p, size_t size);
bool is_bom_scsu(const uint8_t* p, size_t size);
bool is_bom_bocu1(const uint8_t* p, size_t size);

}  // namespace uni
