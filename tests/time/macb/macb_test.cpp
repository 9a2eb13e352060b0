/*
 * Checks how up to four stamps of an item and its extra stamps are gathered into output lines, and
 * how stamps are turned into Unix seconds. The grouping tests fill an input, run it through a
 * helper that builds the output map, and compare the flattened lines in key order. Grouping also
 * writes to the input, marking extra stamps as placed, so a second run over the same input can
 * give fewer lines. The later tests look at the input alone: conversion by time type, merging of
 * extra stamps, and copies that keep their own texts.
 */
#include "time/macb/macb.h"

#include <gtest/gtest.h>

namespace {

// The three stamps rise from kT1 to kT3; the tests count on this when they index lines, since the
// map hands them out in ascending key order.
constexpr uint64_t kT1 = 132196680000000000ULL;  // 2019-12-01 10:00:00
constexpr uint64_t kT2 = 132208830002500000ULL;  // 2019-12-15 11:30:00.25
constexpr uint64_t kT3 = 132224078456780000ULL;  // 2020-01-02 03:04:05.678

// Holds copies of the strings, because the map they come from is gone once group() returns.
struct line_view {
    uint64_t key;
    std::string macb;
    std::string type_text;
    std::string source;
    std::string filename;
};

// Takes the input by non-const reference because grouping updates its extra_used marks. The map
// can hold one key several times, so lines with equal stamps all show up here.
std::vector<line_view> group(macb_input& in)
{
    macb_output_map map;
    build_macb_output_map(map, in, in.time_type);
    std::vector<line_view> v;
    for (const auto& [key, line] : map) {
        EXPECT_EQ(key, line.stamp);
        v.push_back({key, line.macb, line.type_text, line.source, line.filename});
    }
    return v;
}

// Pushes one entry onto each of the five parallel vectors, so that an index means the same extra
// stamp in all of them. Unlike add_extra_stamp() it merges nothing, which lets a test hold equal
// stamps side by side; the final 0 marks the entry as not yet placed.
void add_extra(macb_input& in, uint64_t ft, const std::string& label, const std::string& src,
               const std::string& file)
{
    in.texts().extra_stamps.push_back(ft);
    in.texts().extra_labels.push_back(label);
    in.texts().extra_sources.push_back(src);
    in.texts().extra_filenames.push_back(file);
    in.texts().extra_used.push_back(0);
}

TEST(Macb, FourEqualStampsMakeOneLine)
{
    macb_input in;
    in.set_default_labels();
    in.set_times(kT1, kT1, kT1, kT1, 1);
    auto v = group(in);
    // An ASSERT and not an EXPECT: a wrong count ends the test before v[0] is read out of range.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].key, kT1);
    EXPECT_EQ(v[0].macb, "MACB");
    EXPECT_EQ(v[0].type_text, "Last Modified; Last Access; Metadata Changed; Created");
}

TEST(Macb, TwoPairs)
{
    macb_input in;
    in.set_default_labels();
    // The arguments run M, A, C, B, the order of the letters. Here A and B share kT1 and M and C
    // share kT2, so the earlier line is ".A.B" and the later one "M.C.".
    in.set_times(kT2, kT1, kT2, kT1, 1);
    auto v = group(in);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].macb, ".A.B");
    EXPECT_EQ(v[0].type_text, "Last Access; Created");
    EXPECT_EQ(v[1].macb, "M.C.");
    EXPECT_EQ(v[1].type_text, "Last Modified; Metadata Changed");
}

TEST(Macb, AbsentStampsOpenNoLine)
{
    macb_input in;
    in.set_default_labels();
    in.set_times(0, kT2, 0, 0, 1);
    auto v = group(in);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].macb, ".A..");
    EXPECT_EQ(v[0].type_text, "Last Access");

    in.set_times(0, 0, 0, 0, 1);
    EXPECT_TRUE(group(in).empty());
    in.set_times(0x8000000000000000ULL, 0, 0, 0, 1);  // not a valid time
    EXPECT_TRUE(group(in).empty());
}

TEST(Macb, RecycleBinRecordWithoutPayload)
{
    macb_input in;
    in.set_labels("Last Modified", "Last Accessed", "Deleted", "Created");
    // Only the third stamp is set, so the line takes the third label, here "Deleted" in place of
    // the default "Metadata Changed".
    in.set_times(0, 0, kT3, 0, 1);
    auto v = group(in);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].macb, "..C.");
    EXPECT_EQ(v[0].type_text, "Deleted");
}

TEST(Macb, HfsZeroIsValidButOpensNoLine)
{
    macb_input in;
    in.set_default_labels();
    in.set_times(0, 0, 0, 0, 0x80000);
    EXPECT_TRUE(group(in).empty());
}

