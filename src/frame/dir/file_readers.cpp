/*
 * Reads open fileio objects as lines, batches or chunks, and writes copies, text and hex dumps to
 * others. The readers take the file size once, loop over offsets up to it and hand each piece to a
 * list, a callback or a write function before they fetch the next. Buffers are reused between
 * pieces, so a callback must copy what it wants to keep. Functions that open a target themselves
 * also close it, and count the close as part of the result. The rest turns relative paths into
 * full ones, overwrites existing files in place and tests leading byte marks.
 */
#include "frame/dir/file_readers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/console/format_text.h"
#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "util/cell/text_lines.h"
#include "util/text/qe_string.h"

namespace uni {

namespace {

// Also the longest stretch read_lines can handle without finding a line end, 65536 bytes.
constexpr uint32_t k_line_block = 0x10000;
constexpr uint32_t k_batch_block = 0x100000;
// Used by copy_range when the caller passes a chunk of 0; 4 MiB.
constexpr uint32_t k_copy_chunk = 0x400000;
constexpr uint32_t k_rest_piece = 0x1000000;
// Applies to in-memory sources only: save_rest_to refuses a buffer of 128 MiB or more, while a
// source on disk is copied piece by piece without a limit.
constexpr uint64_t k_memory_rest_limit = 0x8000000;

bool is_line_end(uint8_t c) { return c == '\r' || c == '\n'; }

// An entry is added even when trimming leaves nothing, so a line of blanks alone becomes an empty
// string.
void push_trimmed(std::vector<std::string>& lines, const uint8_t* p, size_t n) {
    std::string line(reinterpret_cast<const char*>(p), n);
    trim(line);
    lines.push_back(std::move(line));
}

// One block of read_lines. length comes back as the bytes that complete
// lines used (the next block starts there); last tells whether the block
// reached the end of the file.
bool read_line_block(fileio& f, std::vector<std::string>& lines, uint32_t& length, uint64_t offset,
                     bool& last) {
    last = false;
    const uint64_t size = f.cached_size();
    if (!f.is_open() || offset > size || length == 0) return false;
    // The end of the file shortens the block. In an empty file the length becomes 0 and the block
    // fails, which is why read_lines gives false there.
    if (offset + length >= size) {
        length = static_cast<uint32_t>(size - offset);
        last = true;
    }
    if (length == 0) return false;
    std::vector<uint8_t> block;
    if (!f.read_at(block, length, offset) || block.size() != length) return false;

    const uint8_t* p = block.data();
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        // A line end sitting right at start adds no entry and does not move start, so it becomes
        // the first byte of the next piece: "a\n\nb\n" gives "a" and then "\nb" before trimming.
        if (!is_line_end(p[i]) || start >= i) continue;
        push_trimmed(lines, p + start, i - start);
        // Takes "\r\n" or "\n\r" as one line end. When a block edge splits the pair, the second
        // byte opens the next block, where the test above passes over it.
        if (i + 1 < length && is_line_end(p[i + 1]) && p[i + 1] != p[i]) ++i;
        start = i + 1;
    }
    if (last) {
        if (start < length) push_trimmed(lines, p + start, length - start);
    } else {
        // The unfinished tail is not kept but read again. If the last line end of a 65536-byte
        // block is at index 65000, length becomes 65001 and the next block starts there. Without
        // any line end it becomes 0, which read_lines takes as the sign to stop.
        length = static_cast<uint32_t>(start);
    }
    return true;
}

// Percentage of part in whole, 0 when whole is 0.
int percent_of(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0 : static_cast<int>(part * 100 / whole);
}

}  // namespace

// On a false result lines may still hold what was read before the failure, so the result has to be
// checked before they are used.
bool read_lines(fileio& f, std::vector<std::string>& lines) {
    lines.clear();
    if (!f.is_open()) return false;
    uint64_t offset = 0;
    for (;;) {
        uint32_t length = k_line_block;
        bool last = false;
        // A block that cannot be read leaves the lines incomplete.
        if (!read_line_block(f, lines, length, offset, last)) return false;
        if (last) break;
        // A line longer than a whole block: stop rather than read it forever.
        if (length == 0) return false;
        offset += length;
    }
    return !lines.empty();
}

