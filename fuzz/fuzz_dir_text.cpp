// Text that the directory layer reads from outside: lines of text files (as
// 8-bit text or UTF-16 with its mark), command scripts, chunk walks, and the
// path and argument texts a user types. The first byte picks the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/dir/file_ops.h"
#include "frame/dir/file_readers.h"
#include "frame/dir/option_utils.h"
#include "frame/io/fileio.h"

namespace {

// Runs one text reader per input: the first byte modulo 6 picks it, the second supplies its
// options and the rest is the text. The line and chunk walks report through the two callbacks
// here, which add to a counter reached through the context pointer. A broken promise traps at
// once, in a callback or after the reader returns; here, a count larger than the vector of lines
// does.
int count_lines(uni::fileio&, void* context, std::vector<std::string>& lines, uint32_t count,
                uint64_t) {
    if (count > lines.size()) __builtin_trap();
    *static_cast<uint64_t*>(context) += count;
    return 0;
}

// Each chunk must hold at least one byte beyond its overlap and end within the cached size. The
// counter counts chunks, not bytes.
int check_chunk(uni::fileio& f, void* context, const uint8_t* buffer, uint32_t count, uint32_t overlap,
                uint64_t offset) {
    if (!buffer || count == 0 || overlap >= count || offset + count > f.cached_size()) __builtin_trap();
    *static_cast<uint64_t*>(context) += 1;
    return 0;
}

// Starts with one empty piece, so the result is never empty and callers may use element 0
// unchecked. Empty pieces are kept: "a,,b" cut at ',' gives "a", "" and "b".
std::vector<std::string> split_at(const std::string& text, char c) {
    std::vector<std::string> out(1);
    for (char ch : text) {
        if (ch == c)
            out.emplace_back();
        else
            out.back() += ch;
    }
    return out;
}

// The process id keeps parallel fuzz processes off each other's script file.
const std::string& script_path() {
    static const std::string path = "/tmp/fuzz_dir_text_" + std::to_string(::getpid()) + ".txt";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 6;
    const uint8_t flags = data[1];
    const std::vector<uint8_t> body(data + 2, data + size);
    const std::string text(body.begin(), body.end());

    switch (mode) {
    case 0: {
        uni::fileio f(body, false, false);
        std::vector<std::string> lines;
        const bool ok = uni::read_lines(f, lines);
        if (ok && lines.empty()) __builtin_trap();
        break;
    }
    case 1: {
        uni::fileio f(body, false, true);
        uint64_t seen = 0;
        // Bit 7 asks for -1, which skips the limit check below; otherwise the limit is 0 to 15.
        // The low bits also serve as switches: 0x05 means at most 5 lines with the first and third
        // switch on.
        const int64_t max_lines = (flags & 0x80) ? -1 : (flags & 0x0F);
        uni::for_each_line(f, count_lines, &seen, flags & 1, flags & 2, false, max_lines, flags & 4);
        if (max_lines >= 0 && seen > static_cast<uint64_t>(max_lines)) __builtin_trap();
        break;
    }
    case 2: {
        FILE* out = std::fopen(script_path().c_str(), "wb");
        if (!out) break;
        std::fwrite(body.data(), 1, body.size(), out);
        // Closing flushes the buffered bytes, so the reader finds the full script.
        std::fclose(out);
        std::vector<std::vector<std::string>> commands;
        read_cmd_script(commands, script_path(), flags & 1);
        std::remove(script_path().c_str());
        break;
    }
    case 3: {
        std::string p = text;
        normalize_path(p, false);
        const std::vector<std::string> parts = split_at(text, '\0');
        std::string rel;
        relative_path(rel, parts[0], parts.size() > 1 ? parts[1] : std::string(), 260);
        // The result may exceed the 260 passed in, but not 1040 characters.
        if (rel.size() > 260 + 3 * 260) __builtin_trap();
        break;
    }
    case 4: {
        std::vector<std::string> args = split_at(text, '\n');
        const size_t before = args.size();
        std::string count;
        std::vector<std::string> values;
        // Success must remove the option, its count and the values: "-list", "2", "a", "b" is 4
        // before, and 0 + 2 + 2 after.
        if (take_option_list("-list", count, values, args) && args.size() + 2 + values.size() != before)
            __builtin_trap();
        break;
    }
    case 5: {
        uni::fileio f(body, false, false);
        uint64_t calls = 0;
        // The two numbers are 1 to 32 and 0 to 7, so the second can exceed the first: 0xE0 gives 1
        // and 7.
        uni::for_each_chunk(f, check_chunk, &calls, 1 + (flags & 0x1F), flags >> 5, 0);
        break;
    }
    }
    return 0;
}