TEST(Macb, LineCarriesTypeTagAndTime)
{
    macb_input in;
    // No labels are set, so the M stamp still opens a line but its type_text stays empty.
    in.set_times(kT3, 0, 0, 0, 1);
    in.tag = 77;
    macb_output_map map;
    build_macb_output_map(map, in, 1);
    ASSERT_EQ(map.size(), 1u);
    const macb_output& line = map.begin()->second;
    EXPECT_EQ(line.tag, 77u);
    EXPECT_EQ(line.time_type, 1u);
    EXPECT_TRUE(line.time.valid());
    EXPECT_EQ(line.time.filetime, kT3);
    EXPECT_EQ(line.type_text, "");
    EXPECT_EQ(line.flag, 0);
}

TEST(Macb, DescriptionWithBracketedLetters)
{
    macb_input in;
    in.texts().description = "file";
    // With a description and no labels, each line's text is the description followed by that
    // line's own letters in brackets.
    in.set_times(kT1, kT1, kT2, kT3, 1);
    auto v = group(in);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].macb, "MA..");
    EXPECT_EQ(v[0].type_text, "file [MA..]");
    EXPECT_EQ(v[1].macb, "..C.");
    EXPECT_EQ(v[1].type_text, "file [..C.]");
    EXPECT_EQ(v[2].macb, "...B");
    EXPECT_EQ(v[2].type_text, "file [...B]");
}

TEST(Macb, UnixStampsAreKeyedByTheirRawValue)
{
    macb_input in;
    in.set_default_labels();
    // Time type 8 holds Unix seconds. The key is that number as it stands, not converted to the
    // 100-nanosecond scale of kT1 to kT3, and the zero A and B stamps open no line.
    in.set_times(1577934245, 0, 1577934245, 0, 8);
    auto v = group(in);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].key, 1577934245u);
    EXPECT_EQ(v[0].macb, "M.C.");
}

TEST(MacbExtra, EqualExtraStampsOnTheirOwnLines)
{
    macb_input in;
    in.set_times(kT1, 0, 0, 0, 1);
    // kT3 matches none of the four stamps, so each extra opens a line of its own, lettered as C.
    // The two are not joined although their stamps are equal, and they come out in the order they
    // were added.
    add_extra(in, kT3, "x1", "s1", "f1");
    add_extra(in, kT3, "x2", "s2", "f2");
    auto v = group(in);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].key, kT3);
    EXPECT_EQ(v[1].macb, "..C.");
    EXPECT_EQ(v[1].type_text, "x1");
    EXPECT_EQ(v[1].source, "s1");
    EXPECT_EQ(v[2].type_text, "x2");
    EXPECT_EQ(v[2].filename, "f2");
    EXPECT_EQ(in.extra_used(), (std::vector<uint8_t>{1, 1}));
    // Used up: a second grouping places none of them.
    EXPECT_EQ(group(in).size(), 1u);
}

TEST(MacbExtra, ExtraJoinsTheMLine)
{
    macb_input in;
    in.set_default_labels();
    // An extra equal to the M stamp joins that line and adds the letter C, though the real C stamp
    // is kT3 and keeps its own line. Labels are joined with "; " and the empty one adds no
    // separator, while sources run together without one: "ads", "" and "b" give "adsb".
    in.set_times(kT1, kT2, kT3, 0, 1);
    add_extra(in, kT1, "Zone", "ads", "x.zip");
    add_extra(in, kT1, "", "", "");
    add_extra(in, kT1, "Second", "b", "y");
    auto v = group(in);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].macb, "M.C.");
    EXPECT_EQ(v[0].type_text, "Last Modified; Zone; Second");
    EXPECT_EQ(v[0].source, "adsb");
    EXPECT_EQ(v[0].filename, "x.zipy");
    EXPECT_EQ(v[2].type_text, "Metadata Changed");
}

TEST(MacbExtra, ExtraJoinsTheBLine)
{
    macb_input in;
    in.set_default_labels();
    in.set_times(0, 0, 0, kT2, 1);
    // On the B line the extra's label goes ahead of "Created", following the order of the letters
    // in "..CB".
    add_extra(in, kT2, "Zone", "", "");
    auto v = group(in);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].macb, "..CB");
    EXPECT_EQ(v[0].type_text, "Zone; Created");

    macb_input d;
    d.texts().description = "item";
    d.set_times(0, 0, 0, kT2, 1);
    add_extra(d, kT2, "", "", "");
    v = group(d);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].type_text, "item [..CB]");
}

TEST(MacbExtra, ShortParallelVectorsAreNotReadPastTheirEnd)
{
    macb_input in;
    // Two stamps but one label, and no sources, file names or used marks at all: a missing text
    // reads as empty, and a missing mark counts as not yet placed.
    in.texts().extra_stamps = {kT1, kT2};
    in.texts().extra_labels = {"only"};
    auto v = group(in);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].type_text, "only");
    EXPECT_EQ(v[1].type_text, "");
}