// Each block goes through the same steps: put the unfinished line in front, decode, split up to
// the last '\n', keep the remainder, call back. A negative max_lines means no limit, and 0
// succeeds without a call. An empty file succeeds without a call as well.
bool for_each_line(fileio& f, line_batch_callback callback, void* context, bool trim_lines,
                   bool keep_empty, bool progress, int64_t max_lines, bool decode_bom) {
    if (!f.is_open() || !f.text_mode || !callback) return false;
    const uint64_t size = f.cached_size();
    const uint64_t block = size < k_batch_block ? size : k_batch_block;
    const bool limited = max_lines >= 0;
    if (limited && max_lines == 0) return true;

    std::vector<uint8_t> bytes;
    std::vector<uint8_t> carry16;  // an odd byte or a high surrogate held for the next block
    std::vector<uint16_t> units;
    std::string pending;           // an unfinished line
    std::string text;
    std::vector<std::string> lines;
    bool utf16 = false;
    uint64_t total = 0;
    bool stop = false;
    bool complete = true;

    for (uint64_t offset = 0; offset < size && !stop; offset += block) {
        const uint64_t want = size - offset < block ? size - offset : block;
        if (!f.read_at(bytes, static_cast<int64_t>(want), offset) || bytes.size() != want) {
            complete = false;  // the file was not read to its end
            break;
        }
        const bool last_block = offset + want >= size;

        size_t skip = 0;
        // The mark can stand only at the very start of the file. It also decides the decoding of
        // all later blocks, since utf16 is not changed again.
        if (offset == 0 && decode_bom && bytes.size() > 2) {
            if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
                utf16 = true;
                skip = 2;
            } else if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                skip = 3;
            }
        }
        // The kept text goes in front before anything is split. A UTF-8 character cut by the block
        // edge is therefore whole again by the time its line is handed out.
        text.assign(pending);
        pending.clear();
        if (utf16) {
            std::vector<uint8_t> raw(carry16);
            raw.insert(raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
            carry16.clear();
            size_t even = raw.size() & ~static_cast<size_t>(1);
            // A high surrogate means nothing without the unit after it, so it waits for the next
            // block. If raw has 6 bytes and ends in 3D D8 (unit 0xD83D), even drops from 6 to 4
            // and two bytes are carried. In the last block there is nothing to wait for.
            if (!last_block && even >= 2) {
                const uint16_t unit = static_cast<uint16_t>(raw[even - 2] | (raw[even - 1] << 8));
                if (unit >= 0xD800 && unit <= 0xDBFF) even -= 2;
            }
            carry16.assign(raw.begin() + static_cast<std::ptrdiff_t>(even), raw.end());
            std::string decoded;
            if (even >= 2) utf16_to_utf8(decoded, raw.data(), static_cast<int32_t>(even));
            text += decoded;
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
        }

        lines.clear();
        // Only text up to the last '\n' is split, so a "\r\n" pair is never divided between two
        // batches. Text without any '\n' gathers in pending until the file ends.
        const size_t last_lf = text.rfind('\n');
        if (last_lf != std::string::npos) {
            uint32_t consumed = 0;
            split_lines(consumed, lines, reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<uint32_t>(last_lf + 1), trim_lines, !keep_empty);
            pending.assign(text, last_lf + 1, std::string::npos);
        } else {
            pending.swap(text);
        }
        // The last line may lack a line end and would otherwise be lost.
        if (last_block && !pending.empty()) {
            if (trim_lines) trim(pending);
            if (!pending.empty() || keep_empty) lines.push_back(pending);
            pending.clear();
        }
        if (lines.empty()) continue;

        uint32_t count = static_cast<uint32_t>(lines.size());
        total += count;
        // With max_lines 10, 8 lines already delivered and 5 in this batch, total is 13 and count
        // drops to 2. lines itself is not shortened, so the callback must go by count.
        if (limited && total >= static_cast<uint64_t>(max_lines)) {
            count -= static_cast<uint32_t>(total - static_cast<uint64_t>(max_lines));
            stop = true;
        }
        // offset is where the block was read, not where the first line starts; that line may have
        // begun in an earlier block.
        callback(f, context, lines, count, offset);
        if (progress) {
            const int pct = limited ? percent_of(total < static_cast<uint64_t>(max_lines) ? total : max_lines,
                                                 static_cast<uint64_t>(max_lines))
                                    : percent_of(offset, size);
            show_status("percent done %d\n", pct);
        }
    }
    if (progress) clear_status_line();
    // Stopping at max_lines still counts as complete. Only a failed or short read gives false, and
    // the batches delivered before it stand.
    return complete;
}

