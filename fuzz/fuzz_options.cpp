// The common option parser, and vok's own parser over it, over arbitrary
// argument vectors: the input is split at NUL bytes into words. Words that would make the parser touch the
// file system ("-out", "-outfile", "-diags") are dropped, so that a run never
// creates or opens files named by the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "app/options/trash_options.h"
#include "frame/options/file_filter.h"

namespace {

bool touches_files(const std::string& word) {
    std::string w;
    for (char c : word) w += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return w == "-out" || w == "-outfile" || w == "-diags";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string word;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (!touches_files(word)) args.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    {
        // vok's parser only looks at the file system (a stat for "-image"
        // and "-partition", the mount table); it opens nothing.
        std::vector<std::string> tool_args = args;
        trash_options tool;
        tool.parse_options(tool_args, "fuzz");
    }
    cmd_params options(0, true);
    if (!options.parse_common_options(args)) return 0;
    // The filters and aliases the input built, applied to fixed names.
    bool unreadable = false;
    file_passes_filters(&options, &unreadable, std::string("/nonexistent/Users/x/a.txt.txt"), options.filters,
                        nullptr, true);
    file_passes_filters(&options, &unreadable, std::string("C:\\Users\\x\\b.doc:zone.identifier"),
                        options.skip_filters, nullptr, true);
    std::string out;
    options.lookup_alias(out, "C:\\Users\\x\\a.txt");
    cmd_params copy(options);
    return 0;
}
