/*
 * Tests reading and writing of VMware sparse disks, from a single extent up to a chain of deltas
 * over a base. Images come from stored fixtures, from a script that runs qemu, or from
 * build_extent, where a test can then change header fields and table entries byte by byte. A disk
 * is opened alone as VMWARE_DISK, or as a set through RAW_DISK_IO or the vmdk_ chain functions,
 * which link parents by CID and then look for each grain from the top disk down to the base.
 * Results are checked against qemu conversions, vmdkinfo, or expected_image, a separate model of
 * the lookup rule. Byte counts are passed by reference and changed by the calls, so tests set them
 * again before each use.
 */
#include "disk/vmware_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "disk/ntfs_volume_select.h"
#include "disk/partition_info.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_builder.h"
#include "support/test_support.h"
#include "util/text/uni.h"

using namespace vmdk_test;

namespace {

// Returns an empty vector when the read fails, else as many bytes as the device says it delivered.
// The buffer starts as 0xEE, so bytes counted but not written do not pass for zeros.
std::vector<uint8_t> read_device(RAW_DISK_IO& dev, uint64_t offset, uint32_t n) {
    std::vector<uint8_t> out(n, 0xEE);
    uint32_t size = n;
    if (!dev.read(out.data(), size, offset)) return {};
    out.resize(size);
    return out;
}

// Every byte of the device, read in requests of `step` bytes.
std::string whole_device(RAW_DISK_IO& dev, uint32_t step = 1u << 20) {
    std::string all;
    std::vector<uint8_t> buf(step);
    // The last request may run past the end of the disk; the device cuts n, and only n bytes are
    // appended. n is set afresh in each turn because read changes it.
    for (uint64_t off = 0; off < dev.disk_size(); off += step) {
        uint32_t n = step;
        // The message takes the place of the data, so a comparison with the expected image fails.
        if (!dev.read(buf.data(), n, off)) return "read failed at " + std::to_string(off);
        all.append(reinterpret_cast<const char*>(buf.data()), n);
    }
    return all;
}

// The independent tools, found on PATH.
vok_test::process_result run_tool(const std::string& name, std::vector<std::string> args) {
    // env looks the name up on PATH and treats the rest as the tool's own arguments.
    args.insert(args.begin(), name);
    return vok_test::run_process("/usr/bin/env", args);
}

// A hexadecimal identifier as vmdkinfo prints it, as a number.
uint64_t vmdkinfo_field(const std::string& file, const std::string& field) {
    // Gives ~0 when no line has the field or the line has no "0x" value. A content identifier has
    // at most 8 hexadecimal digits, so ~0 can't be taken for one.
    auto r = run_tool("vmdkinfo", {file});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(field + ":");
        if (at == std::string::npos) continue;
        size_t x = line.find("0x", at);
        return x == std::string::npos ? ~0ull : std::stoull(line.substr(x + 2), nullptr, 16);
    }
    return ~0ull;
}

// Declared early because the qemu tests use it before its definition, which stands with the other
// chain helpers further down.
std::string compare_reads(RAW_DISK_IO& dev, const std::vector<uint8_t>& expect, uint32_t step, uint64_t first);

// The result is an empty string when the conversion fails, which no disk of non-zero size equals.
// Each call writes the same converted.raw in dir, so the file holds just the latest conversion.
std::string qemu_raw(const vok_test::temp_dir& dir, const std::string& vmdk) {
    const std::string raw = dir.file("converted.raw");
    auto r = run_tool("qemu-img", {"convert", "-f", "vmdk", "-O", "raw", vmdk, raw});
    if (r.status != 0) return "";
    return vok_test::read_file(raw);
}

// A two-disk chain: the base holds grains 1, 5 and 6, the child 0 and 5.
struct two_disk_chain {
    vok_test::temp_dir dir;
    extent_spec base_spec, child_spec;
    std::string base, child;
    // The child is tied to the base twice: its parent CID is the default CID of extent_spec,
    // 0000000a, and its hint names base.vmdk in the same folder. Both disks have 128 sectors in 8
    // grains of 8 KiB, with two tables of 4 entries. Grain 5 is in both files, so it shows which
    // disk wins; grains 2, 3, 4 and 7 are in neither.
    two_disk_chain() {
        base_spec.grains = {{1, filled(k_grain_bytes, 0xB1)}, {5, filled(k_grain_bytes, 0xB5)}, {6, filled(k_grain_bytes, 0xB6)}};
        child_spec.cid = "0000000c";
        child_spec.parent_cid = "0000000a";
        child_spec.hint = "\"base.vmdk\"";
        child_spec.grains = {{0, filled(k_grain_bytes, 0xC0)}, {5, filled(k_grain_bytes, 0xC5)}};
        base = dir.write("base.vmdk", build_extent(base_spec));
        child = dir.write("child.vmdk", build_extent(child_spec));
    }
};

}  // namespace

// ---------------------------------------------------------------- fixture

TEST(VmwareDisk, FixtureHeaderAndIdentifiersMatchTheOracle) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    VOK_NEED_FIXTURE(oracle, "images/oracle/image.vmdkinfo.txt");
    std::ifstream in(oracle);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The oracle text is checked first, so that the constants below are known to agree with what
    // vmdkinfo printed for this image.
    ASSERT_NE(text.find("Content identifier:\t\t0x53554ac6"), std::string::npos);
    ASSERT_NE(text.find("Parent content identifier:\t0xffffffff"), std::string::npos);
    ASSERT_NE(text.find("(102400 bytes)"), std::string::npos);

    VMWARE_DISK disk;
    ASSERT_TRUE(disk.open(image, false));
    EXPECT_EQ(vmdk_capacity_bytes(disk), 102400u);
    EXPECT_EQ(disk.cid, "53554ac6");
    EXPECT_EQ(disk.parent_cid, "ffffffff");
    // 65536 bytes are 128 sectors, so a table of 512 such grains covers 32 MiB, far more than the
    // 102400 bytes of this disk.
    EXPECT_EQ(disk.grain_bytes, 65536u);
    // 200 sectors need one table of 512 grains: the padding entries are not loaded.
    EXPECT_EQ(disk.grain_directory, std::vector<uint32_t>{0x1b});
    EXPECT_EQ(disk.first_table_offset, 0x1bu * 512);
    EXPECT_FALSE(disk.writable);
}

TEST(VmwareDisk, FixtureReadsLikeQemuConversionAndHoldsExt2) {
    VOK_NEED_FIXTURE(image, "images/image.vmdk");
    RAW_DISK_IO dev(std::vector<std::string>{image}, false, false);
    ASSERT_TRUE(dev.opened);
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_vmware);
    EXPECT_EQ(dev.disk_size(), 102400u);
    EXPECT_EQ(dev.bytes_per_sector(), 512u);
    EXPECT_EQ(dev.path, image);
    ASSERT_NE(dev.vmware_chain(), nullptr);
    EXPECT_TRUE(dev.vmware_chain()->valid());
    // Requests of 4096 bytes are smaller than a grain of 65536, so one grain is put together from
    // several reads.
    const std::string bytes = whole_device(dev, 4096);
    ASSERT_EQ(bytes.size(), 102400u);
    // Its start identifies as ext (fsstat: Ext2), and holds no partition table.
    partition_info record;
    ASSERT_TRUE(identify_volume_format(record, reinterpret_cast<const uint8_t*>(bytes.data()), 4096));
    EXPECT_EQ(record.m_format, "ext");
    EXPECT_TRUE(dev.vmware_chain()->base->partition_offsets.empty());
    // An offset of 0 here means that no partition was found, as the empty list above shows.
    EXPECT_EQ(dev.vmware_chain()->first_partition_offset(), 0u);
    // The skip comes last so that the checks above run even where qemu-img is missing.
    if (!vok_test::have_program("qemu-img")) VOK_SKIP() << "qemu-img absent";
    vok_test::temp_dir dir;
    EXPECT_TRUE(bytes == qemu_raw(dir, image));
}

// ---------------------------------------------------------------- chains made by qemu

