// One directory of 10,000 rows written in each listing form, beside its
// peer: the compact form's own bytes, already rendered, written again.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "lister/listing_forms.h"
#include "time/time_format.h"

namespace {

// Renders one made-up directory through four listing writers and compares them with a plain copy
// of finished lines. fill builds the rows and date format once, before timing starts, and run_form
// picks the writer by number, so the four cases differ in nothing but the form. Output goes to a
// string stream that is emptied before each pass, which keeps disk speed out of the result. The
// copy case gives the cost of the stream itself, and what a writer takes beyond it is formatting.
constexpr int k_rows = 10000;

void fill(ostrel_opts& opts) {
    // The date and time patterns are turned into a descriptor once here, so parsing them is not
    // part of any measured pass.
    parse_date_format(&opts.format_descriptor, opts.date_format, opts.time_format, false);
    opts.last_level = 1;
    uint64_t ft = 132011876967890000ULL;
    for (int i = 0; i < k_rows; ++i) {
        NTFS_DIR_TYPE row;
        row.path = L"\\Users\\someone\\Documents";
        // Rows 0, 10, 20 and so on get type 0x10 with record flags 3, in NTFS an in-use directory;
        // the other nine in ten are in-use files. That makes 1000 directories among the 10,000
        // rows.
        row.type = i % 10 == 0 ? 0x10 : 1;
        row.record_flags = i % 10 == 0 ? 3 : 1;
        row.mft_entry = 1000 + i;
        row.seq_num = 3;
        row.size = 4096u * i;
        row.name = L"a file name of some length " + std::to_wstring(i) + L".docx";
        row.sort_key = row.name;
        // The four times of a row are equal, and each row is one tick later than the one before,
        // so no two rows share a time.
        row.si_create_time = row.si_modify_time = row.si_mft_change_time = row.si_access_time = ft + i;
        opts.entries.insert(row);
    }
}

void run_form(benchmark::State& state, int form) {
    ostrel_opts opts;
    fill(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream out;
    for (auto _ : state) {
        // Emptying the stream also sets its write position back to the start, so tellp below is
        // the length of one listing and memory does not grow with the iterations.
        out.str(std::string());
        switch (form) {
        case 0: write_dir_listing_compact(out, subdirs, opts, L"\\Users\\someone\\Documents", 999, false); break;
        case 1: write_dir_listing_paths(out, subdirs, opts, L"\\Users\\someone\\Documents", 999); break;
        case 2: write_dir_listing_csv(out, subdirs, opts, L"\\Users\\someone\\Documents", 999); break;
        default: write_dir_listing_xml(out, subdirs, opts, L"\\Users\\someone\\Documents", 999); break;
        }
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}

void BM_compact(benchmark::State& state) { run_form(state, 0); }
void BM_paths(benchmark::State& state) { run_form(state, 1); }
void BM_csv(benchmark::State& state) { run_form(state, 2); }
void BM_xml(benchmark::State& state) { run_form(state, 3); }

// The peer: the same compact lines written from memory.
void BM_compact_bytes_written_again(benchmark::State& state) {
    ostrel_opts opts;
    fill(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream once;
    // Rendered once outside the timed loop; the loop below only writes the result.
    write_dir_listing_compact(once, subdirs, opts, L"\\Users\\someone\\Documents", 999, false);
    std::istringstream split(once.str());
    std::vector<std::string> lines;
    // getline drops the line end, so it is put back to keep the bytes the same.
    for (std::string line; std::getline(split, line);) lines.push_back(line + '\n');
    std::ostringstream out;
    for (auto _ : state) {
        out.str(std::string());
        // One insertion per line rather than one large block, so the peer pays for a stream call
        // per row as a writer must.
        for (const auto& line : lines) out << line;
        benchmark::DoNotOptimize(out.tellp());
    }
    state.SetItemsProcessed(state.iterations() * k_rows);
}

}  // namespace

BENCHMARK(BM_compact);
BENCHMARK(BM_paths);
BENCHMARK(BM_csv);
BENCHMARK(BM_xml);
BENCHMARK(BM_compact_bytes_written_again);