TEST(MacbInput, ClearAndCopy)
{
    macb_input in;
    in.set_default_labels();
    in.texts().description = "d";
    in.tag = 5;
    add_extra(in, kT1, "a", "b", "c");
    macb_input copy = in;
    EXPECT_EQ(copy.extra_labels(), in.extra_labels());
    in.clear();
    // clear() puts time_type back to 1, not 0, while the copy made before it keeps its tag.
    EXPECT_EQ(in.time_type, 1u);
    EXPECT_EQ(in.tag, 0u);
    EXPECT_TRUE(in.label_m().empty() && in.description().empty() && in.extra_stamps().empty() && in.extra_used().empty());
    EXPECT_EQ(copy.tag, 5u);
}

struct unix_case {
    uint32_t type;
    uint64_t in;
    uint64_t out;
    uint32_t type_after;
};

TEST(MacbInput, SetTimesAsUnix)
{
    // For type 1, 132224078456780000 less 116444736000000000 (1970 on that scale) is
    // 15779342456780000 units of 100 ns, so 1577934245 whole seconds. Type 0x40000 counts from
    // 2001, adding 978307200; 5000000000 is taken as nanoseconds there, so 5 seconds. Zero stays 0
    // for every type listed instead of becoming its epoch's date.
    const unix_case cases[] = {
        {1, 0, 0, 8},
        {1, 0x8000000000000001ULL, 0, 8},
        {1, 116444736000000000ULL, 0, 8},
        {1, 132224078456780000ULL, 1577934245, 8},
        {2, 13222407845678000ULL, 1577934245, 8},          // microseconds since 1601
        {4, 1577934245678000ULL, 1577934245, 8},           // microseconds since 1970
        {4, 0, 0, 8},
        {8, 42, 42, 8},
        {0x40000, 1, 978307201, 8},
        {0x40000, 0, 0, 8},
        {0x40000, 5000000000ULL, 978307205, 8},           // nanoseconds
    };
    for (const auto& c : cases) {
        macb_input in;
        in.set_times_as_unix(c.in, c.in, c.in, c.in, c.type);
        EXPECT_EQ(in.stamp_m, c.out) << c.type << " " << c.in;
        EXPECT_EQ(in.stamp_b, c.out);
        EXPECT_EQ(in.time_type, c.type_after);
    }
}

TEST(MacbInput, SetTimesAsUnixLeavesUnknownTypesAlone)
{
    macb_input in;
    in.set_times(1, 2, 3, 4, 1);
    // Type 16 is not converted: the call changes neither the stamps nor time_type, so the values
    // set before it remain.
    in.set_times_as_unix(10, 20, 30, 40, 16);
    EXPECT_EQ(in.stamp_m, 1u);
    EXPECT_EQ(in.stamp_b, 4u);
    EXPECT_EQ(in.time_type, 1u);
}

TEST(MacbInput, PreEpochStampsBecomeNegativeSeconds)
{
    macb_input in;
    in.set_times_as_unix(116444736000000000ULL - 10000000ULL, 0, 0, 0, 1);
    // The stamps are unsigned, so second -1 is held as the largest 64-bit value and has to be cast
    // back to compare.
    EXPECT_EQ(static_cast<int64_t>(in.stamp_m), -1);
}