class QemuChain : public ::testing::Test {
protected:
    // Lists the programs the image script and the tests need, then has the images made in this
    // test's folder. A failed script is a fatal failure in SetUp, after which GoogleTest does not
    // run the test body.
    void SetUp() override {
        for (const char* p : {"qemu-img", "qemu-io", "sfdisk", "mkntfs", "ntfscp", "faketime", "python3"})
            if (!vok_test::have_program(p)) VOK_SKIP() << p << " absent";
        auto r = vok_test::made_once("scripts/make_vmdk_images.sh", dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string f(const char* name) const { return dir.file(name); }
    vok_test::temp_dir dir;
};

TEST_F(QemuChain, EveryTopReadsLikeItsQemuConversion) {
    // The raw file belongs to the top disk of each set. The last set is listed out of order: the
    // chain is sorted by its CID links, not by the order of the names, and the device's path is
    // still that of the base.
    const struct {
        std::vector<std::string> files;
        const char* raw;
    } cases[] = {
        {{f("base.vmdk")}, "base.raw"},
        {{f("base.vmdk"), f("child.vmdk")}, "child.raw"},
        {{f("grandchild.vmdk"), f("base.vmdk"), f("child.vmdk")}, "grandchild.raw"},
    };
    for (const auto& c : cases) {
        RAW_DISK_IO dev(c.files, false, false);
        ASSERT_TRUE(dev.opened) << c.raw;
        EXPECT_EQ(dev.path, f("base.vmdk"));
        const std::string expect = vok_test::read_file(f(c.raw));
        EXPECT_EQ(dev.disk_size(), expect.size());
        EXPECT_TRUE(whole_device(dev) == expect) << c.raw;
        // Requests that start inside a grain and cross several.
        const std::vector<uint8_t> part = read_device(dev, 2 * 1048576 - 1000, 200000);
        ASSERT_EQ(part.size(), 200000u);
        EXPECT_EQ(0, std::memcmp(part.data(), expect.data() + 2 * 1048576 - 1000, part.size())) << c.raw;
    }
}

TEST_F(QemuChain, IdentifiersMatchVmdkinfo) {
    if (!vok_test::have_program("vmdkinfo")) VOK_SKIP() << "vmdkinfo absent";
    RAW_DISK_IO dev(std::vector<std::string>{f("base.vmdk"), f("child.vmdk"), f("grandchild.vmdk")}, false, false);
    ASSERT_TRUE(dev.opened);
    VMWARE_DISK_CHAIN* chain = dev.vmware_chain();
    ASSERT_EQ(chain->base_to_top.size(), 3u);
    const char* names[] = {"base.vmdk", "child.vmdk", "grandchild.vmdk"};
    for (int i = 0; i < 3; ++i) {
        // base_to_top starts with the base and ends with the top disk, so index i must match the
        // order of names.
        const VMWARE_DISK* d = chain->base_to_top[size_t(i)];
        EXPECT_EQ(d->path, f(names[i]));
        // The identifiers are compared as numbers because vmdkinfo prints them with a 0x prefix
        // and the descriptor does not. The tab and the capital C make the search find the disk's
        // own identifier and not the line of its parent.
        EXPECT_EQ(std::stoull(d->cid, nullptr, 16), vmdkinfo_field(d->path, "\tContent identifier"));
        EXPECT_EQ(std::stoull(d->parent_cid, nullptr, 16), vmdkinfo_field(d->path, "Parent content identifier"));
    }
    EXPECT_EQ(chain->top, chain->base_to_top[2]);
    EXPECT_EQ(chain->base, chain->base_to_top[0]);
}

TEST_F(QemuChain, TheNtfsVolumeIsFoundOnTheBaseDisk) {
    RAW_DISK_IO dev(std::vector<std::string>{f("base.vmdk"), f("child.vmdk")}, false, false);
    ASSERT_TRUE(dev.opened);
    const VMWARE_DISK_CHAIN* chain = dev.vmware_chain();
    // 0x100000 is sector 2048. The value is a position on the virtual disk, not in the VMDK file.
    EXPECT_EQ(chain->base->partition_offsets, std::vector<uint64_t>{0x100000});
    EXPECT_EQ(chain->first_partition_offset(), 0x100000u);
    // A delta without grain 0 of its own reads no table from its header sector.
    for (const VMWARE_DISK* d : chain->base_to_top)
        if (d != chain->base && d->first_grain_offset == 0) {
            EXPECT_TRUE(d->partition_offsets.empty());
        }
    // The partition starts on a grain boundary, as 0x100000 is 16 times 65536, so position 5 in it
    // leaves 65536 - 5 bytes of the grain.
    EXPECT_EQ(chain->base->bytes_left_in_grain_at_partition(0, 5), 65536u - 5);
    uint64_t at = 0, direct = 0;
    // A position relative to partition 0 must reach the same file offset as the disk position
    // 0x100000 + 3.
    ASSERT_TRUE(chain->base->map_partition_offset(0, 3, at));
    ASSERT_TRUE(chain->base->map_offset(0x100003, direct));
    EXPECT_EQ(at, direct);
    // Through the chain at the partition: the NTFS boot sector.
    uint8_t boot[512];
    uint32_t n = 512;
    // Partition 0 is the first found on the base, but the bytes come through the whole chain.
    // Bytes 3 to 10 of an NTFS boot sector hold the name compared below.
    ASSERT_TRUE(vmdk_read_chain_at_partition(*dev.vmware_chain(), 0, boot, 0, n));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(boot) + 3, 8), "NTFS    ");
    n = 512;
    // The base has one partition, so index 1 is out of range and the call fails.
    EXPECT_FALSE(vmdk_read_chain_at_partition(*dev.vmware_chain(), 1, boot, 0, n));

    const std::vector<std::string> files = {f("grandchild.vmdk"), f("child.vmdk"), f("base.vmdk")};
    std::ostringstream quiet;
    // The offset goes in as the caller's choice and may come out changed. A right choice succeeds
    // without any text and sets the NTFS flag.
    uint64_t offset = 0x100000;
    uint8_t ntfs = 0;
    EXPECT_TRUE(select_ntfs_volume_in_vmdk(quiet, files, offset, ntfs, false));
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(ntfs, 1);
    offset = 0;
    std::ostringstream told;
    // An offset of 0 is not the volume: the call fails, but puts the offset it found into the
    // variable and prints the option to use.
    EXPECT_FALSE(select_ntfs_volume_in_vmdk(told, files, offset, ntfs, false));
    EXPECT_EQ(offset, 0x100000u);
    EXPECT_NE(told.str().find("use option [-offset 0x100000]"), std::string::npos);

    std::map<uint64_t, std::string> volumes;
    uint8_t found = 0;
    std::vector<std::wstring> wide;
    uni::to_wide_list(wide, files);
    std::ostringstream listing;
    EXPECT_TRUE(list_ntfs_volumes_in_vmdk(listing, wide, volumes, found));
    EXPECT_EQ(found, 1);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.begin()->first, 0x100000u);
    EXPECT_NE(volumes.begin()->second.find("ntfs"), std::string::npos);

    // The child without its base does not open.
    std::ostringstream invalid;
    EXPECT_FALSE(select_ntfs_volume_in_vmdk(invalid, std::vector<std::string>{f("child.vmdk")}, offset, ntfs, false));
    EXPECT_EQ(invalid.str(), "invalid disk collection of snaps \n");
    std::ostringstream invalid2;
    // volumes still holds the entry of the successful listing, so its being empty afterwards shows
    // that a failed listing clears it.
    EXPECT_FALSE(list_ntfs_volumes_in_vmdk(invalid2, {uni::to_wide(f("child.vmdk"))}, volumes, found));
    EXPECT_EQ(invalid2.str(), "invalid disk collection of snaps \n");
    EXPECT_TRUE(volumes.empty());
    std::ostringstream none;
    // The type is spelled out to choose the overload for wide names. An empty list fails without a
    // message, unlike a set that can't be linked.
    EXPECT_FALSE(select_ntfs_volume_in_vmdk(none, std::vector<std::wstring>{}, offset, ntfs, false));
    EXPECT_FALSE(list_ntfs_volumes_in_vmdk(none, {}, volumes, found));
    EXPECT_EQ(none.str(), "");
}

TEST_F(QemuChain, PartitionOffsetsFromTheFirstBytesOfTheBase) {
    const std::string bytes = vok_test::read_file(f("base.vmdk"));
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // The first 80 bytes are enough, since the overhead field takes bytes 64 to 71. It counts
    // sectors, hence the factor 512.
    const uint64_t overhead = get_le(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 80), at_overhead, 8) * 512;
    uint64_t first = 0;
    std::vector<uint64_t> offsets;
    // The buffer has to reach through the first sector of the first grain, where the partition
    // table is. In this image that grain starts right at the overhead, so overhead + 512 bytes are
    // just enough and one byte less fails below.
    ASSERT_TRUE(vmdk_partition_offsets_from_buffer(p, overhead + 512, first, offsets, false));
    EXPECT_EQ(first, overhead);
    EXPECT_EQ(offsets, std::vector<uint64_t>{0x100000});
    EXPECT_FALSE(vmdk_partition_offsets_from_buffer(p, overhead + 511, first, offsets, false));

    VMWARE_DISK d;
    ASSERT_TRUE(d.open(f("base.vmdk"), false));
    std::istringstream in(bytes);
    offsets.clear();
    ASSERT_TRUE(vmdk_partition_offsets_from_stream(in, first, offsets, false));
    EXPECT_EQ(first, d.first_grain_offset);
    // The two readers answer in different terms: the buffer version gives positions on the virtual
    // disk, the stream version adds the file offset of the first grain to each.
    EXPECT_EQ(offsets, std::vector<uint64_t>{0x100000 + d.first_grain_offset});
}

