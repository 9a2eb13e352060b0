// Sequential reads of a VMware snapshot chain through the device reader
// against `cat` of the chain's raw conversion, in one run, both from the page
// cache.
//
// The images are made once by qemu-img and qemu-io in VOK_BENCH_VMDK_DIR (or
// build folder/vmdk_bench): base.vmdk, a fully written 1 GiB monolithic
// sparse disk; child.vmdk, a delta holding every fourth grain; child.raw, the
// chain converted by qemu-img. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"

namespace {

constexpr uint64_t k_disk_bytes = 1ull << 30;
constexpr uint64_t k_grain = 64 << 10;

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

uint64_t file_size(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

void warm(const std::string& p) { run("cat '" + p + "' > /dev/null"); }

const std::string& bench_dir() {
    static const std::string dir = [] {
        const char* env = std::getenv("VOK_BENCH_VMDK_DIR");
        std::string d = env && *env ? env : std::string("vmdk_bench");
        run("mkdir -p '" + d + "'");
        const std::string raw = d + "/child.raw";
        if (file_size(raw) != k_disk_bytes) {
            // A base with every byte written: a pattern file converted to a sparse extent.
            const std::string src = d + "/pattern.raw";
            int fd = ::open(src.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            std::vector<uint8_t> chunk(1 << 20);
            for (uint64_t done = 0; fd >= 0 && done < k_disk_bytes; done += chunk.size()) {
                for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t((done + i) * 131 / 7 + 1);
                (void)!::pwrite(fd, chunk.data(), chunk.size(), off_t(done));
            }
            if (fd >= 0) ::close(fd);
            run("rm -f '" + d + "/base.vmdk' '" + d + "/child.vmdk'");
            run("qemu-img convert -q -f raw -O vmdk '" + src + "' '" + d + "/base.vmdk'");
            run("rm -f '" + src + "'");
            run("cd '" + d + "' && qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk");
            // Every fourth grain of the child, written by one qemu-io session.
            const std::string cmds = d + "/writes.txt";
            FILE* f = std::fopen(cmds.c_str(), "w");
            for (uint64_t g = 0; f && g < k_disk_bytes / k_grain; g += 4)
                std::fprintf(f, "write -q -P 0x%02x %llu 64k\n", unsigned(g % 251 + 1),
                             static_cast<unsigned long long>(g * k_grain));
            if (f) std::fclose(f);
            run("qemu-io -f vmdk '" + d + "/child.vmdk' < '" + cmds + "' > /dev/null");
            run("qemu-img convert -q -f vmdk -O raw '" + d + "/child.vmdk' '" + raw + "'");
        }
        warm(d + "/base.vmdk");
        warm(d + "/child.vmdk");
        warm(raw);
        return d;
    }();
    return dir;
}

void BM_cat_raw_conversion(benchmark::State& state) {
    const std::string cmd = "cat '" + bench_dir() + "/child.raw' > /dev/null";
    for (auto _ : state)
        if (!run(cmd)) state.SkipWithError("cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_disk_bytes));
}

void BM_chain_read(benchmark::State& state) {
    const uint32_t chunk = uint32_t(state.range(0));
    std::vector<uint8_t> buf(chunk);
    RAW_DISK_IO dev(std::vector<std::string>{bench_dir() + "/base.vmdk", bench_dir() + "/child.vmdk"}, false,
                    false);
    if (!dev.opened || dev.disk_size() != k_disk_bytes) state.SkipWithError("chain did not open");
    for (auto _ : state) {
        for (uint64_t off = 0; off < k_disk_bytes; off += chunk) {
            uint32_t n = chunk;
            if (!dev.read(buf.data(), n, off)) state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_disk_bytes));
}

}  // namespace

BENCHMARK(BM_cat_raw_conversion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_chain_read)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