// Whole seconds around 1970 are taken by floor, as a calendar text shows the
// second a stamp falls in: a stamp half a second before 1970 is second -1
// (not 0, which a body file's reader takes for no time), and one a fraction
// past a whole second before 1970 is not one second late.
TEST(MacbInput, SecondsAround1970AreTakenByFloor)
{
    struct around_1970 {
        const char* when;
        uint32_t type;
        uint64_t in;
        int64_t seconds;
    };
    // 116444735989999999 lies 10000001 units before 1970, or -1.0000001 seconds: floor gives -2
    // where plain integer division would give -1. An exact -1.0 must stay -1. The type 4 rows with
    // negative values have the top bit set and still count as times, whereas type 1 turns such a
    // value into 0.
    const around_1970 cases[] = {
        {"1969-12-31 23:59:59.5", 1, 116444735995000000ULL, -1},
        {"1969-12-31 23:59:59.0", 1, 116444735990000000ULL, -1},
        {"1969-12-31 23:59:58.9999999", 1, 116444735989999999ULL, -2},
        {"1969-12-31 23:59:00.0000001", 1, 116444735400000001ULL, -60},
        {"1969-12-31 23:58:59.9999999", 1, 116444735399999999ULL, -61},
        {"1969-07-20 20:17:40.9", 1, 116302906609000000ULL, -14182940},
        {"1900-01-01 00:00:00", 1, 94354848000000000ULL, -2208988800LL},
        {"1601-01-01 00:00:00.0000001", 1, 1, -11644473600LL},
        {"1970-01-01 00:00:00.0000001", 1, 116444736000000001ULL, 0},
        {"1970-01-01 00:00:00.5", 1, 116444736005000000ULL, 0},
        {"1970-01-01 00:00:01", 1, 116444736010000000ULL, 1},
        // microseconds since 1601 and since 1970
        {"1969-12-31 23:59:59.5 (1601 us)", 2, 11644473599500000ULL, -1},
        {"1969-07-20 20:17:40.9 (1601 us)", 2, 11630290660900000ULL, -14182940},
        {"1969-12-31 23:59:59.5 (1970 us)", 4, static_cast<uint64_t>(-500000LL), -1},
        {"1969-12-31 23:59:58.000001 (1970 us)", 4, static_cast<uint64_t>(-1999999LL), -2},
        {"1970-01-01 00:00:00.5 (1970 us)", 4, 500000, 0},
    };
    for (const auto& c : cases) {
        macb_input in;
        in.set_times_as_unix(c.in, c.in, c.in, c.in, c.type);
        EXPECT_EQ(static_cast<int64_t>(in.stamp_m), c.seconds) << c.when;
        EXPECT_EQ(static_cast<int64_t>(in.stamp_b), c.seconds) << c.when;
    }
}

}  // namespace

namespace {

TEST(ExtraStamp, EqualStampsMergeTheirTexts) {
    macb_input in;
    in.add_extra_stamp(kT1, "A", "src", "f.txt");
    // An equal stamp adds no entry but merges into the held one: the new label follows "; ", the
    // empty source adds nothing, and the file name already held is not repeated.
    in.add_extra_stamp(kT1, "B", "", "f.txt");
    ASSERT_EQ(in.extra_stamps().size(), 1u);
    EXPECT_EQ(in.extra_labels()[0], "A; B");
    EXPECT_EQ(in.extra_sources()[0], "src");
    EXPECT_EQ(in.extra_filenames()[0], "f.txt");
    in.add_extra_stamp(kT1, "A", "src", "");  // contained already: no change
    in.add_extra_stamp(kT1, "", "", "");
    EXPECT_EQ(in.extra_labels()[0], "A; B");
    in.add_extra_stamp(kT2, "", "", "");
    in.add_extra_stamp(kT2, "C", "", "");  // an empty held text gains "; C"
    ASSERT_EQ(in.extra_stamps(), (std::vector<uint64_t>{kT1, kT2}));
    EXPECT_EQ(in.extra_labels(), (std::vector<std::string>{"A; B", "; C"}));
    EXPECT_EQ(in.extra_used(), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(in.extra_sources().size(), 2u);
    EXPECT_EQ(in.extra_filenames().size(), 2u);
}

TEST(ExtraStamp, ShortCompanionVectorsAreBroughtInStep) {
    macb_input in;
    in.texts().extra_stamps = {kT1, kT3};  // filled by hand without texts
    in.add_extra_stamp(kT3, "L", "", "");
    // The companion vectors must be filled up to the stamps' length first; otherwise "s" and "n"
    // would land at index 0, beside kT1. New stamps go at the end, unsorted, so kT2 follows kT3.
    in.add_extra_stamp(kT2, "M", "s", "n");
    EXPECT_EQ(in.extra_labels(), (std::vector<std::string>{"", "; L", "M"}));
    EXPECT_EQ(in.extra_sources(), (std::vector<std::string>{"", "", "s"}));
    EXPECT_EQ(in.extra_filenames(), (std::vector<std::string>{"", "", "n"}));
    EXPECT_EQ(in.extra_used().size(), 3u);
}

}  // namespace

namespace {

TEST(MacbInput, CopiesHoldTheirOwnTexts) {
    macb_input with;
    with.set_default_labels();
    with.add_extra_stamp(kT1, "x", "", "");
    macb_input copy = with;
    // Changes made through the copy's texts() must not reach the item it was copied from.
    copy.texts().label_m = "changed";
    copy.add_extra_stamp(kT2, "y", "", "");
    EXPECT_EQ(with.label_m(), "Last Modified");
    EXPECT_EQ(with.extra_stamps().size(), 1u);
    // Assigning an item without texts leaves none behind.
    macb_input plain;
    plain.set_times(1, 2, 3, 4, 1);
    // The copy holds texts at this point, so the assignment has to drop them as well as take over
    // the stamps.
    copy = plain;
    EXPECT_EQ(copy.stamp_c, 3u);
    EXPECT_TRUE(copy.label_m().empty() && copy.extra_stamps().empty());
    macb_input moved = std::move(with);
    EXPECT_EQ(moved.label_b(), "Created");
}

}  // namespace