TEST_F(QemuChain, ChildAloneStaysClosedAndTheCheckCompletesTheList) {
    // The device does not look for missing parents: a delta without its base stays closed and has
    // size 0.
    RAW_DISK_IO alone(std::vector<std::string>{f("grandchild.vmdk")}, false, false);
    EXPECT_FALSE(alone.opened);
    EXPECT_EQ(alone.disk_size(), 0u);

    std::ostringstream msg;
    std::vector<std::wstring> out;
    // False means that the given list was not complete, even though the parents were found. They
    // are added to out behind the given name, each found through the hint of the disk before it,
    // and each step adds a message.
    EXPECT_FALSE(vmdk_check_chain({uni::to_wide(f("grandchild.vmdk"))}, msg, out));
    EXPECT_EQ(msg.str(), "=> vmdk file: " + f("grandchild.vmdk") + "\n depends on parent vmdk \"child.vmdk\"\n" +
                             "=> vmdk file: " + f("child.vmdk") + "\n depends on parent vmdk \"base.vmdk\"\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], uni::to_wide(f("child.vmdk")));
    EXPECT_EQ(out[2], uni::to_wide(f("base.vmdk")));

    // The completed list is passed on as it stands, top disk first.
    RAW_DISK_IO dev(out, false, false);
    ASSERT_TRUE(dev.opened);
    EXPECT_TRUE(whole_device(dev) == vok_test::read_file(f("grandchild.raw")));

    // The completed list opens in one pass, without messages.
    std::ostringstream again;
    std::vector<std::wstring> out2;
    EXPECT_TRUE(vmdk_check_chain(out, again, out2));
    EXPECT_EQ(again.str(), "");
    EXPECT_EQ(out2, out);
}

TEST_F(QemuChain, WritesGoToTheNewestDiskHoldingTheGrain) {
    RAW_DISK_IO dev(std::vector<std::string>{f("base.vmdk"), f("child.vmdk")}, true, false);
    ASSERT_TRUE(dev.opened);
    const std::vector<uint8_t> data(60000, 0x42);
    // 60000 bytes from 1000 bytes into the grain end at 61000, still inside its 65536 bytes.
    uint32_t n = uint32_t(data.size());
    // The grain at 2 MiB is the child's: the base file stays as it was.
    const std::string base_before = vok_test::read_file(f("base.vmdk"));
    ASSERT_TRUE(dev.write(data.data(), n, 2 * 1048576 + 1000));
    EXPECT_EQ(n, 60000u);
    EXPECT_TRUE(vok_test::read_file(f("base.vmdk")) == base_before);
    EXPECT_EQ(read_device(dev, 2 * 1048576 + 1000, 60000), data);
    // qemu sees the same disk.
    std::string expect = vok_test::read_file(f("child.raw"));
    // The expected image is the child's raw copy with the same bytes put in by hand. The device is
    // still open when qemu reads the VMDK, so the write must already be in the file.
    std::memcpy(&expect[2 * 1048576 + 1000], data.data(), data.size());
    EXPECT_TRUE(qemu_raw(dir, f("child.vmdk")) == expect);
    // The next grain is held by no disk: the write stops before it.
    n = 70000;
    const std::vector<uint8_t> more(70000, 0x24);
    // A grain that no disk holds is not an error. The call returns true with n cut to 65536, so a
    // caller has to look at n to see that not everything was written.
    EXPECT_TRUE(dev.write(more.data(), n, 2 * 1048576));
    EXPECT_EQ(n, 65536u);
}

TEST_F(QemuChain, ZeroedGrainsAndMixedGrainSizesReadLikeQemu) {
    const struct {
        std::vector<std::string> files;
        const char* raw;
    } cases[] = {
        {{f("zbase.vmdk")}, "zbase.raw"},
        {{f("zchild.vmdk"), f("zbase.vmdk")}, "zchild.raw"},
        {{f("gbase.vmdk")}, "gbase.raw"},
        {{f("gbase.vmdk"), f("gchild.vmdk")}, "gchild.raw"},
    };
    // Each set is read once in aligned requests of 1 MiB, then in requests of 1000003 bytes from
    // four starting points, so the request borders fall at changing places in the grains. 524287
    // is the last byte of the first 512 KiB.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        RAW_DISK_IO dev(c.files, false, false);
        ASSERT_TRUE(dev.opened);
        const std::string raw = vok_test::read_file(f(c.raw));
        const std::vector<uint8_t> expect(raw.begin(), raw.end());
        ASSERT_EQ(dev.disk_size(), expect.size());
        EXPECT_EQ(compare_reads(dev, expect, 1u << 20, 0), "");
        for (uint64_t first : {0u, 1u, 4097u, 524287u})
            EXPECT_EQ(compare_reads(dev, expect, 1000003, first), "") << first;
    }
    // The child's zeroed grains are entries of 1 under the flag; the chain
    // of mixed grains grows the disk past its base.
    VMWARE_DISK z;
    ASSERT_TRUE(z.open(f("zchild.vmdk"), false));
    EXPECT_TRUE(z.header.flags & k_vmdk_flag_zeroed_grain);
    uint64_t at = 0;
    // grain_at tells a grain stored as zeros from one the disk does not have. The first answers
    // for the chain, the second leaves the answer to the parent.
    EXPECT_EQ(z.grain_at(7 * 1048576, at), vmdk_grain::zeros);
    VMWARE_DISK gb, gc;
    ASSERT_TRUE(gb.open(f("gbase.vmdk"), false));
    ASSERT_TRUE(gc.open(f("gchild.vmdk"), false));
    // 1024 sectors are 512 KiB and 16 sectors are 8 KiB, so one grain of the base covers 64 of the
    // child's.
    EXPECT_EQ(gb.header.grain_size, 1024u);
    EXPECT_EQ(gc.header.grain_size, 16u);
    EXPECT_LT(vmdk_capacity_bytes(gb), vmdk_capacity_bytes(gc));
}

TEST_F(QemuChain, AStreamOptimizedDiskIsRefusedWithItsReason) {
    const std::string p = f("stream.vmdk");
    // The reason goes to standard error from the constructor, so the capture has to begin before
    // the device is made.
    testing::internal::CaptureStderr();
    RAW_DISK_IO dev(std::vector<std::string>{p}, false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              p + ": its grains are compressed (a streamOptimized disk), and compressed grains are not read\n");
    EXPECT_FALSE(dev.opened);
    EXPECT_EQ(dev.disk_size(), 0u);
}

// ---------------------------------------------------------------- reads

TEST(VmwareChain, EachGrainComesFromTheNewestDiskThatHoldsIt) {
    two_disk_chain c;
    // The child is named first to show that the order of the list does not decide which disk is on
    // top.
    RAW_DISK_IO dev(std::vector<std::string>{c.child, c.base}, false, false);
    ASSERT_TRUE(dev.opened);
    EXPECT_EQ(dev.disk_size(), 128u * 512);
    const std::vector<uint8_t> all = read_device(dev, 0, 128 * 512);
    ASSERT_EQ(all.size(), 128u * 512);
    // Expected first byte of each grain: 0 and 5 from the child, 1 and 6 from the base, and zeros
    // for the four grains that neither disk holds.
    const uint8_t expect[8] = {0xC0, 0xB1, 0, 0, 0, 0xC5, 0xB6, 0};
    // The step of 511 tests 17 bytes in each grain, each at another place within its sector.
    for (int g = 0; g < 8; ++g)
        for (size_t i = 0; i < k_grain_bytes; i += 511) ASSERT_EQ(all[size_t(g * k_grain_bytes + i)], expect[g]) << g << " " << i;
    // Grain 5 from the child's file and grain 6 from the base's in one request.
    const std::vector<uint8_t> span = read_device(dev, 6 * k_grain_bytes - 96, 200);
    ASSERT_EQ(span.size(), 200u);
    EXPECT_EQ(span[95], 0xC5);
    EXPECT_EQ(span[96], 0xB6);
    VMWARE_DISK_CHAIN* chain = dev.vmware_chain();
    EXPECT_EQ(vmdk_find_disk_with_grain(*chain, 5 * k_grain_bytes)->cid, "0000000c");
    EXPECT_EQ(vmdk_find_disk_with_grain(*chain, 6 * k_grain_bytes)->cid, "0000000a");
    // Grain 2 is in neither file, and the answer is a null pointer, which callers must expect.
    EXPECT_EQ(vmdk_find_disk_with_grain(*chain, 2 * k_grain_bytes), nullptr);
}

TEST(VmwareChain, ReadsAreCutAtTheCapacity) {
    two_disk_chain c;
    RAW_DISK_IO dev(std::vector<std::string>{c.base, c.child}, false, false);
    ASSERT_TRUE(dev.opened);
    std::vector<uint8_t> buf(1000, 0xEE);
    uint32_t n = 1000;
    // The disk has 100 bytes left at this position. The read succeeds with n cut from 1000 to 100,
    // and the 0xEE bytes behind them are overwritten with zeros.
    ASSERT_TRUE(dev.read(buf.data(), n, 128 * 512 - 100));
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(buf[99], 0);
    EXPECT_EQ(buf[100], 0);  // the rest of the caller's buffer is cleared
    n = 10;
    // A read that begins exactly at the capacity has nothing to deliver and fails, instead of
    // succeeding with a count of 0.
    EXPECT_FALSE(dev.read(buf.data(), n, 128 * 512));
    // The chain itself always delivers the whole request.
    n = 1000;
    EXPECT_TRUE(vmdk_read_chain(*dev.vmware_chain(), buf.data(), 128 * 512 - 100, n));
    EXPECT_EQ(n, 1000u);
}

TEST(VmwareChain, GrainPastTheEndOfItsFileReadsAsStoredBytesThenZeros) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.grains = {{0, filled(k_grain_bytes, 0x5A)}};
    std::vector<uint8_t> bytes = build_extent(s);
    // Grain 0 is the only grain and therefore the last thing in the file, so shortening the file
    // cuts just its data.
    bytes.resize(bytes.size() - k_grain_bytes + 1000);  // the grain is cut after 1000 bytes
    RAW_DISK_IO dev(std::vector<std::string>{dir.write("cut.vmdk", bytes)}, false, false);
    ASSERT_TRUE(dev.opened);
    const std::vector<uint8_t> got = read_device(dev, 0, k_grain_bytes);
    ASSERT_EQ(got.size(), k_grain_bytes);
    EXPECT_EQ(got[999], 0x5A);
    EXPECT_EQ(got[1000], 0);
    EXPECT_EQ(got[k_grain_bytes - 1], 0);
    // The extent alone reports what its file holds.
    VMWARE_DISK* d = dev.vmware_chain()->base;
    std::vector<uint8_t> buf(k_grain_bytes);
    uint32_t n = k_grain_bytes;
    // read_extent succeeds with n cut to the 1000 bytes stored. Filling up with zeros is done
    // above it, for reads that go through the chain.
    ASSERT_TRUE(d->read_extent(d->fd, buf.data(), 0, n));
    EXPECT_EQ(n, 1000u);
}

