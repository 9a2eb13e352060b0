// Decoding every record of a 200,000-record $MFT into MFT_metadata, against
// reading the same records (with their fix-up) through the same reader
// context, in the same run. Compare the items_per_second columns: decoding
// should keep at least half the speed of reading.
//
// The $MFT is made once (VOK_BENCH_MFT or build folder/mft_bench.bin) from the
// records of the test volume tests/data/ntfs/records_volume.img.xz,
// repeated with their record numbers and base references moved along, so
// that it holds the same mix of records as a real volume: system files,
// directories, files with several names and streams, extension records.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"

#ifndef VOK_SOURCE_DIR
#define VOK_SOURCE_DIR "."
#endif

namespace {

constexpr uint64_t k_records = 200000;
constexpr uint32_t k_record = 1024;

uint64_t u64_at(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

std::vector<uint8_t> template_records()
{
    const std::string cmd = std::string("xz -dc '") + VOK_SOURCE_DIR + "/tests/data/ntfs/records_volume.img.xz'";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<uint8_t> img;
    if (p) {
        std::vector<uint8_t> chunk(1 << 20);
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), p)) > 0) img.insert(img.end(), chunk.begin(), chunk.begin() + n);
        pclose(p);
    }
    if (img.size() < 4096) return {};
    const uint32_t cluster = uint32_t(img[11] | (img[12] << 8)) * img[13];
    const uint64_t mft = u64_at(img, 0x30) * cluster;
    std::vector<uint8_t> out;
    for (uint64_t at = mft; at + k_record <= img.size() && std::memcmp(img.data() + at, "FILE", 4) == 0; at += k_record)
        out.insert(out.end(), img.begin() + at, img.begin() + at + k_record);
    return out;
}

const std::string& bench_mft()
{
    static const std::string path = [] {
        const char* env = std::getenv("VOK_BENCH_MFT");
        const std::string p = env && *env ? env : std::string("mft_bench.bin");
        FILE* f = std::fopen(p.c_str(), "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            const long size = std::ftell(f);
            std::fclose(f);
            if (uint64_t(size) == k_records * k_record) return p;
        }
        const std::vector<uint8_t> t = template_records();
        const uint64_t count = t.size() / k_record;
        if (!count) return std::string();
        f = std::fopen(p.c_str(), "wb");
        std::vector<uint8_t> r(k_record);
        for (uint64_t n = 0; f && n < k_records; ++n) {
            const uint64_t from = n % count, shift = n - from;
            std::memcpy(r.data(), t.data() + from * k_record, k_record);
            const uint32_t number = uint32_t(n);
            std::memcpy(r.data() + 44, &number, 4);
            uint64_t base = u64_at(r, 0x20);
            if (base) {
                base += shift;
                std::memcpy(r.data() + 0x20, &base, 8);
            }
            std::fwrite(r.data(), 1, r.size(), f);
        }
        if (f) std::fclose(f);
        return p;
    }();
    return path;
}

void open_ctx(mft_entries_ctx& ctx, benchmark::State& state)
{
    const std::string& p = bench_mft();
    ctx.mft_file_path = std::wstring(p.begin(), p.end());
    if (p.empty() || !ctx.open_source()) state.SkipWithError("no benchmark $MFT");
}

void BM_read_records(benchmark::State& state)
{
    mft_entries_ctx ctx;
    open_ctx(ctx, state);
    std::vector<uint8_t> rec;
    uint64_t ok = 0;
    for (auto _ : state) {
        for (uint64_t n = 0; n < ctx.record_count; ++n) {
            bool baad = false;
            ok += read_mft_record(rec, &baad, ctx, n);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * ctx.record_count));
    state.counters["records_read"] = double(ok) / double(state.iterations());
}

void BM_decode_records(benchmark::State& state)
{
    mft_entries_ctx ctx;
    open_ctx(ctx, state);
    MFT_metadata m;
    uint64_t attributes = 0;
    for (auto _ : state) {
        for (uint64_t n = 0; n < ctx.record_count; ++n)
            if (read_mft_entry(m, ctx, n, 0)) attributes += m.attributes.size() + m.file_names.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * ctx.record_count));
    state.counters["attributes"] = double(attributes) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_read_records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_decode_records)->Unit(benchmark::kMillisecond)->UseRealTime();
