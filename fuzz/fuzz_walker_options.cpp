// The walker's option parser over arbitrary argument vectors and command
// scripts. The input up to its first 0x01 byte is the text of a script given
// with "-script"; the rest is split at NUL bytes into the arguments. Options
// that would create folders, open the debug log or read disks and images
// ("-out", "-diags", "-action_copy_files", "-image", "-partition",
// "-drivenum", "-mounted_vmdk", "-vmdk", a second "-script") are defused in
// both, so that a run touches nothing but its own script file. What the
// parsers leave goes through the check that refuses it.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "walker/walker_options.h"

namespace {

const char* const k_defused[] = {"-out", "-diags", "-action_copy", "-image", "-partition",
                                 "-drivenum", "-mounted", "-vmdk", "-script"};

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool defuse(std::string& text)
{
    bool changed = false;
    const std::string low = lowered(text);
    for (const char* word : k_defused)
        for (size_t at = low.find(word); at != std::string::npos; at = low.find(word, at + 1)) {
            text[at] = 'X';
            changed = true;
        }
    return changed;
}

// Quotes join words, so a quoted stretch could spell a defused option: a
// text that spells one once its quotes are gone loses them.
void defuse_script(std::string& text)
{
    std::string bare = text;
    std::erase(bare, '"');
    if (defuse(bare)) text = bare;
}

const std::string& script_path()
{
    static const std::string path = "/tmp/fuzz_walker_options_" + std::to_string(::getpid()) + ".txt";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = size ? static_cast<const uint8_t*>(std::memchr(data, 1, size)) : nullptr;
    const size_t script_size = split ? size_t(split - data) : 0;
    std::string script(reinterpret_cast<const char*>(data), script_size);
    defuse_script(script);

    std::vector<std::string> args = {"walker"};
    if (split) {
        const std::string& path = script_path();
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
        args.push_back("-script");
        args.push_back(path);
    }
    std::string word;
    for (size_t i = split ? script_size + 1 : 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            defuse(word);
            args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }

    const std::vector<std::string> given = args;
    mft_entries_ctx context;
    context.progress = 0;
    const int rc = context.parse_options(args, "0", "");
    if (split) std::remove(script_path().c_str());
    if (rc != 0) return 0;
    walker_leftovers_usable(args, given);
    context.has_any_filter();
    context.has_time_filter();
    context.mark_deleted_or_inode_filter();
    return 0;
}