TEST(VmwareChain, AnExtentReadErrorFailsTheRead) {
    two_disk_chain c;
    RAW_DISK_IO dev(std::vector<std::string>{c.base, c.child}, false, false);
    ASSERT_TRUE(dev.opened);
    VMWARE_DISK* child = dev.vmware_chain()->top;
    // The child's descriptor now names a folder: its reads report an error.
    int folder = ::open(c.dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // dup2 puts the folder under the number the disk already uses, so the disk object is unchanged
    // while its next read fails. A read from a folder is refused by the system.
    ASSERT_EQ(::dup2(folder, child->fd), child->fd);
    ::close(folder);
    std::vector<uint8_t> buf(k_grain_bytes);
    uint32_t n = k_grain_bytes;
    EXPECT_FALSE(dev.read(buf.data(), n, 0));           // grain 0 is the child's
    n = k_grain_bytes;
    // The child still has to answer that it does not hold grain 1. It can do so because its tables
    // were loaded when it was opened and its file is not needed.
    EXPECT_TRUE(dev.read(buf.data(), n, k_grain_bytes));         // grain 1 is the base's
    EXPECT_EQ(buf[0], 0xB1);
    n = k_grain_bytes;
    EXPECT_FALSE(child->read_extent(child->fd, buf.data(), 0, n));
    // The flag keeps a real read error apart from a read that was merely cut short at the end of
    // the file.
    EXPECT_TRUE(child->last_read_error);
}

TEST(VmwareChain, ADirectoryEntryOfZeroIsAnEmptyTable) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.capacity = 256;  // four tables of four 8 KiB grains
    s.grains = {{0, filled(k_grain_bytes, 0x10)}};
    std::vector<uint8_t> bytes = build_extent(s);
    // Table 1 covers grains 4 to 7, and its directory entry lies 4 bytes into sector 3. A zero
    // there taken as a sector number would point at the header.
    put_le(bytes, size_t(k_dir_sector * 512 + 4), 0, 4);  // table 1 never allocated
    RAW_DISK_IO dev(std::vector<std::string>{dir.write("gap.vmdk", bytes)}, false, false);
    ASSERT_TRUE(dev.opened);
    const VMWARE_DISK* d = dev.vmware_chain()->base;
    ASSERT_EQ(d->grain_tables.size(), 4u);
    EXPECT_TRUE(d->grain_tables[1].entries.empty());
    // Table 1's grains are zeros, not the header read as a table.
    const std::vector<uint8_t> got = read_device(dev, 4 * k_grain_bytes, 4 * k_grain_bytes);
    ASSERT_EQ(got.size(), 4u * k_grain_bytes);
    EXPECT_EQ(got, std::vector<uint8_t>(4 * k_grain_bytes, 0));
    uint64_t f = 0;
    EXPECT_FALSE(d->map_offset(4 * k_grain_bytes, f));
    EXPECT_TRUE(d->map_offset(100, f));
    // Grain 0 is the first grain written and so starts at the overhead. Here that is sector 16,
    // and position 100 maps to 16 * 512 + 100 = 8292.
    EXPECT_EQ(f, d->header.overhead * 512 + 100);
}

TEST(VmwareChain, ParentsFoundThroughHintsOpenReadOnly) {
    two_disk_chain c;
    // The chain is opened for writing, but that right covers only the files named by the caller.
    // The base is reached through the child's hint and must not be changed by accident.
    VMWARE_DISK_CHAIN chain(true);
    std::ostringstream msg;
    std::vector<std::wstring> out;
    // False again means an incomplete list, not an unusable chain: both disks are loaded and out
    // names both.
    ASSERT_FALSE(vmdk_open_chain(chain, {uni::to_wide(c.child)}, msg, out));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(chain.disks.size(), 2u);
    EXPECT_TRUE(chain.disks.at("0000000c")->writable);
    EXPECT_FALSE(chain.disks.at("0000000a")->writable);
    // This asks the system for the mode of the open descriptor, so the check does not rest on the
    // writable field alone.
    EXPECT_EQ(::fcntl(chain.disks.at("0000000a")->fd, F_GETFL) & O_ACCMODE, O_RDONLY);
}

TEST(VmwareChain, WritesNeverAllocateAndAFailedDiskWriteIsReported) {
    two_disk_chain c;
    VMWARE_DISK_CHAIN chain(true);
    ASSERT_TRUE(vmdk_add_file(chain, c.child));
    // The base is opened by hand to get a read-only disk into a writable chain. It goes into the
    // map under its own CID, and the test keeps no duty to delete it.
    VMWARE_DISK* base = new VMWARE_DISK();
    ASSERT_TRUE(base->open(c.base, false));
    chain.disks.emplace(base->cid, base);
    // Linking comes after both disks are in the map, since a parent is looked up by CID among the
    // loaded disks.
    ASSERT_TRUE(vmdk_link_parents(chain));
    const std::vector<uint8_t> data(2 * k_grain_bytes, 0x99);
    // Grain 5 (the child's) is written; grain 6 is only the read-only base's.
    uint32_t n = uint32_t(data.size());
    // The call returns false although grain 5 was written: n says how much was done before the
    // read-only disk stopped it.
    EXPECT_FALSE(vmdk_write_chain(chain, data.data(), 5 * k_grain_bytes, n));
    EXPECT_EQ(n, k_grain_bytes);
    std::vector<uint8_t> back(2 * k_grain_bytes);
    n = uint32_t(back.size());
    ASSERT_TRUE(vmdk_read_chain(chain, back.data(), 5 * k_grain_bytes, n));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + k_grain_bytes), std::vector<uint8_t>(k_grain_bytes, 0x99));
    EXPECT_EQ(back[k_grain_bytes], 0xB6);
    // No disk holds grain 2: the write stops there, having passed over 0 and 1.
    VMWARE_DISK_CHAIN rw(true);
    ASSERT_TRUE(vmdk_open_files(rw, std::vector<std::string>{c.base, c.child}));
    ASSERT_TRUE(vmdk_link_parents(rw));
    std::vector<uint8_t> three(3 * k_grain_bytes, 0x77);
    n = uint32_t(three.size());
    // Grain 0 goes into the child's file and grain 1 into the base's, both writable here. The stop
    // at grain 2 counts as success with a short n, unlike the stop at a read-only disk above.
    EXPECT_TRUE(vmdk_write_chain(rw, three.data(), 0, n));
    EXPECT_EQ(n, 2u * k_grain_bytes);
    // A disk write the system refuses: false, with the bytes really written.
    int folder = ::open(c.dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::dup2(folder, rw.base->fd), rw.base->fd);
    ::close(folder);
    n = uint32_t(three.size());
    // Grain 0 is still written to the child. Grain 1 belongs to the base, whose descriptor is now
    // a folder opened for reading, so the count stays at one grain.
    EXPECT_FALSE(vmdk_write_chain(rw, three.data(), 0, n));
    EXPECT_EQ(n, k_grain_bytes);
}

// ---------------------------------------------------------------- zeroed grains, grain sizes, capacities

namespace {

// Sets the grain-table entry of grain g in an extent built from s.
void set_entry(std::vector<uint8_t>& bytes, const extent_spec& s, uint64_t g, uint32_t value) {
    // The quotient picks the table and the remainder the 4-byte entry in it. With the default
    // spec, grain 1 is entry 1 of the table at sector 4, at byte 2052.
    put_le(bytes, size_t(table_sector(s, g / s.entries) * 512 + 4 * (g % s.entries)), value, 4);
}

// What a chain of specs (base first) reads as, from the rule each disk
// follows: a position past a disk's capacity is zeros, a grain it holds is
// its bytes, else its parent decides.
std::vector<uint8_t> expected_image(const std::vector<extent_spec>& chain) {
    // The top disk alone sets the size of the image. The result is worked out byte by byte from
    // the specs, without the grain tables, so it does not share a mistake with the code under
    // test.
    const extent_spec& top = chain.back();
    std::vector<uint8_t> out(size_t(top.capacity * 512), 0);
    for (size_t at = 0; at < out.size(); ++at) {
        // Goes from the top disk down to the base. The test i-- > 0 lets the unsigned index end
        // after 0 without wrapping into the loop.
        for (size_t i = chain.size(); i-- > 0;) {
            const extent_spec& d = chain[i];
            // This ends the search instead of moving on to the parent: a position past one disk's
            // end stays zero even when a disk below holds data there.
            if (at >= d.capacity * 512) break;
            const auto g = d.grains.find(at / (d.grain * 512));
            if (g == d.grains.end()) continue;
            const size_t in = at % (d.grain * 512);
            // Contents shorter than the grain are followed by zeros, in the way build_extent pads
            // them. Those zeros belong to the grain and hide the parent's bytes.
            out[at] = in < g->second.size() ? g->second[in] : 0;
            break;
        }
    }
    return out;
}

// Writes the specs as base.vmdk, d1.vmdk, ... linked by CID; the file names.
std::vector<std::string> write_chain(const vok_test::temp_dir& dir, std::vector<extent_spec>& chain) {
    std::vector<std::string> files;
    for (size_t i = 0; i < chain.size(); ++i) {
        // The specs are changed in place, so a caller can build an extent again later with the
        // same links. The CID has its 8 digits for chains of up to nine disks. No hints are
        // written, so a test has to open the complete list.
        chain[i].cid = "0000000" + std::to_string(i + 1);
        chain[i].parent_cid = i ? chain[i - 1].cid : "ffffffff";
        // The files are d0.vmdk for the base, then d1.vmdk and so on towards the top.
        files.push_back(dir.write("d" + std::to_string(i) + ".vmdk", build_extent(chain[i])));
    }
    return files;
}

// The whole device read in requests of `step` bytes from `first` on, and
// compared with expect; "" when equal.
std::string compare_reads(RAW_DISK_IO& dev, const std::vector<uint8_t>& expect, uint32_t step, uint64_t first) {
    std::vector<uint8_t> buf(step);
    for (uint64_t off = first; off < expect.size(); off += step) {
        uint32_t n = step;
        if (!dev.read(buf.data(), n, off)) return "read failed at " + std::to_string(off);
        // The last request still asks for the full step, and the device must cut it to exactly
        // what is left. A longer or a shorter count is reported as an error.
        const uint64_t want = std::min<uint64_t>(step, expect.size() - off);
        if (n != want) return "short read at " + std::to_string(off);
        if (std::memcmp(buf.data(), expect.data() + off, size_t(n)) != 0) return "differs at " + std::to_string(off);
    }
    return "";
}

// 13 is odd, so the values repeat only after 256 bytes. Data taken from a slightly wrong offset
// therefore differs, which a grain filled with one value would not show.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
    return v;
}

}  // namespace

