#include "util/dynlib/dynlib_entry.h"

#include <gtest/gtest.h>

namespace {
int answer() { return 42; }
}  // namespace

TEST(DynlibEntry, CosFromLibm) {
    dynlib_entry e("libm.so.6", "cos", 5);
    ASSERT_TRUE(e.load());
    EXPECT_EQ(e.loaded, 1);
    ASSERT_NE(e.function, nullptr);
    auto cos_fn = reinterpret_cast<double (*)(double)>(e.function);
    EXPECT_DOUBLE_EQ(cos_fn(0.0), 1.0);
    void* first = e.handle;
    EXPECT_TRUE(e.load());  // the found function short-cuts a second load
    EXPECT_EQ(e.handle, first);

    e.unload();  // then destruction: no second close, no stale function
    EXPECT_EQ(e.handle, nullptr);
    EXPECT_EQ(e.function, nullptr);
    EXPECT_EQ(e.loaded, 0);
    EXPECT_TRUE(e.load());  // loads again from scratch
}

TEST(DynlibEntry, IdsSuppliedPointersAndFailures) {
    for (int32_t id : {0, 201, -1}) {
        dynlib_entry e("libm.so.6", "cos", id);
        EXPECT_FALSE(e.load());
        EXPECT_EQ(e.handle, nullptr);  // the loader was never asked
    }
    dynlib_entry supplied(reinterpret_cast<void*>(&answer), 1);
    EXPECT_TRUE(supplied.load());
    EXPECT_EQ(supplied.handle, nullptr);
    supplied.unload();
    EXPECT_EQ(supplied.function, reinterpret_cast<void*>(&answer));  // not from a library: kept

    dynlib_entry missing_symbol("libm.so.6", "no_such_symbol_here", 2);
    EXPECT_FALSE(missing_symbol.load());
    EXPECT_NE(missing_symbol.handle, nullptr);  // held, closed by the destructor

    dynlib_entry missing_library("libno_such_library.so.9", "f", 3);
    EXPECT_FALSE(missing_library.load());
    EXPECT_EQ(missing_library.loaded, 0);

    dynlib_entry no_symbol("libm.so.6", "", 4);
    EXPECT_TRUE(no_symbol.load());
    EXPECT_EQ(no_symbol.function, nullptr);

    dynlib_entry opened("", "", 7);
    EXPECT_TRUE(opened.open("libm.so.6", "sin"));
    EXPECT_EQ(opened.loaded, 0);  // open leaves the flag alone
    EXPECT_FALSE(opened.open("libm.so.6", "no_such_symbol_here"));
    opened.unload();

    dynlib_entry r("libm.so.6", "cos", 9);
    r.value1 = 3;
    r.size = 1;
    r.reset();
    EXPECT_TRUE(r.library.empty() && r.symbol.empty());
    EXPECT_EQ(r.id, 9);
    EXPECT_EQ(r.size, 4096u);
    EXPECT_EQ(r.value1, 0u);
}
