#pragma once
// One digest or checksum of a whole file, read in chunks of at most 16 MiB
// through one buffer, optionally with a percent status line. Each answers
// false, leaving its output as it was (CRC-32: 0), for an empty path, a file
// that cannot be opened or is empty, and a read that fails or delivers nothing
// before the end: a digest of part of a file is never given as the file's.
#include <cstdint>
#include <string>

bool hash_file_sha1(const std::wstring& path, uint8_t digest[20], bool progress);
bool hash_file_sha1(const std::string& path, uint8_t digest[20], bool progress);
bool hash_file_md5(const std::wstring& path, uint8_t digest[16], bool progress);
bool hash_file_md5(const std::string& path, uint8_t digest[16], bool progress);
bool hash_file_crc32(const std::wstring& path, uint32_t& crc, bool progress);
bool hash_file_crc32(const char* path, uint32_t& crc, bool progress);
bool hash_file_adler32(const std::wstring& path, uint32_t& adler, bool progress);
bool hash_file_adler32(const char* path, uint32_t& adler);
// The same read in pieces; "prob opening file %s, aborting" on standard error.
bool hash_file_sha256(const char* path, uint8_t digest[32]);