TEST(VmwareChain, AZeroedGrainEntryHidesTheParentsOnlyWithItsFlag) {
    vok_test::temp_dir dir;
    extent_spec base;
    for (uint64_t g = 0; g < 4; ++g) base.grains[g] = filled(k_grain_bytes, uint8_t(0xB0 + g));
    extent_spec child;
    // The child holds grain 2 itself, gets a special entry for grain 1 in the loop, and leaves
    // grains 0 and 3 to the base.
    child.grains = {{2, filled(k_grain_bytes, 0xC2)}};
    const struct {
        const char* what;
        uint32_t flags;
        bool zeros;  // else the entry is sector 1 of the child's file
    } cases[] = {
        {"flag set", 3 | k_vmdk_flag_zeroed_grain, true},
        {"flag clear", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<extent_spec> chain = {base, child};
        chain[1].flags = c.flags;
        std::vector<std::string> files = write_chain(dir, chain);
        // Built again from chain[1], which by now has the CIDs from write_chain, so the changed
        // file still links to the base.
        std::vector<uint8_t> bytes = build_extent(chain[1]);
        // The entry value is 1. With the flag it means a grain of zeros; without the flag it is an
        // ordinary sector number, here the sector of the descriptor.
        set_entry(bytes, chain[1], 1, k_vmdk_zeroed_grain_entry);
        files[1] = dir.write("d1.vmdk", bytes);
        RAW_DISK_IO dev(files, false, false);
        ASSERT_TRUE(dev.opened);
        const std::vector<uint8_t> got = read_device(dev, 0, 4 * k_grain_bytes);
        ASSERT_EQ(got.size(), 4u * k_grain_bytes);
        const std::vector<uint8_t> grain1(got.begin() + k_grain_bytes, got.begin() + 2 * k_grain_bytes);
        // The 8 KiB from sector 1 on, which begin with the descriptor text. They are what grain 1
        // reads as when the entry is taken as a sector number.
        const std::vector<uint8_t> sector1(bytes.begin() + 512, bytes.begin() + 512 + k_grain_bytes);
        EXPECT_EQ(grain1, c.zeros ? std::vector<uint8_t>(k_grain_bytes, 0) : sector1);
        EXPECT_EQ(got[0], 0xB0);
        EXPECT_EQ(got[2 * k_grain_bytes], 0xC2);
        EXPECT_EQ(got[3 * k_grain_bytes], 0xB3);
        // The child decides grain 1 either way: it hides the base's.
        EXPECT_EQ(vmdk_find_disk_with_grain(*dev.vmware_chain(), k_grain_bytes), dev.vmware_chain()->top);
        uint64_t f = 0;
        // map_offset fails for a grain of zeros because there is no place in the file to name. A
        // failure of map_offset is therefore no proof that the disk leaves the grain to its
        // parent.
        EXPECT_EQ(dev.vmware_chain()->top->map_offset(k_grain_bytes, f), !c.zeros);
    }
    // A write never goes into a zeroed grain: it has no storage of its own,
    // and sector 1 is the descriptor.
    std::vector<extent_spec> chain = {base, child};
    chain[1].flags = 3 | k_vmdk_flag_zeroed_grain;
    std::vector<std::string> files = write_chain(dir, chain);
    std::vector<uint8_t> bytes = build_extent(chain[1]);
    set_entry(bytes, chain[1], 1, k_vmdk_zeroed_grain_entry);
    files[1] = dir.write("d1.vmdk", bytes);
    RAW_DISK_IO dev(files, true, false);
    ASSERT_TRUE(dev.opened);
    const std::vector<uint8_t> data(k_grain_bytes, 0x99);
    uint32_t n = k_grain_bytes;
    // The write returns true with n at 0, as for a grain that no disk holds. It does not go on to
    // the base either, where the data would stay hidden by the child's zeros.
    EXPECT_TRUE(dev.write(data.data(), n, k_grain_bytes));
    EXPECT_EQ(n, 0u);
    // The file is compared whole, so a write into the descriptor at sector 1 would show.
    EXPECT_TRUE(vok_test::read_file(files[1]) == std::string(bytes.begin(), bytes.end()));
}

TEST(VmwareChain, EachDiskMapsAPositionByItsOwnGrainSize) {
    vok_test::temp_dir dir;
    // 32 KiB grains under 8 KiB grains, and the other way round; the small
    // grains sit inside one large grain, where a step of the large grain
    // would pass over them.
    extent_spec large;
    large.grain = 64;
    large.capacity = 1024;
    // Grain 5 is left out, and so are grains 8 to 15. In those places the other disk shows
    // through, or zeros.
    for (uint64_t g = 0; g < 8; ++g)
        if (g != 5) large.grains[g] = pattern(32768, uint8_t(0x40 + g));
    extent_spec small;
    small.grain = 16;
    small.capacity = 1024;
    // Four small grains fit in a large one. Grain 3 lies in large grain 0 and grains 9 and 10 in
    // large grain 2, while 41 and 63 lie in large grains 10 and 15, which the large disk does not
    // hold. Grain 10 has just 1000 bytes of its own, and its zero padding must hide the larger
    // disk's data as well.
    small.grains = {{3, pattern(k_grain_bytes, 0x03)}, {9, pattern(k_grain_bytes, 0x09)}, {10, pattern(1000, 0x0A)},
                    {41, pattern(k_grain_bytes, 0x29)}, {63, pattern(k_grain_bytes, 0x3F)}};
    const struct {
        const char* what;
        std::vector<extent_spec> chain;
    } cases[] = {
        {"small over large", {large, small}},
        {"large over small", {small, large}},
        {"small over large over small", {small, large, small}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<extent_spec> chain = c.chain;
        // The base and the top use the same spec, so the top gets other grains to tell them apart.
        // Its grain 62 is next to the base's grain 63, and both lie in one large grain the middle
        // disk does not have.
        if (chain.size() == 3) chain[2].grains = {{1, pattern(k_grain_bytes, 0x77)}, {62, pattern(k_grain_bytes, 0x78)}};
        const std::vector<std::string> files = write_chain(dir, chain);
        RAW_DISK_IO dev(files, false, false);
        ASSERT_TRUE(dev.opened);
        const std::vector<uint8_t> expect = expected_image(chain);
        ASSERT_EQ(dev.disk_size(), expect.size());
        // 1000003 is more than the 524288 bytes of the disk, so that step reads the whole disk in
        // one request.
        for (uint32_t step : {uint32_t(k_grain_bytes), 65536u, 1000003u}) EXPECT_EQ(compare_reads(dev, expect, step, 0), "") << step;
        for (uint64_t first : {1u, 4095u, 32769u}) EXPECT_EQ(compare_reads(dev, expect, 10007, first), "") << first;
    }
}

TEST(VmwareChain, TheTopDiskSetsTheSizeAndEachDiskEndsAtItsCapacity) {
    vok_test::temp_dir dir;
    extent_spec base;  // 256 sectors: grains 0 to 15
    base.capacity = 256;
    base.grains = {{2, filled(k_grain_bytes, 0xB2)}, {12, filled(k_grain_bytes, 0xBC)}};
    extent_spec middle;
    // The middle disk ends after grain 7, at byte 65536, below the base's 16 grains and the top's
    // 20.
    middle.capacity = 128;
    middle.grains = {{3, filled(k_grain_bytes, 0xA3)}};
    extent_spec top;
    top.capacity = 320;
    // Grain 18 lies past the end of both other disks, so only the top can answer for it.
    top.grains = {{18, filled(k_grain_bytes, 0xD8)}};
    const struct {
        const char* what;
        std::vector<extent_spec> chain;
    } cases[] = {
        {"a child larger than its base", {middle, top}},
        {"a child smaller than its base", {base, middle}},
        {"a smaller disk between two larger ones", {base, middle, top}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<extent_spec> chain = c.chain;
        const std::vector<std::string> files = write_chain(dir, chain);
        RAW_DISK_IO dev(files, false, false);
        ASSERT_TRUE(dev.opened);
        EXPECT_EQ(dev.disk_size(), chain.back().capacity * 512);
        EXPECT_EQ(compare_reads(dev, expected_image(chain), 3000, 0), "");
    }
    // The base's grain 12 lies past the middle disk's end: it never shows.
    std::vector<extent_spec> three = {base, middle, top};
    RAW_DISK_IO dev(write_chain(dir, three), false, false);
    ASSERT_TRUE(dev.opened);
    // Grain 12 starts at byte 98304. The top does not hold it, and the middle disk ends before it,
    // so the search stops there with zeros.
    EXPECT_EQ(read_device(dev, 12 * k_grain_bytes, k_grain_bytes), std::vector<uint8_t>(k_grain_bytes, 0));
    EXPECT_EQ(read_device(dev, 18 * k_grain_bytes, 1)[0], 0xD8);
    EXPECT_EQ(vmdk_find_disk_with_grain(*dev.vmware_chain(), 12 * k_grain_bytes), nullptr);
}

TEST(VmwareDisk, CompressedDisksAreRefusedWithTheirReason) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.grains = {{0, filled(k_grain_bytes, 0x10)}};
    const std::string reason = "its grains are compressed (a streamOptimized disk), and compressed grains are not read";
    // Each sign of compression is enough by itself for a refusal: either flag, or the algorithm
    // number with neither flag set.
    const struct {
        const char* what;
        uint32_t flags;
        uint16_t compression;
    } cases[] = {
        {"compressed-grains flag", 3 | k_vmdk_flag_compressed, 0},
        {"markers flag", 3 | k_vmdk_flag_markers, 0},
        {"compression algorithm", 3, 1},
        {"all three, as qemu writes them", 3 | k_vmdk_flag_compressed | k_vmdk_flag_markers, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s.flags = c.flags;
        std::vector<uint8_t> bytes = build_extent(s);
        // The 2-byte algorithm field at offset 77 comes right after the four line-end test bytes
        // that build_extent sets at 73 to 76.
        put_le(bytes, 77, c.compression, 2);
        const std::string p = dir.write("packed.vmdk", bytes);
        VMWARE_DISK d;
        EXPECT_FALSE(d.open(p, false));
        EXPECT_EQ(d.refusal, reason);
        testing::internal::CaptureStderr();
        RAW_DISK_IO dev(std::vector<std::string>{p}, false, false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), p + ": " + reason + "\n");
        EXPECT_FALSE(dev.opened);
        std::ostringstream msg;
        std::vector<std::wstring> out;
        EXPECT_FALSE(vmdk_check_chain({uni::to_wide(p)}, msg, out));
        // The chain check words its message differently from the device: the path is followed by
        // "can't be opened", and the reason stands on a line of its own.
        EXPECT_EQ(msg.str(), p + " can't be opened\n " + reason + "\n");
    }
    // Every other disk that does not load is named with its reason too.
    const std::string text = dir.write("notes.vmdk", std::string("# Disk DescriptorFile\nCID=1\n"));
    s.flags = 3;
    std::vector<uint8_t> bad = build_extent(s);
    put_le(bad, at_grain, 0, 8);
    const std::string layout = dir.write("layout.vmdk", bad);
    const std::string missing = dir.file("missing.vmdk");
    // Three different stages fail here: the magic at the start of the file, the check of the
    // header values, and the opening of the file itself.
    const struct {
        std::string path, why;
    } others[] = {
        {text, "it does not begin with a VMware sparse extent header"},
        {layout, "its header, grain directory or grain tables are not valid"},
        {missing, "it can't be opened"},
    };
    for (const auto& o : others) {
        testing::internal::CaptureStderr();
        RAW_DISK_IO dev(std::vector<std::string>{o.path}, false, false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), o.path + ": " + o.why + "\n");
        EXPECT_FALSE(dev.opened);
    }
}

// ---------------------------------------------------------------- linking

TEST(VmwareChain, DescriptorKeysIgnoreCaseButValuesKeepIt) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.cid = "\"AbCd0001\"";
    s.parent_cid = "FFFFFFFF";
    // The spec already writes one CID line, so this adds a second one. The key in capitals is
    // accepted, while the quotes around a value stay part of it.
    s.extra_lines = "ENCODING=\"windows-1252\"\nCID=00000fff\n\n";
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(dir.write("k.vmdk", build_extent(s)), false));
    EXPECT_EQ(d.cid, "00000fff");  // a later line replaces the value
    EXPECT_EQ(d.parent_cid, "FFFFFFFF");
    EXPECT_EQ(d.encoding, "\"windows-1252\"");
    // Five lines come from build_extent and two from extra_lines. The CID line is the third, so it
    // has index 2.
    EXPECT_EQ(d.descriptor_lines.size(), 7u);  // empty lines dropped
    EXPECT_EQ(d.descriptor_lines[2], L"CID=\"AbCd0001\"");
    // A parent CID in capitals is no base.
    VMWARE_DISK_CHAIN chain;
    ASSERT_TRUE(vmdk_add_file(chain, d.path));
    // Values are compared as written: FFFFFFFF differs from ffffffff, so the disk counts as the
    // child of a parent that is not loaded.
    EXPECT_FALSE(vmdk_link_parents(chain));
    EXPECT_FALSE(chain.valid());
}

