// The walker's path work over an extracted $MFT made of the input: parent
// paths of every reference the records name, the directory tree, path
// lookups and path-only lines of each record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/text/uni.h"
#include "walker/report/path_only_line.h"
#include "walker/record_lookup.h"
#include "walker/walker_paths.h"

// Writes the input to a file named after the process and opens it as the record source of a
// context. Up to 64 records are read; the path of each parent reference is resolved into the entry
// before its path line is written. A few fixed paths then go the other way, from text to record.
// The file is removed at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_walker_mft_paths_" + std::to_string(::getpid()) + ".mft";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    {
        // Lives in an inner block, so that it is destroyed before the file is removed.
        mft_entries_ctx context;
        context.progress = 0;
        context.mft_file_path = uni::to_wide(path);
        if (context.open_source()) {
            const uint64_t count = context.record_count < 64 ? context.record_count : 64;
            std::ostringstream out;
            for (uint64_t n = 0; n < count; ++n) {
                MFT_metadata entry;
                if (!read_mft_entry(entry, context, n, 1)) continue;
                for (auto& [key, parent] : entry.parents) {
                    uint16_t sequence = 0;
                    uint32_t flags = 0;
                    // The parent cache belongs to the context, so paths found for one record can
                    // serve the later ones.
                    resolve_inode_path(parent.note, sequence, flags, key.value, context, context.parent_cache);
                }
                const std::wstring stream = L"s";
                // Odd records are written with a stream name and even ones with a null pointer, to
                // cover both forms.
                write_entry_path_only(entry, out, context, n & 1 ? &stream : nullptr);
            }
            uint64_t record = 0;
            uint16_t sequence = 0;
            for (const wchar_t* p : {L"\\a\\b", L"C:/x", L".", L"C:", L"a"})
                resolve_path_to_record(&record, &sequence, p, context, false);
        }
    }
    std::remove(path.c_str());
    return 0;
}