// With 250 bytes, chunk 100 and overlap 10, the callback sees offsets 0, 90 and 180, the last with
// 70 bytes. A start at or past the end, or a chunk of 0, succeeds without a call.
bool for_each_chunk(fileio& f, chunk_callback callback, void* context, uint32_t chunk,
                    uint32_t overlap, uint64_t start) {
    if (!f.is_open() || !callback) return false;
    const uint64_t size = f.cached_size();
    if (start >= size || chunk == 0) return true;
    // One chunk covers all that is left, so there is no following chunk to overlap with.
    if (size - start < chunk) {
        chunk = static_cast<uint32_t>(size - start);
        overlap = 0;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(chunk);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t offset = start;
    uint32_t want = chunk;
    while (offset < size) {
        uint32_t got = want;
        if (!f.read_at(buffer.data(), got, offset) || got == 0) return false;
        // An overlap as large as the chunk would keep next from moving past offset, and the loop
        // would never end. Once dropped, it stays 0 for the remaining chunks.
        if (overlap >= got) overlap = 0;
        callback(f, context, buffer.data(), got, overlap, offset);
        // The chunk that reaches the end is the last: stepping back by the
        // overlap from there would hand the same bytes over again.
        if (offset + got >= size) break;
        // Counts from the bytes really read, so a short read is followed by its missing part and
        // not by a gap.
        const uint64_t next = offset - overlap + got;
        want = next + got > size ? static_cast<uint32_t>(size - next) : chunk;
        offset = next;
    }
    return true;
}

namespace {

// Copies min(length, size - offset) bytes from offset in chunks, handing each
// to write (bytes, count) -> bool. A failed read, a short read that delivers
// nothing, or a failed write ends the copy with false.
template <class Write>
bool copy_range(fileio& f, uint64_t offset, uint64_t length, uint32_t chunk, bool progress,
                uint64_t progress_every, Write write) {
    const uint64_t size = f.cached_size();
    if (size == 0 || offset >= size) return false;
    // Compares with what is left rather than adding offset and length, which could overflow when a
    // caller passes a huge length to mean "to the end".
    const uint64_t total = size - offset < length ? size - offset : length;
    if (total == 0) return true;
    if (chunk == 0) chunk = k_copy_chunk;
    if (chunk > total) chunk = static_cast<uint32_t>(total);
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(chunk);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint64_t remaining = total;
    uint64_t position = offset;
    for (uint64_t step = 0; remaining > 0; ++step) {
        // n goes in as the wanted count and comes back as the count read. A short read just makes
        // the loop take another turn.
        uint32_t n = remaining < chunk ? static_cast<uint32_t>(remaining) : chunk;
        if (!f.read_at(buffer.data(), n, position) || n == 0) return false;
        if (!write(buffer.data(), n)) return false;
        remaining -= n;
        position += n;
        // Shows the first chunk and then one in every progress_every, which must not be 0 because
        // it is a divisor.
        if (progress && step % progress_every == 0)
            show_status("percent done %4.2f",
                        static_cast<double>(total - remaining) / static_cast<double>(total) * 100.0);
    }
    return true;
}

}  // namespace

// The stream is tested after each write but not flushed, so true means that os accepted the bytes;
// flushing and closing are left to its owner.
bool copy_to_stream(fileio& f, std::ostream& os, uint64_t offset, uint64_t length, uint32_t chunk,
                    bool progress) {
    if (!f.is_open()) return false;
    return copy_range(f, offset, length, chunk, progress, 71, [&](const uint8_t* p, uint32_t n) {
        os.write(reinterpret_cast<const char*>(p), n);
        return static_cast<bool>(os);
    });
}

// The write function moves target_offset along itself, so the pieces land one after another.
// Unlike copy_to_stream, a length of 0 is refused here. target stays open for the caller.
bool copy_to_file(fileio& f, fileio& target, uint64_t offset, uint64_t length,
                  uint64_t target_offset, uint32_t chunk, bool progress) {
    if (!f.is_open() || length == 0) return false;
    const bool ok = copy_range(f, offset, length, chunk, progress, 31, [&](const uint8_t* p, uint32_t n) {
        if (!target.write_at(p, n, static_cast<int64_t>(target_offset))) return false;
        target_offset += n;
        return true;
    });
    if (progress) clear_status_line();
    return ok;
}

// Ends lines with "\r\n" whatever the file's text mode is. If an append fails, the lines before it
// are already in the file.
bool append_lines(fileio& f, const std::vector<std::string>& lines) {
    if (!f.is_open() || lines.empty()) return false;
    std::string line;
    for (const auto& l : lines) {
        line.assign(l);
        line += "\r\n";
        if (!f.append(line.data(), line.size())) return false;
    }
    return true;
}

bool append_printf(fileio& f, const char* format, ...) {
    if (!f.is_open() || !format) return false;
    va_list args;
    va_start(args, format);
    std::string text;
    const bool ok = vformat_text(text, format, args);
    // Has to run on every path once va_start was called, so it comes before the result is tested.
    va_end(args);
    if (!ok) return false;
    return f.append(text.data(), text.size());
}

bool append_fill(fileio& f, uint8_t value, uint32_t count) {
    if (!f.is_open()) return false;
    if (count == 1) return f.append(&value, 1);
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(count, value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return f.append(bytes);
}

// Writes rows of 16 bytes as an offset, hex pairs and a text column. The text column and the next
// offset are written when a row fills up: 20 bytes from 0x100 give a full row at 0x000100, then
// 0x000110 with 4 pairs and no text column. The dump is built in memory and appended in one go.
bool append_hex_dump(fileio& f, const uint8_t* buffer, uint32_t count, uint64_t start_offset) {
    if (!f.is_open() || !buffer) return false;
    if (count == 0) return true;
    const char* eol = f.text_mode ? "\r\n" : "\n";
    std::ostringstream out;
    char head[40];
    auto put_head = [&](uint64_t at) {
        std::snprintf(head, sizeof(head), "0x%06llx : ", static_cast<unsigned long long>(at));
        out << head;
    };
    static const char k_hex[] = "0123456789abcdef";
    put_head(start_offset);
    for (uint32_t i = 0; i < count; ++i) {
        out << k_hex[buffer[i] >> 4] << k_hex[buffer[i] & 15] << ' ';
        if ((i + 1) % 16 == 0) {
            // i is at least 15 here, so i - 15 cannot wrap around.
            for (uint32_t k = i - 15; k <= i; ++k) {
                const uint8_t c = buffer[k];
                out << (c >= 32 && c <= 126 ? static_cast<char>(c) : '.');
            }
            out << eol;
            put_head(start_offset + (i + 1));
        }
    }
    out << eol;
    return f.append_text(out);
}

bool append_hex_dump(fileio& f, const std::vector<uint8_t>& bytes, uint64_t start_offset) {
    // Handled here because data() of an empty vector may be null, which the pointer version
    // refuses.
    if (bytes.empty()) return f.is_open();
    return append_hex_dump(f, bytes.data(), static_cast<uint32_t>(bytes.size()), start_offset);
}

// For in-memory files with content only; anything else gives false before the target is opened.
bool save_to(fileio& f, const std::string& path) {
    if (!f.is_open() || !f.memory || f.buffer.empty() || path.empty()) return false;
    fileio target;
    if (!target.open(path, true, true, true)) return false;
    const bool wrote = target.append(f.buffer);
    // close_checked stands first so that the target is closed even when the append failed.
    return target.close_checked() && wrote;
}

// An in-memory source is saved whole, whatever its position. A source on disk is saved from its
// current position, which the reading moves forward.
bool save_rest_to(fileio& f, const std::wstring& path, bool append, bool allow_empty) {
    if (!f.is_open() || path.empty()) return false;
    const uint64_t size = f.cached_size();
    const uint64_t position = f.memory ? 0 : static_cast<uint64_t>(f.tell());
    const bool nothing = f.memory ? f.buffer.empty() : position >= size;

    fileio target;
    if (nothing) {
        if (!allow_empty) return false;
        if (!target.open(path, true, true, true)) return false;
        return target.close_checked();
    }
    if (f.memory && f.buffer.size() >= k_memory_rest_limit) return false;
    const bool opened = append ? target.open_append(path, true) : target.open(path, true, true, true);
    if (!opened) return false;

    bool ok = true;
    if (f.memory) {
        ok = target.append(f.buffer);
    } else {
        std::vector<uint8_t> piece;
        try {
            const uint64_t left = size - position;
            piece.resize(left < k_rest_piece ? left : k_rest_piece);
        } catch (const std::bad_alloc&) {
            target.close();
            return false;
        }
        for (;;) {
            // Set anew on each turn, because read replaces it with the number of bytes delivered;
            // 0 marks the end.
            uint32_t n = static_cast<uint32_t>(piece.size());
            if (!f.read(piece.data(), n)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            if (!target.append(piece.data(), n)) {
                ok = false;
                break;
            }
        }
    }
    return target.close_checked() && ok;
}

bool save_rest_to(fileio& f, const std::string& path, bool append, bool allow_empty) {
    return save_rest_to(f, to_wide(path), append, allow_empty);
}

// On NTFS, Windows keeps the mark of a downloaded file in a stream of this name. It is looked up
// as an ordinary path, and at most this one name is returned.
bool list_zone_identifier(fileio& f, std::vector<std::string>& names) {
    names.clear();
    if (!f.is_open() || f.path.empty()) return false;
    const std::string name = to_utf8(f.path) + ":Zone.Identifier";
    platform::file_facts facts;
    if (stat_path(facts, name)) names.push_back(name);
    return !names.empty();
}

bool list_zone_identifier(std::vector<std::string>& names, const std::string& path) {
    names.clear();
    fileio f(path, false, false);
    return list_zone_identifier(f, names);
}

std::string current_directory() {
    // A working folder of any depth is named whole: a fixed buffer would
    // answer "none" for a deep one, and paths made from it would lose it.
    std::string buffer(512, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
        // ERANGE means the buffer was too small, so it doubles from 512 bytes up to 16 MiB. Any
        // other error, such as a working folder that was deleted, gives an empty string at once.
        if (errno != ERANGE || buffer.size() >= (size_t(1) << 24)) return std::string();
        buffer.assign(buffer.size() * 2, '\0');
    }
}

std::wstring current_directory_wide() {
    std::wstring out;
    utf8_to_utf32(out, current_directory());
    return out;
}

// Double quotes always become blanks, single ones only when there are at least two. So "'/a b'"
// becomes "/a b", while the lone apostrophe in "it's.txt" stays.
std::string unquote_path(const std::string& path) {
    std::string t = path;
    replace_chars(t, '"', ' ', false);
    size_t singles = 0;
    for (char c : t)
        if (c == '\'') ++singles;
    if (singles >= 2) replace_chars(t, '\'', ' ', false);
    trim(t);
    return t;
}

// Works on the text and the current directory without checking that the path exists. With "/a/b"
// as current directory, "../x/f" first becomes "/a/b/../x/f" and ends as "/a/x/f". A path that
// begins with the separator is returned as soon as its quotes are gone.
std::string resolve_path(const std::string& path, char default_separator) {
    std::string t = unquote_path(path);
    if (t.empty()) return t;

    const char sep = t.find('/') != std::string::npos    ? '/'
                     : t.find('\\') != std::string::npos ? '\\'
                                                         : default_separator;
    if (t[0] == sep) return t;

    std::string dir, name;
    split_path(t, dir, name);
    const std::string seps(1, sep);
    std::string result;
    if (dir == ".") {
        const std::string cwd = current_directory();
        result = name == "." ? cwd + seps : cwd + seps + name;
    } else {
        result = t;
        if (!dir.empty() && dir[0] != '.' && dir[0] != sep && !(dir.size() > 1 && dir[1] == ':')) {
            dir = current_directory() + seps + dir;
            result = dir + seps + name;
        } else if (dir.size() > 1 && dir[0] == '.') {
            dir = current_directory() + (dir.compare(0, 2, "..") == 0 ? seps + dir : dir.substr(1));
            result = dir + seps + name;
        }
        size_t ups = 0;
        size_t last_up = std::string::npos;
        for (size_t at = dir.find(".."); at != std::string::npos; at = dir.find("..", at + 1)) {
            // Counts ".." only where it touches a separator, so a folder named "a..b" is not taken
            // for a step up.
            const bool after = at + 2 < dir.size() && dir[at + 2] == sep;
            const bool before = at > 0 && dir[at - 1] == sep;
            if (after || before) {
                ++ups;
                last_up = at;
            }
        }
        if (ups > 0) {
            std::string tail;
            if (last_up + 2 + 1 < dir.size()) tail = dir.substr(last_up + 2);
            std::vector<std::string> parts;
            split_string(current_directory(), sep, parts, false, false, false);
            // Each step up drops one part from the end of the current directory. With as many
            // steps as parts, or more, there is nothing left to build on and result keeps its
            // dots.
            if (ups < parts.size()) {
                std::string d;
                for (size_t k = 0; k < parts.size() - ups; ++k) d += parts[k] + seps;
                if (!tail.empty()) d += tail + seps;
                result = name == "." ? d : d + name;
            }
        }
    }
    // Joining the pieces can put two separators side by side, as in "/a//x/f"; they are removed
    // one at a time until none is left.
    const std::string doubled = seps + seps;
    for (size_t at = result.find(doubled); at != std::string::npos; at = result.find(doubled))
        result.erase(at, 1);
    // A path rebuilt from the parts lacks its leading separator when the first part is not empty.
    if (!result.empty() && result[0] != sep) result.insert(result.begin(), sep);
    return result;
}

std::wstring resolve_path_wide(const std::wstring& path, char default_separator) {
    std::wstring out;
    utf8_to_wide(out, resolve_path(to_utf8(path), default_separator));
    return out;
}

namespace {

// Opens an existing file for writing, never creating one.
bool open_existing_writable(fileio& f, const std::string& path, bool retry) {
    if (f.open(path, true, false, false)) return true;
    return retry && f.open(path, true, false, false);
}

// Overwrites the file in 512-byte steps from the start. At every multiple of 4096 the zeros go
// first and the stamp on top, since the other order would erase it. The zeros of the following
// block overwrite whatever lies beyond 512 bytes, so a pattern of up to 508 bytes survives whole.
bool write_blocks(fileio& f, const std::vector<uint8_t>& pattern) {
    const uint64_t size = f.cached_size();
    static const uint8_t k_zero[512] = {};
    uint32_t sequence = 0;
    for (uint64_t at = 0; at < size; at += 512) {
        if (!f.write_at(k_zero, sizeof(k_zero), static_cast<int64_t>(at))) return false;
        if (!pattern.empty() && at % 4096 == 0) {
            std::vector<uint8_t> stamp(pattern);
            // Adds the running number with its lowest byte first: 0x0102 becomes 02 01 00 00. A
            // 10000-byte file gets the numbers 0, 1 and 2 at 0, 4096 and 8192.
            for (int k = 0; k < 4; ++k) stamp.push_back(static_cast<uint8_t>(sequence >> (8 * k)));
            ++sequence;
            if (!f.write_at(stamp, static_cast<int64_t>(at))) return false;
        }
    }
    return true;
}

}  // namespace

// Writes zeros over the whole content in one call, so it needs as much memory as the file is long.
// An empty file counts as success, whereas stamp_file_blocks refuses one.
bool wipe_file(const std::string& path) {
    if (path.empty()) return false;
    fileio f;
    if (!open_existing_writable(f, path, false)) return false;
    const uint64_t size = f.cached_size();
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool ok = zeros.empty() || f.write_at(zeros, 0);
    return f.close_checked() && ok;
}

bool wipe_file_blocks(const std::string& path) { return stamp_file_blocks(path, {}); }

bool wipe_file_blocks(const std::wstring& path) { return wipe_file_blocks(to_utf8(path)); }

bool stamp_file_blocks(const std::string& path, const std::vector<uint8_t>& pattern) {
    if (path.empty()) return false;
    fileio f;
    if (!open_existing_writable(f, path, true)) return false;
    if (f.cached_size() == 0) return false;
    const bool ok = write_blocks(f, pattern);
    return f.close_checked() && ok;
}

bool stamp_file_blocks(const std::wstring& path, const std::vector<uint8_t>& pattern) {
    return stamp_file_blocks(to_utf8(path), pattern);
}

int stub_clear_string_lists(std::vector<std::string>& list_a, std::vector<std::string>& list_b,
                            const std::string& text) {
    list_a.clear();
    list_b.clear();
    return 0;
}

int stub_clear_u64_map(std::map<uint64_t, uint64_t>& map) {
    map.clear();
    return 0;
}

namespace {

// The length is checked before any byte is read, so data shorter than the mark gives false.
bool starts_with_bytes(const uint8_t* p, size_t size, std::initializer_list<uint8_t> mark) {
    if (!p || size < mark.size()) return false;
    size_t i = 0;
    for (uint8_t b : mark)
        if (p[i++] != b) return false;
    return true;
}

}  // namespace

bool is_bom_utf8(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0xEF, 0xBB, 0xBF}); }
// Also true for the UTF-32 little-endian mark FF FE 00 00, which starts with the same two bytes.
bool is_bom_utf16le(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0xFF, 0xFE}); }
bool is_bom_utf16be(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0xFE, 0xFF}); }
bool is_bom_utf32be(const uint8_t* p, size_t size) {
    return starts_with_bytes(p, size, {0x00, 0x00, 0xFE, 0xFF});
}
bool is_bom_ucs4_2143(const uint8_t* p, size_t size) {
    return starts_with_bytes(p, size, {0x00, 0x00, 0xFF, 0xFE});
}
// These bytes are the plain text "+/v", so ordinary text that begins this way matches as well.
bool is_bom_utf7(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0x2B, 0x2F, 0x76}); }
bool is_bom_utf_ebcdic(const uint8_t* p, size_t size) {
    return starts_with_bytes(p, size, {0xDD, 0x73, 0x66, 0x73});
}
bool is_bom_scsu(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0x0E, 0xFE, 0xFF}); }
bool is_bom_bocu1(const uint8_t* p, size_t size) { return starts_with_bytes(p, size, {0xFB, 0xEE, 0x28}); }

}  // namespace uni