TEST(VmwareChain, TwoChildrenOfOneParentFollowTheGreaterCid) {
    two_disk_chain c;
    extent_spec other = c.child_spec;
    other.cid = "0000000b";
    other.grains = {{0, filled(k_grain_bytes, 0xDD)}};
    // The sibling is listed first and has the smaller CID, so neither its place in the list nor
    // its grain 0 may decide.
    const std::string sibling = c.dir.write("sibling.vmdk", build_extent(other));
    RAW_DISK_IO dev(std::vector<std::string>{sibling, c.base, c.child}, false, false);
    ASSERT_TRUE(dev.opened);
    EXPECT_EQ(dev.vmware_chain()->top->cid, "0000000c");
    EXPECT_EQ(read_device(dev, 0, 1)[0], 0xC0);
}

TEST(VmwareChain, BrokenSetsFailAtOnce) {
    vok_test::temp_dir dir;
    extent_spec base;
    extent_spec self = base;
    self.cid = "00000001";
    self.parent_cid = "00000001";
    extent_spec a = base, b = base;
    a.cid = "0000000a";
    a.parent_cid = "0000000b";
    b.cid = "0000000b";
    b.parent_cid = "0000000a";
    extent_spec same_cid = base;  // another file with the base's CID
    // The contents make this a different file with the same CID. The parent lookup goes by CID and
    // could not tell the two apart, so the set is refused.
    same_cid.grains = {{0, filled(10, 1)}};
    extent_spec second_base = base;
    second_base.cid = "000000ff";
    const std::string p_base = dir.write("base.vmdk", build_extent(base));
    const std::string p_self = dir.write("self.vmdk", build_extent(self));
    const std::string p_a = dir.write("a.vmdk", build_extent(a));
    const std::string p_b = dir.write("b.vmdk", build_extent(b));
    const std::string p_same = dir.write("same.vmdk", build_extent(same_cid));
    const std::string p_second = dir.write("second.vmdk", build_extent(second_base));
    const struct {
        const char* what;
        std::vector<std::string> files;
    } cases[] = {
        {"self parent", {p_base, p_self}},
        {"cycle", {p_a, p_b}},
        {"cycle beside a base", {p_base, p_a, p_b}},
        {"two files with one CID", {p_base, p_same}},
        {"two bases", {p_base, p_second}},
        {"empty list", {}},
    };
    for (const auto& c : cases) {
        // A parent link that leads back to a disk already passed must not keep the linking busy
        // for ever. The limit of 2 seconds turns such a loop, once it ends, into a failure.
        const auto t0 = std::chrono::steady_clock::now();
        RAW_DISK_IO dev(c.files, false, false);
        EXPECT_FALSE(dev.opened) << c.what;
        std::ostringstream msg;
        std::vector<std::wstring> wide, out;
        uni::to_wide_list(wide, c.files);
        EXPECT_FALSE(vmdk_check_chain(wide, msg, out)) << c.what;
        // An empty list fails too, but without any text, because there is no disk to complain
        // about.
        const std::string expect = c.files.empty() ? "" : "Child VMDK CID errors, aborting\n";
        EXPECT_EQ(msg.str(), expect) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << c.what;
    }
    // One file named twice is kept once.
    RAW_DISK_IO twice(std::vector<std::string>{p_base, p_base}, false, false);
    EXPECT_TRUE(twice.opened);
    // Giving the same path twice is harmless, in contrast to two different files that share a CID.
    EXPECT_EQ(twice.vmware_chain()->disks.size(), 1u);
}

