// Lean members: one pointer in the record, nothing allocated while empty,
// and otherwise the value semantics of the container they hold.
#include "util/lean/lean_value.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The contained types differ in size, yet the member does not: the record holds just a pointer
// whatever the container is.
TEST(LeanValue, TakesOnePointer) {
    EXPECT_EQ(sizeof(lean_value<std::string>), sizeof(void*));
    EXPECT_EQ(sizeof(lean_value<std::vector<uint8_t>>), sizeof(void*));
    EXPECT_EQ(sizeof(lean_value<std::set<uint64_t>>), sizeof(void*));
}

TEST(LeanValue, EmptyReadsAsAnEmptyValue) {
    const lean_value<std::string> text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_EQ(text.get(), "");
    EXPECT_STREQ(text.c_str(), "");
    const std::string& seen = text;  // stands where a const T& is taken
    EXPECT_TRUE(seen.empty());
    const lean_value<std::vector<int>> list;
    // Both calls have to refer to the same empty container, as iterators of two different ones may
    // not be compared.
    EXPECT_EQ(list.begin(), list.end());
}

TEST(LeanValue, StoresAndAssigns) {
    lean_value<std::string> text;
    text = "Last Modified";
    EXPECT_EQ(text.get(), "Last Modified");
    text += "; Created";
    EXPECT_EQ(text.get(), "Last Modified; Created");
    text = std::string("x");
    EXPECT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], 'x');
    text = "";
    EXPECT_TRUE(text.empty());

    lean_value<std::vector<uint64_t>> stamps;
    stamps = {5, 6};
    stamps.push_back(7);
    // Indexing gives a reference to the stored item, so this write changes the held vector from 5,
    // 6, 7 to 4, 6, 7.
    stamps[0] = 4;
    EXPECT_EQ(stamps, (std::vector<uint64_t>{4, 6, 7}));
    stamps.resize(5, 9);
    EXPECT_EQ(stamps, (std::vector<uint64_t>{4, 6, 7, 9, 9}));

    lean_value<std::set<uint64_t>> records;
    records.insert(3);
    records.insert(1);
    records.insert(3);
    EXPECT_EQ(records, (std::set<uint64_t>{1, 3}));
    // Erasing goes through edit(), which gives access to the held set for changes. The second
    // insert of 3 added nothing, so one item is left.
    records.edit().erase(1);
    EXPECT_EQ(records.size(), 1u);
}

TEST(LeanValue, CopiesAreDeepAndMovesHandOver) {
    lean_value<std::vector<uint8_t>> a;
    a = std::vector<uint8_t>{1, 2, 3};
    lean_value<std::vector<uint8_t>> b = a;
    // If the copy shared its storage with the source, this write would show up in a as well.
    b[0] = 9;
    EXPECT_EQ(a, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(b, (std::vector<uint8_t>{9, 2, 3}));

    lean_value<std::vector<uint8_t>> c;
    c = b;
    EXPECT_EQ(c, b);
    // Assigning an empty value must drop the old contents; skipping the copy because the source
    // holds nothing would leave 9, 2, 3 behind.
    c = lean_value<std::vector<uint8_t>>();  // an empty copy empties
    EXPECT_TRUE(c.empty());

    lean_value<std::vector<uint8_t>> d = std::move(a);
    EXPECT_EQ(d, (std::vector<uint8_t>{1, 2, 3}));
    // For standard types in general a moved-from value is valid but unspecified; here it is fixed
    // as empty, and callers may rely on that.
    EXPECT_TRUE(a.empty());  // NOLINT: the moved-from value reads as empty
}

TEST(LeanValue, ClearEmptiesAndReleaseGivesBack) {
    lean_value<std::string> text;
    // Text of this length lives in the string's own heap block, so a leak checker can notice if
    // clearing, reuse or release loses it.
    text = "a long enough text to leave the small-string buffer";
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.get(), "");
    // A cleared value must take new text just like a fresh one.
    text = "again";
    EXPECT_EQ(text.get(), "again");
    text.release();
    EXPECT_TRUE(text.empty());
}

}  // namespace
