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

// What parse_options left (program path first) against the arguments as
// given: false, after one line on standard error naming it, when anything is
// left, since a scan without it would answer another question than the one
// asked (an unknown option or word, a value option given last or twice, an
// option the chosen source or form does not use). A flag given twice asks
// the same each time and passes.
bool walker_leftovers_usable(const std::vector<std::string>& left, const std::vector<std::string>& given);

// The largest command script read; longer files are cut there.
inline constexpr unsigned k_walker_script_cap = 16u * 1024 * 1024;