TEST(VmwareChain, HintsAreLookedUpByFileNameInTheGivenFolderOnly) {
    vok_test::temp_dir dir;
    extent_spec base;
    extent_spec child;
    child.cid = "0000000c";
    child.parent_cid = "0000000a";
    // This parent has the right CID but lies one folder above the child. The hint ../base.vmdk
    // must not lead to it.
    const std::string outside = dir.write("base.vmdk", build_extent(base));
    // These hints either name a file that is not beside the child once the folders are dropped, or
    // leave no usable file name: "..", ".", an empty name, and a path that ends in a backslash.
    const struct {
        const char* hint;
        const char* expect;
    } cases[] = {
        {"\"../base.vmdk\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {"\"" "/etc/passwd\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {"\"..\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {"\".\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {"\"\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
        {"\"sub\\\\\"", "Child VMDK points to a parent VMDK that doesn't exist, aborting\n"},
    };
    for (const auto& c : cases) {
        child.hint = c.hint;
        const std::string p = dir.write("sub/child.vmdk", build_extent(child));
        std::ostringstream msg;
        std::vector<std::wstring> out;
        EXPECT_FALSE(vmdk_check_chain({uni::to_wide(p)}, msg, out)) << c.hint;
        EXPECT_EQ(msg.str(), c.expect) << c.hint;
        // The list holds just the child: a parent that was not found is not added under its hinted
        // name.
        EXPECT_EQ(out.size(), 1u) << c.hint;
    }
    // The same hint finds the parent once it lies beside the child, and a
    // Windows path in the hint is reduced to its file name as well.
    const std::string inside = dir.write("sub/base.vmdk", build_extent(base));
    for (const char* hint : {"\"../base.vmdk\"", "\"C:\\VMs\\base.vmdk\""}) {
        child.hint = hint;
        const std::string p = dir.write("sub/child.vmdk", build_extent(child));
        std::ostringstream msg;
        std::vector<std::wstring> out;
        EXPECT_FALSE(vmdk_check_chain({uni::to_wide(p)}, msg, out));
        // The message gives the path where the parent was found, not the text of the hint.
        EXPECT_EQ(msg.str(), "=> vmdk file: " + p + "\n depends on parent vmdk \"" + inside + "\"\n");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1], uni::to_wide(inside));
    }
    (void)outside;
}

TEST(VmwareChain, HintNamingALoadedDiskOfAnotherCidIsACidError) {
    two_disk_chain c;
    extent_spec wrong = c.child_spec;
    // The hint still names base.vmdk, but no loaded disk has CID 00000099. Since the hinted file
    // is already loaded under another CID, loading it again could not help, and the set is given
    // up.
    wrong.parent_cid = "00000099";
    const std::string p = c.dir.write("child.vmdk", build_extent(wrong));
    std::ostringstream msg;
    std::vector<std::wstring> out;
    EXPECT_FALSE(vmdk_check_chain({uni::to_wide(p), uni::to_wide(c.base)}, msg, out));
    EXPECT_EQ(msg.str(), "Child VMDK CID errors, aborting\n");
}

TEST(VmwareChain, UnreadableNamesAreReported) {
    vok_test::temp_dir dir;
    const std::string text = dir.write("notes.vmdk", std::string("# Disk DescriptorFile\nCID=1\n"));
    const std::string missing = dir.file("missing.vmdk");
    for (const std::string& p : {text, missing}) {
        std::ostringstream msg;
        std::vector<std::wstring> out;
        EXPECT_FALSE(vmdk_check_chain({uni::to_wide(p)}, msg, out));
        // No reason follows here, while a compressed disk gets one in the same check.
        EXPECT_EQ(msg.str(), p + " can't be opened\n");
    }
    std::ostringstream msg;
    std::vector<std::wstring> out;
    EXPECT_FALSE(vmdk_check_chain({}, msg, out));
    EXPECT_EQ(msg.str(), "");
}

TEST(VmwareDisk, PartitionOffsetsFromAStreamFollowTheFirstTableHeld) {
    // Directory at 512 whose first 511 entries are 0; the 512th names a table
    // at 20480, whose first entry names the grain at 40960: an MBR there.
    std::vector<uint8_t> b(40960 + 512, 0);
    put_le(b, 0, 0x564d444b, 4);
    put_le(b, at_gd, 1, 8);
    put_le(b, at_overhead, 1, 8);
    // Entry 511 is at byte 512 + 2044 = 2556. Its value 40 is the sector of the table at 20480,
    // and the 80 stored there is the sector of the grain at 40960.
    put_le(b, 512 + 4 * 511, 40, 4);
    put_le(b, 20480, 80, 4);
    uint8_t* mbr = b.data() + 40960;
    // The first partition entry of an MBR starts at 446, with the type at +4, the first sector at
    // +8 and the sector count at +12. The bytes 0x55 and 0xAA at the end mark the sector as an
    // MBR.
    mbr[446 + 4] = 0x07;
    put_le(b, 40960 + 446 + 8, 2048, 4);
    put_le(b, 40960 + 446 + 12, 4096, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::istringstream in(std::string(b.begin(), b.end()));
    uint64_t first = 0;
    std::vector<uint64_t> offsets;
    ASSERT_TRUE(vmdk_partition_offsets_from_stream(in, first, offsets, false));
    EXPECT_EQ(first, 40960u);
    // 2048 * 512 + 40960 = 1089536, the partition's start counted from the beginning of the file.
    EXPECT_EQ(offsets, std::vector<uint64_t>{2048 * 512 + 40960});
    // No table named in the first 512 entries, a table past the end, a bad stream.
    std::vector<uint8_t> none = b;
    put_le(none, 512 + 4 * 511, 0, 4);
    std::istringstream none_in(std::string(none.begin(), none.end()));
    EXPECT_FALSE(vmdk_partition_offsets_from_stream(none_in, first, offsets, false));
    std::vector<uint8_t> past = b;
    // Sector 0x100000 is at 512 MiB, while the stream has 41472 bytes.
    put_le(past, 512 + 4 * 511, 0x100000, 4);
    std::istringstream past_in(std::string(past.begin(), past.end()));
    EXPECT_FALSE(vmdk_partition_offsets_from_stream(past_in, first, offsets, false));
    std::istream bad(nullptr);  // stays bad after its state is cleared
    EXPECT_FALSE(vmdk_partition_offsets_from_stream(bad, first, offsets, false));
}

// ---------------------------------------------------------------- hostile headers

TEST(VmwareDisk, HostileHeadersFailTheLoadAtOnce) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.grains = {{0, filled(k_grain_bytes, 0x10)}};
    const std::vector<uint8_t> good = build_extent(s);
    // Each case changes one field. For the ones named beyond 64 bits, the sector count times 512
    // no longer fits: 2^55 sectors are 2^64 bytes, which would wrap to 0 and look small.
    const struct {
        const char* what;
        size_t at;
        uint64_t value;
        unsigned width;
    } cases[] = {
        {"grain size 0", at_grain, 0, 8},
        // The format's grains are powers of two above 8 sectors.
        {"grain size 8", at_grain, 8, 8},
        {"grain size 24", at_grain, 24, 8},
        {"grain size 2^40 on a disk of 128 sectors", at_grain, 1ull << 40, 8},
        {"0 entries per table", at_entries, 0, 4},
        {"overhead beyond 64 bits", at_overhead, 0x0080000000000000ull, 8},
        {"grain size beyond 64 bits", at_grain, 0x0100000000000000ull, 8},
        {"grain table larger than the file", at_entries, 0x40000000, 4},
        {"directory beyond the file", at_gd, 0x00ffffffffffffull, 8},
        {"directory offset beyond 64 bits", at_gd, ~0ull, 8},
        {"no magic", 0, 0x564d444c, 4},
    };
    for (const auto& c : cases) {
        // A new copy each time, so that a refusal comes from this case's field alone.
        std::vector<uint8_t> bad = good;
        put_le(bad, c.at, c.value, c.width);
        const std::string p = dir.write("bad.vmdk", bad);
        const auto t0 = std::chrono::steady_clock::now();
        VMWARE_DISK d;
        EXPECT_FALSE(d.open(p, false)) << c.what;
        EXPECT_FALSE(d.loaded) << c.what;
        if (c.at == at_grain) {
            EXPECT_EQ(d.refusal, "its header, grain directory or grain tables are not valid") << c.what;
        }
        // The header still says 128 sectors in most of these files, but a disk that failed to load
        // must report 0.
        EXPECT_EQ(vmdk_capacity_bytes(d), 0u) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << c.what;
        RAW_DISK_IO dev(std::vector<std::string>{p}, false, false);
        EXPECT_FALSE(dev.opened) << c.what;
    }
    VMWARE_DISK d;
    // The unchanged bytes do open, which shows that the refusals above are not due to the image
    // itself.
    EXPECT_TRUE(d.open(dir.write("good.vmdk", good), false));
}

