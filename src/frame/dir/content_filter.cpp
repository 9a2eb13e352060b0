/*
 * Judges each path in two stages: stat facts first, then, for a rule with a pattern, the file's
 * bytes. The size from that one stat fixes the ranges searched. All reads share one buffer, and
 * the caller's list is replaced only after every path has been judged.
 */
#include "frame/dir/content_filter.h"

#include <algorithm>

#include "frame/dir/file_info.h"
#include "frame/io/fileio.h"
#include "util/bytes/byte_search.h"

namespace qeportdir {

namespace {

// Also the length of the shared buffer, so no read may ask for more.
constexpr uint32_t piece_size = 0x4000;
constexpr uint32_t block_step = 512;

bool basic_tests_pass(const file_info_utf16& info, const file_content_rule& rule) {
    if (!rule.extension.empty() && rule.extension != info.ext) return false;
    if (info.size < rule.min_size || info.size > rule.max_size) return false;
    // A chmod moves the status change time, so a file can pass here although its contents are old.
    return info.created >= rule.changed_since || info.altered >= rule.changed_since;
}

// Searches what one read returned; a failed read finds nothing.
bool read_and_find(uni::fileio& file, std::vector<uint8_t>& buffer, uint32_t count, uint64_t offset,
                   const std::vector<uint8_t>& pattern) {
    // got carries the wanted count in and the count read out; searching no further keeps bytes of
    // an earlier read, still in the buffer, from matching.
    uint32_t got = count;
    if (!file.read_at(buffer.data(), got, offset) || got == 0) return false;
    uint64_t found_at = 0;
    return find_first_pattern(buffer.data(), std::min(got, count), pattern, found_at, 0, true);
}

// The range in pieces of the buffer's size; consecutive pieces overlap by
// the pattern's length less one, so a match across a piece boundary counts.
bool header_found(uni::fileio& file, std::vector<uint8_t>& buffer, const file_content_rule& rule, uint64_t size) {
    const std::vector<uint8_t>& pattern = rule.header_pattern;
    if (rule.header_end == 0 || rule.header_start >= size || pattern.size() > piece_size) return false;
    const uint64_t end = std::min<uint64_t>(rule.header_end, size);
    if (end <= rule.header_start) return false;
    // A 4-byte pattern gives steps of 16381: a match starting at byte 16383 of one piece lies
    // whole in the next, from its byte 2. The caller passes no empty pattern, and the length check
    // above keeps the step at 1 or more.
    const uint64_t step = piece_size - (pattern.size() - 1);
    for (uint64_t at = rule.header_start; at < end; at += step) {
        const uint32_t count = (uint32_t)std::min<uint64_t>(piece_size, end - at);
        if (count < pattern.size()) return false;
        if (read_and_find(file, buffer, count, at, pattern)) return true;
        if (at + count >= end) break;
    }
    return false;
}

bool block_found(uni::fileio& file, std::vector<uint8_t>& buffer, const file_content_rule& rule, uint64_t size) {
    if (rule.block_length == 0 || rule.block_length >= block_step) return false;
    // A 1300-byte file is read at 0, 512 and 1024.
    for (uint64_t at = 0; at < size && file.is_open(); at += block_step) {
        if (read_and_find(file, buffer, rule.block_length, at, rule.block_pattern)) return true;
    }
    return false;
}

bool tail_found(uni::fileio& file, std::vector<uint8_t>& buffer, const file_content_rule& rule, uint64_t size) {
    if (rule.tail_length == 0 || rule.tail_length >= piece_size) return false;
    // With tail_length 512, a 100-byte file is read whole from 0, a 10000-byte file from 9488.
    const uint64_t count = std::min<uint64_t>(rule.tail_length, size);
    if (count == 0) return false;
    return read_and_find(file, buffer, (uint32_t)count, size - count, rule.tail_pattern);
}

bool content_tests_pass(const std::string& path, std::vector<uint8_t>& buffer, const file_content_rule& rule,
                        uint64_t size) {
    uni::fileio file;
    if (!file.open(path, false, false, false)) return false;
    // The patterns are joined by "and": the first one not found ends the search, an empty one is
    // skipped.
    bool pass = true;
    if (!rule.header_pattern.empty()) pass = header_found(file, buffer, rule, size);
    if (pass && !rule.block_pattern.empty()) pass = block_found(file, buffer, rule, size);
    if (pass && !rule.tail_pattern.empty()) pass = tail_found(file, buffer, rule, size);
    file.close();
    return pass;
}

}  // namespace

bool filter_files_by_content(std::vector<std::string>& paths, const std::vector<file_content_rule>& rules) {
    if (paths.empty()) return false;
    if (rules.empty()) return true;
    std::vector<uint8_t> buffer(piece_size);
    std::vector<std::string> kept;
    for (const std::string& path : paths) {
        file_info_utf16 info;
        // This overload empties a directory's ext, so a rule with an extension drops directories.
        if (!info.load(path.c_str())) continue;
        bool stays = true;
        for (const file_content_rule& rule : rules) {
            if (!basic_tests_pass(info, rule)) {
                stays = false;
                break;
            }
            const bool content_rule =
                !rule.header_pattern.empty() || !rule.block_pattern.empty() || !rule.tail_pattern.empty();
            // A file that fails the stat tests of its first rule is never opened; each rule with a
            // pattern opens the file anew.
            if (content_rule && !content_tests_pass(path, buffer, rule, info.size)) {
                stays = false;
                break;
            }
        }
        if (stays) kept.push_back(path);
    }
    paths.swap(kept);
    return !paths.empty();
}

}  // namespace qeportdir
