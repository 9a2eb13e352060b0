// The check of what the option parsers left: vok lets a mode's options and
// words not led by '-' be; the drivers refuse everything left.
#include "frame/options/leftover_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the mode's own options, each with whether it takes a value. Options such as -csv and -out
// are known to the check without being listed here.
constexpr known_option k_own[] = {{"-file", true}, {"-mftscan", false}};

struct result {
    bool usable;
    std::string err;
};

result check(const arg_vector& left, const arg_vector& given, leftover_policy policy) {
    testing::internal::CaptureStderr();
    const bool usable = leftovers_usable(left, given, k_own, policy);
    return {usable, testing::internal::GetCapturedStderr()};
}

TEST(LeftoverArgs, EachPolicyRefusesByName) {
    // left is what the parsers did not take, given the full command line. Both start with the
    // program name, which is not judged.
    struct case_t {
        const char* what;
        arg_vector left, given;
        result keep, all;
    };
    // Repeats are found by looking at given as well: left shows -dateformat once, but given has it
    // twice in different case, so the extra one is refused. A repeated flag such as -csv passes
    // under both policies. An unknown option or a missing value is refused by both; stray words
    // and the mode's own options are refused only by refuse_all.
    const std::vector<case_t> cases = {
        {"nothing left", {"p"}, {"p", "-csv"}, {true, ""}, {true, ""}},
        {"an unknown option", {"p", "-nonsense", "x"}, {"p", "-nonsense", "x"},
         {false, "unknown option: -nonsense\n"}, {false, "unknown option: -nonsense\n"}},
        {"a stray word", {"p", "stray"}, {"p", "stray"}, {true, ""}, {false, "unexpected argument: stray\n"}},
        {"a lone dash", {"p", "-"}, {"p", "-"}, {true, ""}, {false, "unexpected argument: -\n"}},
        {"an own value option last", {"p", "-FILE"}, {"p", "-FILE"}, {false, "option -FILE needs a value\n"},
         {false, "option -FILE needs a value\n"}},
        {"a common value option last", {"p", "-out"}, {"p", "-out"}, {false, "option -out needs a value\n"},
         {false, "option -out needs a value\n"}},
        {"a value option given twice", {"p", "-dateformat", "b"}, {"p", "-dateformat", "a", "-Dateformat", "b"},
         {false, "option given more than once: -dateformat\n"},
         {false, "option given more than once: -dateformat\n"}},
        {"a mode's option with its value", {"p", "-file", "f"}, {"p", "-file", "f"}, {true, ""},
         {false, "option not used in this run: -file\n"}},
        {"a flag given once and left", {"p", "-mftscan"}, {"p", "-mftscan"}, {true, ""},
         {false, "option not used in this run: -mftscan\n"}},
        {"a flag given twice", {"p", "-csv"}, {"p", "-csv", "-CSV"}, {true, ""}, {true, ""}},
        {"the first problem only", {"p", "-bad1", "-bad2"}, {"p", "-bad1", "-bad2"},
         {false, "unknown option: -bad1\n"}, {false, "unknown option: -bad1\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same arguments go through both policies, so a row shows at once where they differ.
        // The text is compared whole, which also proves that only the first problem is printed.
        const result keep = check(c.left, c.given, leftover_policy::keep_known);
        EXPECT_EQ(keep.usable, c.keep.usable);
        EXPECT_EQ(keep.err, c.keep.err);
        const result all = check(c.left, c.given, leftover_policy::refuse_all);
        EXPECT_EQ(all.usable, c.all.usable);
        EXPECT_EQ(all.err, c.all.err);
    }
}

}  // namespace