// A power of two above 8 sectors; past the usual 128 sectors, less than
// twice the capacity (qemu-img gives a disk of 8 sectors grains of 128).
TEST(VmwareDisk, GrainSizesTheFormatAllows) {
    // The limit for large grains is strict: 2048 is below 2 * 1025 and passes, but equals 2 * 1024
    // and fails. Grains of up to 128 sectors skip that rule, so 128 is sound for a disk of 8
    // sectors.
    const struct {
        uint64_t grain, capacity;
        bool sound;
    } cases[] = {
        {16, 128, true},           {128, 8, true},     {128, 2000, true},  {1024, 24576, true},
        {2048, 1025, true},        {2048, 1024, false}, {256, 100, false},  {8, 128, false},
        {4, 128, false},           {0, 128, false},    {24, 128, false},   {1ull << 40, 131072, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vmdk_grain_size_sound(c.grain, c.capacity), c.sound) << c.grain << " " << c.capacity;
}

TEST(VmwareDisk, MetadataAndDescriptorReadsStopAtTheFileEnd) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.grains = {{0, filled(k_grain_bytes, 0x10)}};
    std::vector<uint8_t> bytes = build_extent(s);
    // A descriptor said to run far past the end, and an overhead past the end:
    // what the file holds is read, the rest counts as zeros.
    put_le(bytes, at_desc_size, 0x0000100000000000ull, 8);
    put_le(bytes, at_overhead, 0x0000100000000000ull, 8);
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(dir.write("long.vmdk", bytes), false));
    EXPECT_EQ(d.cid, "0000000a");
    uint8_t b = 0;
    uint32_t n = 1;
    ASSERT_TRUE(d.read_extent(d.fd, &b, 0, n));
    EXPECT_EQ(b, 0x10);
    EXPECT_EQ(d.grain_tables.size(), 2u);  // what the capacity needs
    // The largest overhead that still fits 64 bits, and a capacity that needs
    // more tables than the directory holds: the whole directory is taken,
    // its padding as empty tables.
    put_le(bytes, at_overhead, 0x007fffffffffffffull, 8);
    put_le(bytes, at_capacity, ~0ull, 8);
    const auto t0 = std::chrono::steady_clock::now();
    VMWARE_DISK big;
    ASSERT_TRUE(big.open(dir.write("big.vmdk", bytes), false));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The directory begins at sector 3 and the first table at sector 4. That leaves 512 bytes, or
    // 128 entries, of which the first two name tables and the others are 0.
    ASSERT_EQ(big.grain_tables.size(), 128u);
    EXPECT_EQ(big.grain_tables[1].entries.size(), 4u);
    EXPECT_TRUE(big.grain_tables[2].entries.empty());
}

// An extent whose apparent size is far beyond the bytes it stores (a sparse
// file, as a copy of a forged header makes it): what the header asks for is
// bounded by the stored bytes, never by the apparent size.
TEST(VmwareDisk, SparseClaimsAreBoundedByTheBytesTheFileStores) {
    vok_test::temp_dir dir;
    extent_spec s;
    s.grains = {{0, filled(4096, 0x10)}};
    const std::vector<uint8_t> good = build_extent(s);
    // 256 MiB, which is 524288 sectors; the made extent stores 16 KiB.
    constexpr uint64_t apparent = 256ull << 20;
    const struct {
        const char* what;
        uint64_t overhead;     // sectors; 0 keeps the made one
        uint64_t first_table;  // sector of the first table; 0 keeps it
        bool loads;
    } cases[] = {
        {"sound metadata in front of 256 MiB of holes", 0, 0, true},
        {"metadata said to fill the whole file", apparent / 512, 0, true},
        {"a directory up to a first table in the holes", apparent / 512, apparent / 512 - 8, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.overhead) put_le(bytes, at_overhead, c.overhead, 8);
        if (c.first_table) put_le(bytes, size_t(k_dir_sector * 512), c.first_table, 4);
        const std::string p = dir.write("sparse.vmdk", bytes);
        std::filesystem::resize_file(p, apparent);
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // st_blocks counts units of 512 bytes that are really stored. If at least half of the file
        // is stored, the holes were not kept and the test would prove nothing.
        if (uint64_t(st.st_blocks) * 512 >= apparent / 2) VOK_SKIP() << "the file system here makes no sparse files";
        VMWARE_DISK d;
        EXPECT_EQ(d.open(p, false), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(d.refusal, "its header, grain directory or grain tables are not valid") << c.what;
            continue;
        }
        // Two tables are what 128 sectors need with 64 sectors per table, whatever the header says
        // about the metadata size.
        EXPECT_EQ(d.grain_tables.size(), 2u) << c.what;
        uint8_t b = 0;
        uint32_t n = 1;
        ASSERT_TRUE(d.read_extent(d.fd, &b, 0, n)) << c.what;
        EXPECT_EQ(b, 0x10) << c.what;
    }
}

TEST(VmwareDisk, ADiskNotLoadedAnswersNothing) {
    VMWARE_DISK d;
    EXPECT_EQ(vmdk_capacity_bytes(d), 0u);
    EXPECT_EQ(d.bytes_left_in_grain(5), 0u);
    EXPECT_EQ(d.bytes_left_in_grain_at_partition(0, 5), 0u);
    uint64_t f = 0;
    EXPECT_FALSE(d.map_offset(0, f));
    uint8_t b[4];
    uint32_t n = 4;
    // Descriptor 0 is a valid number, normally standard input. The calls must fail because no disk
    // is loaded, before they use the descriptor.
    EXPECT_FALSE(d.read_extent(0, b, 0, n));
    EXPECT_FALSE(d.write_extent(0, b, 0, n));
    EXPECT_FALSE(d.load(-1));
    EXPECT_FALSE(d.open(std::string(), false));
}

TEST(VmwareDisk, GrainArithmetic) {
    two_disk_chain c;
    VMWARE_DISK d;
    ASSERT_TRUE(d.open(c.base, false));
    EXPECT_EQ(d.grain_bytes, k_grain_bytes);
    // One table covers 4 grains of 8 KiB, which is 32768 bytes.
    EXPECT_EQ(d.table_span, 4u * k_grain_bytes);
    EXPECT_EQ(d.bytes_left_in_grain(0), k_grain_bytes);
    EXPECT_EQ(d.bytes_left_in_grain(k_grain_bytes - 1), 1u);
    EXPECT_EQ(d.bytes_left_in_grain(k_grain_bytes * 3 + 10), k_grain_bytes - 10);
    uint64_t f = 0;
    ASSERT_TRUE(d.map_offset(5 * k_grain_bytes + 7, f));
    // Grain 5 is entry 1 of table 1, as 5 / 4 and 5 % 4 are both 1. It is the second grain stored,
    // at sector 32, so the result is 16391.
    EXPECT_EQ(f, d.grain_tables[1].entries[1] * 512ull + 7);
    EXPECT_FALSE(d.map_partition_offset(0, 0, f));  // no partitions on this disk
    EXPECT_EQ(d.first_grain_offset, 0u);             // grain 0 is not the base's
    EXPECT_EQ(d.first_sector.size(), 512u);
    // The magic 0x564d444b is stored with its low byte first, and 0x4b is K.
    EXPECT_EQ(d.first_sector[0], 'K');
}

TEST(VmwareDisk, DiskAddedFromADescriptorKeepsNone) {
    two_disk_chain c;
    int fd = ::open(c.base.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    VMWARE_DISK_CHAIN chain;
    // The disk is loaded from the descriptor but does not keep it, so the caller still owns fd and
    // closes it.
    ASSERT_TRUE(vmdk_add_disk_from_descriptor(chain, fd));
    ::close(fd);
    ASSERT_TRUE(vmdk_link_parents(chain));
    EXPECT_EQ(chain.base->fd, -1);
    std::vector<uint8_t> buf(k_grain_bytes, 0xEE);
    uint32_t n = k_grain_bytes;
    ASSERT_TRUE(vmdk_read_chain(chain, buf.data(), k_grain_bytes, n));
    // Grain 1 is in the base's table, but there is no file left to read it from. The read succeeds
    // with zeros, so success alone does not mean that stored data was delivered.
    EXPECT_EQ(buf, std::vector<uint8_t>(k_grain_bytes, 0));
}

TEST(VmwareDisk, EvidenceOpensReadOnly) {
    two_disk_chain c;
    ::chmod(c.base.c_str(), 0444);
    ::chmod(c.child.c_str(), 0444);
    // The files can't be written by an ordinary user, so opening must ask for read access only.
    RAW_DISK_IO dev(std::vector<std::string>{c.base, c.child}, false, false);
    ASSERT_TRUE(dev.opened);
    uint8_t b[16] = {};
    uint32_t n = 16;
    EXPECT_FALSE(dev.write(b, n, 0));
    // The mode is checked on each descriptor as well, because the file permissions do not hold
    // back a superuser running the tests.
    for (const auto& kv : dev.vmware_chain()->disks) EXPECT_EQ(::fcntl(kv.second->fd, F_GETFL) & O_ACCMODE, O_RDONLY);
}

TEST(VmwareDisk, DeferredAndEmptyListsStayClosed) {
    two_disk_chain c;
    // The third argument puts off the opening: the device already knows its kind but is not open.
    // An empty list, in contrast, does not even set a kind.
    RAW_DISK_IO deferred(std::vector<std::string>{c.base}, false, true);
    EXPECT_FALSE(deferred.opened);
    EXPECT_EQ(deferred.kind, RAW_DISK_IO::kind_vmware);
    RAW_DISK_IO empty(std::vector<std::wstring>{}, false, false);
    EXPECT_FALSE(empty.opened);
    EXPECT_EQ(empty.kind, RAW_DISK_IO::kind_none);
    RAW_DISK_IO wide(std::vector<std::wstring>{uni::to_wide(c.base)}, false, false);
    EXPECT_TRUE(wide.opened);
    uint32_t hi = 0, lo = 0;
    EXPECT_TRUE(wide.disk_size_halves(hi, lo));
    // The size of 65536 bytes fits in the low half.
    EXPECT_EQ(lo, 128u * 512);
    EXPECT_EQ(wide.vmware_chain()->first_partition_offset(), 0u);
    RAW_DISK_IO plain(c.base);
    // A single path given as a plain string does not go through the VMware list, even when the
    // file is a VMDK, so there is no chain.
    EXPECT_EQ(plain.vmware_chain(), nullptr);
}
