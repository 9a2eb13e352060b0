#pragma once
// What the option parsers of a program left in its argument vector, checked
// before the run starts: a word no option takes, a value option given last
// without its value, and a value option given twice (which value would
// count?) are refused by name on standard error, since running without them
// would answer another question than the one asked.
#include <span>

#include "frame/options/args.h"

// One option a program takes, and whether a value follows it.
struct known_option {
    const char* name;
    bool value;
};

// The options of the common parser (cmd_params::parse_common_options).
std::span<const known_option> common_known_options();

enum class leftover_policy {
    // An option that a later step takes ("-file") or that another option
    // makes moot stays with its value, and a word not led by '-' is let be.
    keep_known,
    // Nothing may be left: every leftover word is refused, save a flag given
    // more than once (it asks the same each time).
    refuse_all,
};

// left: what the parsers left (program path first); given: the arguments as
// the user gave them; own: the program's options beside the common ones.
// False after one line on standard error naming the first refused word.
bool leftovers_usable(const arg_vector& left, const arg_vector& given, std::span<const known_option> own,
                      leftover_policy policy);
