// The multi-key store at a million records (adds with record keeping, floor
// searches, removal of every record), a million-record range table, and the
// JSON record reader over 1, 4 and 16 MB to show linear growth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "util/json/json_records.h"
#include "util/store/key_dictionary.h"

namespace {

// Measures the key dictionary under bulk insertion, floor lookup, removal and table loading, then
// the JSON reader on growing input. The cases share no state but this record count: each builds
// its own store or text from a running number, so the data is the same on every run. Preparation
// sits before the timed loop or between PauseTiming and ResumeTiming, except in the insertion
// case, where building the store is the work measured.
constexpr uint64_t k_records = 1000000;

void BM_store_insert_keep(benchmark::State& state)
{
    for (auto _ : state) {
        key_dictionary d({0, 1, 2, 2}, true);
        // Names are unique while aliases repeat every 1000 records: records 1 and 1001 both carry
        // a1, so each alias ends up shared by 1000 records.
        for (uint64_t i = 0; i < k_records; ++i)
            d.insert_name_aliases_u64x2("file" + std::to_string(i), {"a" + std::to_string(i % 1000)}, i * 7, i, i);
        benchmark::DoNotOptimize(d.m_records.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * k_records));
}
BENCHMARK(BM_store_insert_keep)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_store_floor_search(benchmark::State& state)
{
    key_dictionary d({2, 2, 2, 2}, false);
    // The fourth key, which find_u64_floor_index3 searches, is a multiple of 11, so most looked-up
    // values fall between two keys and need a real floor step.
    for (uint64_t i = 0; i < k_records; ++i) d.insert_u64x4(i, i * 3, i * 5, i * 11, i);
    std::vector<uint64_t> ids;
    uint64_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.find_u64_floor_index3(v, ids));
        // The stride shares no factor with 11,000,000, so the values visit the whole key range
        // before repeating. The second search looks for 7919, whose floor is 7909 = 719 * 11, the
        // key of record 719.
        v = (v + 7919) % (k_records * 11);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_store_floor_search);

void BM_store_remove_all(benchmark::State& state)
{
    for (auto _ : state) {
        // Removal empties the store, so each pass needs a full one again; the refill is kept out
        // of the measured time.
        state.PauseTiming();
        key_dictionary d({0, 2, 2}, true);
        for (uint64_t i = 0; i < k_records; ++i) d.insert_name_u64x2("n" + std::to_string(i), i, i * 2, i);
        state.ResumeTiming();
        for (uint64_t i = 0; i < k_records; ++i) d.remove_record(i);
        benchmark::DoNotOptimize(d.m_records.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * k_records));
}
BENCHMARK(BM_store_remove_all)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_load_range_records(benchmark::State& state)
{
    // Rows are 28 bytes long and start as zeros; the loop fills bytes 0 to 19 of each.
    std::string table(28 * k_records, '\0');
    for (uint64_t n = 0; n < k_records; ++n) {
        char* r = table.data() + 28 * n;
        const uint64_t packed = n * 13, second = n * 17;
        const uint32_t third = static_cast<uint32_t>(n * 19);
        // memcpy, because rows 28 bytes apart do not keep the 8-byte fields aligned: row 1 starts
        // at byte 28.
        std::memcpy(r, &packed, 8);
        std::memcpy(r + 8, &second, 8);
        std::memcpy(r + 16, &third, 4);
    }
    const int32_t size = static_cast<int32_t>(table.size());
    // The table's total size, 28,000,000 bytes, goes into bytes 20 to 23 of the first row only,
    // which the loop above leaves untouched.
    std::memcpy(table.data() + 20, &size, 4);
    for (auto _ : state) {
        std::istringstream in(table);
        key_dictionary d(false);
        benchmark::DoNotOptimize(load_range_records(d, in));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * k_records));
}
BENCHMARK(BM_load_range_records)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_parse_json_records(benchmark::State& state)
{
    const size_t target = static_cast<size_t>(state.range(0)) << 20;
    std::string text = "[";
    // The size is tested before a record is added, so the text ends slightly past the target:
    // Arg(1) gives just over 1,048,576 bytes.
    for (size_t i = 0; text.size() < target; ++i)
        text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"file" + std::to_string(i) +
                ".txt\",\"size\":" + std::to_string(i * 37) + "}";
    text += "]";
    const std::vector<std::string> keys{"id", "name", "size"};
    for (auto _ : state) {
        std::vector<json_object> objs;
        benchmark::DoNotOptimize(parse_json_records(objs, keys, text));
    }
    // With a rate in bytes, a reader of linear cost shows about the same figure for all three
    // sizes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse_json_records)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
