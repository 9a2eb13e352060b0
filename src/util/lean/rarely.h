#pragma once
// Work a scan seldom does (saying damage on a sound volume never) called out
// of line: inlined into a loop that runs once per record, the set and map
// insertions that record a fault would make the loop's code larger than the
// instruction cache holds, and every sound record would pay for them.
#include <utility>

template <class F>
[[gnu::cold, gnu::noinline]] void rarely(F&& work)
{
    std::forward<F>(work)();
}
