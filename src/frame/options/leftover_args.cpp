/*
 * Walks the leftover words in order and stops at the first one it must refuse. A dashed word is
 * looked up in the program's own list, then in the common one, and the entry found says whether
 * the next word belongs to it as a value. The arguments as given serve only to count repeats.
 */
#include "frame/options/leftover_args.h"

#include <cstdio>

namespace {

// The flag steers the walk: with true, the word after the option is taken as its value and not
// judged by itself.
constexpr known_option k_common_options[] = {
    {"-alias", true},          {"-aliaspath", true},      {"-append", false},        {"-base10", false},
    {"-base16", false},        {"-bodyfile", false},      {"-cmd_start_time", true}, {"-cmd_stop_time", true},
    {"-cpu", true},            {"-cpuinst", true},        {"-csv", false},           {"-csv_separator", true},
    {"-csvgen", false},        {"-csvl2t", false},        {"-dateformat", true},     {"-diags", true},
    {"-enable_quoted_csv_fields", false},                 {"-enumdir", true},        {"-filter", true},
    {"-filter_path", true},    {"-filter_sig", true},     {"-filter_skip", true},    {"-fragment_files", true},
    {"-gzip", false},          {"-hostname", true},       {"-l2", false},            {"-l3", false},
    {"-multiline", false},     {"-no_whitespace", false}, {"-num_subdirs", true},    {"-out", true},
    {"-outdir", true},         {"-outfile", true},        {"-pair_datetime", false}, {"-pipe", false},
    {"-profile", false},       {"-quiet", false},         {"-separate_files", false}, {"-signal", true},
    {"-split_pathfile", false}, {"-sqlite", true},        {"-sqlite_log", true},     {"-threads", true},
    {"-timeformat", true},     {"-username", true},       {"-v", false},             {"-verbose", false},
    {"-xml", false},           {"-zlib", false},          {"-zlibex", true},
};

const known_option* find_in(std::span<const known_option> list, const std::string& word) {
    for (const known_option& k : list) {
        if (same_option_name(word, k.name)) return &k;
    }
    return nullptr;
}

size_t count_word(const arg_vector& args, const std::string& word) {
    size_t n = 0;
    for (size_t i = 1; i < args.size(); ++i) n += same_option_name(args[i], word) ? 1 : 0;
    return n;
}

// Returns false so that a caller can print and fail in one statement; the format must hold exactly
// one %s.
bool refuse(const char* format, const std::string& word) {
    std::fprintf(stderr, format, word.c_str());
    return false;
}

}  // namespace

std::span<const known_option> common_known_options() { return k_common_options; }

bool leftovers_usable(const arg_vector& left, const arg_vector& given, std::span<const known_option> own,
                      leftover_policy policy) {
    const bool all = policy == leftover_policy::refuse_all;
    for (size_t i = 1; i < left.size(); ++i) {
        const std::string& word = left[i];
        // An empty word or a lone "-" is too short to be an option and counts as a plain word.
        if (word.size() < 2 || word[0] != '-') {
            if (all) return refuse("unexpected argument: %s\n", word);
            continue;
        }
        const known_option* known = find_in(own, word);
        if (!known) known = find_in(k_common_options, word);
        if (!known) return refuse("unknown option: %s\n", word);
        // Counted in the given arguments, since a parser may have taken one of two and left a
        // single one here.
        const bool repeated = count_word(given, word) > 1;
        if (!known->value) {
            if (all && !repeated) return refuse("option not used in this run: %s\n", word);
            continue;
        }
        if (i + 1 >= left.size()) return refuse("option %s needs a value\n", word);
        if (repeated) return refuse("option given more than once: %s\n", word);
        if (all) return refuse("option not used in this run: %s\n", word);
        // Only keep_known gets this far; without the step, a value such as "-5" would be refused
        // as an unknown option.
        ++i;
    }
    return true;
}
