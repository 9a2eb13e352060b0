// Hex views of a 16 MiB buffer and text-run scans over 64 MiB, each beside a
// plain pass over the same bytes in the same run (the ratio is what counts).
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "util/bytes/byte_search.h"
#include "util/hexview/hex_view.h"
#include "util/hexview/qe_hex_view.h"
#include "util/text/text_search.h"

namespace {

// Mixed content: runs of ASCII words, UTF-16LE words and binary noise.
std::vector<uint8_t> evidence_like(size_t size) {
    std::vector<uint8_t> b(size);
    // A fixed seed, so that each run scans the same bytes and the rates can be compared between
    // runs.
    uint32_t x = 12345;
    for (size_t i = 0; i < size;) {
        // A linear congruential step; the unsigned product wraps at 32 bits by definition. Its
        // lowest bits repeat in short cycles, so the choices below use bits from 8 and from 16 up.
        x = x * 1103515245u + 12345u;
        const char* word = (x >> 8) % 3 == 0 ? "Document Data file " : "x";
        size_t len = std::strlen(word);
        switch ((x >> 16) % 3) {
            case 0:
                // The bound is tested for each byte, as a word may be cut off by the end of the
                // buffer.
                for (size_t k = 0; k < len && i < size; ++k) b[i++] = uint8_t(word[k]);
                break;
            case 1:
                // Each character takes two bytes, itself and a zero, so there must be room for
                // both.
                for (size_t k = 0; k < len && i + 1 < size; ++k) b[i++] = uint8_t(word[k]), b[i++] = 0;
                // With a single byte left no pair fits; the jump ends the filling and leaves that
                // byte at the zero it was created with.
                if (i + 1 >= size) i = size;
                break;
            default:
                // Writes 24 bytes of noise, each one the low byte of x shifted one bit further
                // than the last.
                for (int k = 0; k < 24 && i < size; ++k) b[i++] = uint8_t(x >> (k % 24));
        }
    }
    return b;
}

const std::vector<uint8_t>& hex_input() {
    // Built on the first call, which the benchmarks make before their loops, so filling the 16 MiB
    // isn't timed.
    static std::vector<uint8_t> b = evidence_like(0x1000000);
    return b;
}

const std::vector<uint8_t>& scan_input() {
    // 64 MiB is 67,108,864 bytes, which still fits the int32_t length that extract_ascii_strings
    // is given.
    static std::vector<uint8_t> b = evidence_like(64u << 20);
    return b;
}

void BM_hex_view_buffer_16MiB(benchmark::State& state) {
    const auto& b = hex_input();
    for (auto _ : state) {
        // A new stream for each iteration, or the text of all iterations would pile up in memory.
        std::ostringstream os;
        hex_view_buffer(b.data(), uint32_t(b.size()), os, 0, 0);
        // Using the end position keeps the written output from being treated as unused.
        benchmark::DoNotOptimize(os.tellp());
    }
    // Counts the input bytes and not the longer text made of them, so the rate can be set against
    // the raw copy.
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_hex_view_buffer_16MiB)->Unit(benchmark::kMillisecond);

// The stream-formatted writer of the same lines, as a peer.
void BM_write_binary_data_lines_16MiB(benchmark::State& state) {
    const auto& b = hex_input();
    // The view is made and set up once, outside the loop, so only the writing is timed.
    qe::binary_data view(b, false);
    view.set_display_flags(6);
    for (auto _ : state) {
        std::ostringstream os;
        write_binary_data(os, view);
        benchmark::DoNotOptimize(os.tellp());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_write_binary_data_lines_16MiB)->Unit(benchmark::kMillisecond);

// Raw pass: the same bytes copied once into a stream.
void BM_raw_copy_16MiB(benchmark::State& state) {
    const auto& b = hex_input();
    for (auto _ : state) {
        std::ostringstream os;
        // Goes through the same kind of stream as the hex writers, so the ratio to this row shows
        // the cost of the formatting.
        os.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        benchmark::DoNotOptimize(os.tellp());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_raw_copy_16MiB)->Unit(benchmark::kMillisecond);

void BM_find_ascii_text_offsets_64MiB(benchmark::State& state) {
    const auto& b = scan_input();
    // Kept outside the loop, so that its storage can serve again in the next iteration.
    std::vector<uint64_t> offsets;
    for (auto _ : state) {
        find_ascii_text_offsets("data", b.data(), b.size(), offsets, 0, false);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_find_ascii_text_offsets_64MiB)->Unit(benchmark::kMillisecond);

void BM_find_utf16_text_offsets_64MiB(benchmark::State& state) {
    const auto& b = scan_input();
    std::vector<uint64_t> offsets;
    for (auto _ : state) {
        // The text is given in plain characters here too, although the matches are sought in its
        // two-byte form.
        find_utf16_text_offsets("data", b.data(), b.size(), offsets, 0, false);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_find_utf16_text_offsets_64MiB)->Unit(benchmark::kMillisecond);

// Peer: the tree's readable-run extractor over the same bytes.
void BM_extract_ascii_strings_64MiB(benchmark::State& state) {
    const auto& b = scan_input();
    std::vector<std::string> strings;
    std::vector<uint64_t> offsets;
    for (auto _ : state) {
        extract_ascii_strings(b.data(), int32_t(b.size()), 4, strings, offsets, 0, false, false);
        benchmark::DoNotOptimize(strings.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_extract_ascii_strings_64MiB)->Unit(benchmark::kMillisecond);

// Raw pass: one sweep that looks at every byte (counts the printable ones).
void BM_raw_sweep_64MiB(benchmark::State& state) {
    const auto& b = scan_input();
    for (auto _ : state) {
        size_t printable = 0;
        // The comparison adds 1 for a byte from 0x20 to 0x7E and 0 for the others, so there is no
        // branch to write per byte.
        for (uint8_t c : b) printable += (c >= 0x20 && c <= 0x7E);
        // Without a use of the count the compiler could drop the whole sweep.
        benchmark::DoNotOptimize(printable);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * b.size()));
}
BENCHMARK(BM_raw_sweep_64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
