// Interned texts: one pointer in the record, equal texts sharing one copy,
// and otherwise read as the text they hold.
#include "util/lean/interned_text.h"

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace {

TEST(InternedText, TakesOnePointer) { EXPECT_EQ(sizeof(interned_text), sizeof(void*)); }

TEST(InternedText, EmptyReadsAsAnEmptyText) {
    const interned_text none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_STREQ(none.c_str(), "");
    const std::string& seen = none;
    EXPECT_TRUE(seen.empty());
    interned_text cleared = "info2";
    cleared = "";
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(cleared, none);
}

TEST(InternedText, EqualTextsShareOneCopy) {
    interned_text a = "unalloc scan";
    interned_text b;
    b = std::string("unalloc ") + "scan";
    EXPECT_EQ(&a.get(), &b.get());
    EXPECT_EQ(a, b);
    b = std::string_view("$mft scan");
    EXPECT_NE(a, b);
    EXPECT_EQ(b, "$mft scan");
    EXPECT_EQ(b, std::string("$mft scan"));
    EXPECT_EQ(std::string_view(b), "$mft scan");
    EXPECT_EQ(b.size(), 9u);
}

TEST(InternedText, CopiesSwapsAndClears) {
    interned_text a = "rawscan";
    interned_text b = a;
    EXPECT_EQ(b, "rawscan");
    interned_text c;
    c.swap(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c, "rawscan");
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(a, "rawscan");  // the copy held is the process's, not a record's
    std::string text = a;
    EXPECT_EQ(text, "rawscan");
}

TEST(InternedText, ThreadsShareTheTable) {
    // Each thread's last-text shortcut gives the same copy as the table.
    const interned_text here = "info2";
    const std::string* there = nullptr;
    std::thread other([&] {
        interned_text t = "info2";
        there = &t.get();
    });
    other.join();
    EXPECT_EQ(there, &here.get());
}

}  // namespace
