// Cluster range lists built by a stream of operations from the input, then
// queried, printed and read through the input itself as the device.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "disk/cluster_range_list.h"
#include "memory_device.h"

namespace {
// Decodes the input into a sequence of range-list edits, then runs the queries, readers and
// hashers on the result without checking their values. take() draws each number from the front of
// the input and advances p; near the end it uses the bytes that remain, with the rest zero, so a
// truncated operation still runs. The whole input is used again as the device contents and as the
// allocation map.
uint64_t take(const uint8_t*& p, const uint8_t* end, size_t n) {
    uint64_t v = 0;
    size_t k = std::min<size_t>(n, size_t(end - p));
    std::memcpy(&v, p, k);
    p += k;
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // nothing to copy from
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    uint32_t cluster = uint32_t(take(p, end, 1)) * 64 + 1;  // 1 .. 16321 bytes
    cluster_range_list l(take(p, end, 2), cluster, 512);
    cluster_range_list other(0, cluster, 512);
    for (int ops = 0; p < end && ops < 64; ++ops) {
        // The top two bits choose the operand widths and the low three the operation. 0x81 reads a
        // as eight bytes and b as one, then calls append_sparse(b); a is consumed although unused.
        uint8_t op = uint8_t(take(p, end, 1));
        // Small numbers mostly, the whole range sometimes.
        uint64_t a = (op & 0x80) ? take(p, end, 8) : take(p, end, 1);
        uint64_t b = (op & 0x40) ? take(p, end, 8) : take(p, end, 1);
        switch (op & 7) {
            case 0: l.append(a, b); break;
            case 1: l.append_sparse(b); break;
            case 2: l.add_cluster(a); break;
            case 3: l.remove({a, b}); break;
            case 4: other.append(a, b); break;
            case 5: l.remove_list(other); break;
            // Two adjacent pairs with a gap at b + 2; the additions wrap to zero at the top of the
            // range.
            case 6: l.append_clusters(std::vector<uint64_t>{a, a + 1, b, b + 1, b + 3}); break;
            // The cast turns values of a from 2^63 up into negative LCNs.
            case 7: l.append_runs({{.lcn = int64_t(a), .length = b}}); break;
        }
    }
    uint64_t off, lcn, start, count;
    volatile uint64_t sink = l.total_clusters() + l.total_bytes() + l.first_lcn() + l.first_offset() +
                             l.first_sector() + l.contains(5) + l.cluster_offset(7);
    l.locate(off, lcn, 3);
    l.get_range(off, start, count, 1);
    std::vector<uint64_t> o, s, c;
    l.to_vectors(o, s, c, 2);
    // Eight-byte lengths can make the total enormous, and expanding that to single cluster numbers
    // would exhaust memory.
    if (l.total_clusters() <= 4096) {
        std::vector<uint64_t> numbers;
        l.to_cluster_numbers(numbers);
    }
    std::ostringstream text;
    l.to_text(text, ", ", true, true);

    // The device is only as long as the input, so ranges can point past its end.
    memory_device dev(data, size);
    std::vector<uint8_t> buf;
    cluster_range_list zeros;
    read_cluster_range_to_buffer(l, buf, dev.get(), 1, 1 << 16);
    read_cluster_range_with_zero_map(l, zeros, buf, dev.get(), 0, 1 << 16);
    read_cluster_range_data_whole(l, nullptr, buf, dev.get(), 0, 1 << 16);
    uint8_t md5[16];
    std::vector<uint8_t> sha1, sha256;
    hash_cluster_range_data(l, md5, sha1, sha256, 7, dev.get(), 1 << 16);

    cluster_range_list free_list, bad;
    std::vector<uint8_t> map(data, end);
    // The input size picks the fourth argument: 7 % 3 is 1, which gives 16.
    build_free_cluster_lists(free_list, bad, map, size % 3 == 0 ? 1 : size % 3 == 1 ? 16 : 32, 0, cluster, 512, 1 << 20);
    (void)sink;
    return 0;
}
