// A PE entry point, the two list matchers and the two executable-type
// lines on arbitrary bytes. The first byte says how many of the following
// bytes are a signature list; the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "walker/byte_signatures.h"
#include "walker/exe_type.h"
#include "walker/signature_lists.h"

namespace {

// Splits the input into a signature list and a file, runs the entry-point reader and both matchers
// over the file in memory, then writes the same bytes to a scratch file for the type lines. The
// entry point found first is passed on to match_all_patterns. Two fixed lists, parsed once per
// process, are used beside the one from the input. The scratch file is rewritten by later runs and
// unlinked at exit.
std::string scratch_name() { return "/tmp/vok_fuzz_pe_signatures_" + std::to_string(getpid()) + ".exe"; }

void remove_scratch() { unlink(scratch_name().c_str()); }

const std::string& scratch_file() {
    static const std::string path = [] {
        // Registered before path is complete, so at exit the handler runs after path is destroyed.
        // This is why remove_scratch builds the name afresh instead of calling scratch_file.
        std::atexit(remove_scratch);
        return scratch_name();
    }();
    return path;
}

// Fixed lists so that the matchers also run when the input gives none.
std::vector<extended_pattern> fixed_list(const char* text) {
    std::vector<extended_pattern> out;
    parse_signature_list(reinterpret_cast<const uint8_t*>(text), uint32_t(std::char_traits<char>::length(text)), true,
                         out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const std::vector<extended_pattern> types =
        fixed_list("[Win32 PE, MZ]\nsignature = 4D 5A\nep_only = ?\n[ELF]\nsignature = 7F 45 4C 46\nep_only = ?\n");
    static const std::vector<extended_pattern> entries =
        fixed_list("[push]\nsignature = 55 ?? EC\nep_only = true\n[pe]\nsignature = 50 45 00 00\nep_only = false\n");
    // Up to 1020 bytes of list, cut to what the input has: a first byte of 3 asks for 12, but with
    // a size of 10 it gets 9 and the file is empty.
    const size_t list_length = std::min<size_t>(data[0] * 4u, size - 1);
    std::vector<extended_pattern> listed;
    parse_signature_list(data + 1, uint32_t(list_length), true, listed);
    const uint8_t* file = data + 1 + list_length;
    const uint32_t length = uint32_t(size - 1 - list_length);

    // A marker value: on failure get_pe_entrypoint must leave it as it was.
    uint32_t entry = 0xDEADBEEF;
    const bool has_entry = pe::get_pe_entrypoint(file, length, entry);
    if (has_entry)
        check(entry <= length);
    else
        check(entry == 0xDEADBEEF);

    const std::vector<extended_pattern>* lists[] = {&types, &entries, &listed};
    for (const auto* list : lists) {
        uint32_t offset = 0, index = 0;
        if (match_patterns(length ? file : nullptr, length, *list, offset, index)) {
            check(index < list->size());
            check(offset <= length);
        }
        std::vector<uint32_t> offsets, indexes;
        // Null tells of no entry point. As entry may equal length, the pointer can be one past the
        // last byte, which may be formed but not read.
        const uint8_t* at = has_entry ? file + entry : nullptr;
        const bool any = match_all_patterns(length ? file : nullptr, length, file, at, *list, offsets, indexes);
        check(any == !offsets.empty());
        check(offsets.size() == indexes.size());
        for (size_t i = 0; i < indexes.size(); ++i) {
            check(indexes[i] < list->size());
            // Strictly rising indexes mean that a signature is reported at most once and in list
            // order.
            if (i) check(indexes[i] > indexes[i - 1]);
            check(offsets[i] <= length);
        }
    }

    // The type lines read the bytes back from a file.
    FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file, 1, length, f);
    std::fclose(f);
    std::vector<uint8_t> buffer(64);
    std::ostringstream out;
    const std::vector<extended_pattern>& executables = listed.empty() ? entries : listed;
    // Tries both an empty head buffer and a 64-byte one, by the lowest bit of the first byte.
    const uint32_t head = data[0] & 1 ? 0 : uint32_t(buffer.size());
    const bool detected = detect_exe_type(scratch_file().c_str(), buffer.data(), head, types, executables, out, ",");
    check(detected == (length != 0));
    describe_exe_type(scratch_file().c_str(), buffer.data(), head, types, executables, out, "\t");
    return 0;
}
