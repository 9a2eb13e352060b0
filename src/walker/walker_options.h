#pragma once
// The walker's command line: mft_entries_ctx::parse_options (declared with
// the context) runs the common parser and then the two parsers below, which
// take their options out of the wide argument vector. Nothing is opened
// here: sources are only located and checked.
#include <string>
#include <vector>

class mft_entries_ctx;

// Copy actions, filters, display actions and the input source; runs
// parse_output_options first. 0, -1 (failure) or -3 (no input source).
int parse_source_and_filter_options(mft_entries_ctx& context, std::vector<std::wstring>& args);

// Output forms, the results path, the record range, "-partition" and
// "-mftfile". 0 when one of the two sources was taken and is usable, -1
// otherwise; *failed tells a real failure (results path or partition) from
// the mere absence of both sources.
int parse_output_options(mft_entries_ctx& context, std::vector<std::wstring>& args, bool* failed = nullptr);

// The largest command script read; longer files are cut there.
inline constexpr unsigned k_walker_script_cap = 16u * 1024 * 1024;
