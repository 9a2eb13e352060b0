// Arbitrary bytes as an index block (padded to 4096 when shorter) dumped as
// labelled entries and as table rows under each index name, and every
// structure dump run on the bytes: nothing may be read past them.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/index/ntfs_dumps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    static const char* names[] = {"$I30", "$O", "$SDH", "$SII", "$R", "$Q", "$i30", "$sdh"};
    const uint8_t mode = data[0];
    const char* name = names[mode & 7];
    const uint8_t* bytes = data + 1;
    const uint32_t n = uint32_t(size - 1);

    std::ostringstream out;
    std::vector<uint8_t> block(bytes, bytes + n);
    if (block.size() < 4096) block.resize(4096, 0);
    if (mode & 0x10) std::memcpy(block.data(), "INDX", 4);
    const uint32_t sector = (mode & 0x20) ? 512 : 0;
    auto copy = block;
    dump_indx_block(name, copy.data(), int32_t(copy.size()), sector, out, 0x1000);
    copy = block;
    dump_indx_block_table(name, copy.data(), int32_t(copy.size()), sector, out, (mode & 0x40) != 0);

    // The structure dumps on exactly the input's bytes (an exact-size copy,
    // so that the sanitizer sees any read past them).
    std::vector<uint8_t> exact(bytes, bytes + n);
    const uint8_t* p = exact.empty() ? nullptr : exact.data();
    dump_index_entry(name, out, p, 0, n);
    write_index_entry_line(name, out, p, (mode & 0x40) != 0, n);
    write_dir_entry_line(name, out, p, true, n);
    write_file_name_times(out, p, n);
    dump_standard_info_times(out, p, n);
    dump_indx_block_header(out, p, 0, n);
    dump_index_root(out, p, n);
    dump_file_record_header(out, p, n);
    dump_object_id(out, p, n);
    write_reparse_print_name(out, p, n);
    ntfs_version_text(out, p, n);
    dump_dir_entry_block(name, out, p, n);
    check(out.good());
    return 0;
}
