// An extracted store file from arbitrary bytes: every block taken into the
// store metadata, the bitmap tests over the volume range it covers, and the
// block, descriptor and range decoders on the bytes themselves.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "vss/vss_store_metadata.h"

namespace {

// Makes the temporary file on the first call and returns the same path from then on, so that all
// runs of a process rewrite one file.
const std::string& scratch_path() {
    static const std::string path = [] {
        char name[] = "/tmp/vok_fuzz_vss_store_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        // The exit handler cannot capture, so the name needs static storage. It is built before
        // the handler is registered and therefore outlives it.
        static std::string made;
        made = name;
        std::atexit([] { unlink(made.c_str()); });
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20) || size < 1) return 0;
    const std::string& path = scratch_path();
    // Without O_TRUNC a short input would keep the tail of a longer one written before it.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return 0;
    (void)!write(fd, data, size);
    close(fd);

    vss_snap_catalog_entry entry;
    entry.store_index = data[0] % 4;
    entry.previous_bitmap_offset = size > 8 ? (uint64_t(data[1]) << 14) : 0;
    vss_store_metadata m;
    check(m.load_store_file(path, entry));
    // There may be fewer headers than whole blocks but not more: 40000 bytes allow two.
    check(m.headers.size() == size / 16384 || m.headers.size() < size / 16384);
    for (const auto& d : m.descriptors) check(d.block_index >= 1 && d.store_index == entry.store_index);
    // The index must agree with the list: each number is a valid position, and the descriptor
    // there carries the offset it is filed under.
    for (const auto& [offset, list] : m.by_block_offset)
        for (uint32_t n : list) check(n < m.descriptors.size() && m.descriptors[n].block_offset == offset);
    for (uint64_t block = 0; block < 4096; block += 97) {
        // The second term adds 0, 0x7F000000 or 0xFE000000, so the offsets tested range from the
        // first 64 MiB to beyond 4 GiB.
        const uint64_t offset = block * 16384 + (block % 3) * 0x7F000000ULL;
        bool answer = false;
        m.current_bitmaps.is_set_look_only_at_this_snap(answer, uint32_t(entry.store_index), offset, block & 1);
        m.previous_bitmaps.is_set_look_at_prev_bitmap_on_next_snap(answer, uint32_t(entry.store_index) - 1, offset,
                                                                   false);
    }
    vss_store_hdr_ex header;
    parse_vss_store_block_header(header, 0, size >= 128 ? data : nullptr);
    std::vector<vss_store_blk_descriptor_stub_ex> descriptors;
    // Descriptors take 32 bytes each after the first 128, so a block of 16384 bytes holds at most
    // 508.
    if (parse_vss_block_descriptors(descriptors, data, uint32_t(size)))
        check(descriptors.size() <= (size - 128) / 32);
    std::vector<vss_store_blk_range_stub> ranges;
    if (parse_vss_block_ranges(ranges, data, uint32_t(size))) check(ranges.size() <= (size - 128) / 24);
    return 0;
}
