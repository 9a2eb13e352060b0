#include "disk/raw_disk_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// The shifted term changes every 512 bytes, so equal positions in neighbouring sectors differ:
// pattern(0) is 0 and pattern(512) is 0 ^ 1 = 1. A read that lands one sector off is therefore
// noticed.
uint8_t pattern(uint64_t i) { return uint8_t((i * 7) ^ (i >> 9)); }

std::vector<uint8_t> image_bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = pattern(i);
    return b;
}

// The offset is the absolute position in the image, while buf starts at index 0; the expected
// bytes are recomputed rather than looked up.
bool matches_image(const uint8_t* buf, uint64_t offset, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (buf[i] != pattern(offset + i)) return false;
    return true;
}

bool all_bytes(const uint8_t* buf, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (buf[i] != v) return false;
    return true;
}

// Points the physical-drive prefix at a scratch folder for one test.
struct drive_prefix_guard {
    // The old prefix is saved in the initializer list, before the body replaces it; the other
    // order would save the scratch prefix.
    explicit drive_prefix_guard(const std::string& prefix) : saved(platform::physical_drive_prefix()) {
        platform::set_physical_drive_prefix(prefix);
    }
    // Runs even when a failed ASSERT returns early, so later tests do not inherit the scratch
    // prefix.
    ~drive_prefix_guard() { platform::set_physical_drive_prefix(saved); }
    std::string saved;
};

// Chain that stores nothing: it records the offset it was called with and answers in a fixed way,
// so a test can see what the device adds on top.
class fake_chain : public disk_chain {
public:
    // Fills the whole buffer but reports only half of it. The memset must come before the halving,
    // because the device is expected to clear the unreported half and the test needs non-zero
    // bytes there.
    bool read(uint8_t* buffer, uint32_t& size, uint64_t offset) override {
        last_offset = offset;
        std::memset(buffer, 0x5C, size);
        size = size / 2;
        return true;
    }
    bool write(const uint8_t*, uint32_t& size, uint64_t offset) override {
        last_offset = offset;
        return size != 0;
    }
    bool valid() const override { return is_valid; }
    uint64_t last_offset = 0;
    bool is_valid = false;
};

}  // namespace

TEST(RawDiskIo, ImageFileOpensReadOnlyWithSizeAndSectorSize) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("disk.img", image_bytes(10000));
    RAW_DISK_IO dev(path);
    ASSERT_TRUE(dev.opened);
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_file);
    EXPECT_EQ(dev.writable, 0);
    EXPECT_EQ(dev.disk_size(), 10000u);
    EXPECT_EQ(dev.bytes_per_sector(), 512u);
    EXPECT_EQ(dev.path, path);
    // Widening char by char matches a real decoding only while the scratch path is plain ASCII.
    EXPECT_EQ(dev.wide_path, std::wstring(path.begin(), path.end()));
    EXPECT_EQ(RAW_DISK_IO::kind_count(), 7u);

    std::vector<uint8_t> buf(700, 0xEE);
    uint32_t n = 700;
    // The range 1234 to 1933 starts inside sector 2 and ends inside sector 3, so neither end is
    // aligned to 512 bytes.
    ASSERT_TRUE(dev.read(buf.data(), n, 1234));
    EXPECT_EQ(n, 700u);
    EXPECT_TRUE(matches_image(buf.data(), 1234, 700));
}

// A read that starts at or past the end fails and leaves the size alone; one that starts before
// the end succeeds with a smaller size.
TEST(RawDiskIo, ReadsAtAndAcrossTheEnd) {
    vok_test::temp_dir dir;
    RAW_DISK_IO dev(dir.write("disk.img", image_bytes(10000)));
    std::vector<uint8_t> buf(100, 0xEE);
    uint32_t n = 100;
    EXPECT_FALSE(dev.read(buf.data(), n, 10000));
    EXPECT_EQ(n, 100u);
    // Adding 100 to this offset wraps round to 99, so a bounds check on the plain sum would
    // wrongly let it through.
    EXPECT_FALSE(dev.read(buf.data(), n, ~0ull));
    // 10 bytes before the end: 10 delivered, the rest zero-filled.
    ASSERT_TRUE(dev.read(buf.data(), n, 9990));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(matches_image(buf.data(), 9990, 10));
    EXPECT_TRUE(all_bytes(buf.data() + 10, 90, 0));
    // Argument refusals.
    n = 0;
    EXPECT_FALSE(dev.read(buf.data(), n, 0));
    n = 10;
    EXPECT_FALSE(dev.read(nullptr, n, 0));
}

TEST(RawDiskIo, ShortSystemReadReportsRealCountAndZeroFills) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("disk.img", image_bytes(8192));
    RAW_DISK_IO dev(path);
    ASSERT_TRUE(dev.opened);
    // The file shrinks behind the device's back (a device that ends early).
    ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
    // Both reads below lie inside the 8192 bytes present at open, so their outcome comes from the
    // shortened file: 5000 - 4500 leaves 500 bytes for the first and nothing for the second.
    std::vector<uint8_t> buf(1000, 0xEE);
    uint32_t n = 1000;
    ASSERT_TRUE(dev.read(buf.data(), n, 4500));
    EXPECT_EQ(n, 500u);
    EXPECT_TRUE(matches_image(buf.data(), 4500, 500));
    EXPECT_TRUE(all_bytes(buf.data() + 500, 500, 0));
    // Nothing left to read: false, size untouched, nothing stale.
    std::fill(buf.begin(), buf.end(), 0xEE);
    n = 1000;
    EXPECT_FALSE(dev.read(buf.data(), n, 6000));
    EXPECT_EQ(n, 1000u);
    EXPECT_TRUE(all_bytes(buf.data(), 1000, 0));
}

TEST(RawDiskIo, ClosedDevices) {
    vok_test::temp_dir dir;
    RAW_DISK_IO missing(dir.file("nothing.img"));
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.kind, RAW_DISK_IO::kind_none);
    EXPECT_EQ(missing.fd, -1);
    EXPECT_EQ(missing.disk_size(), 0u);
    EXPECT_EQ(missing.bytes_per_sector(), 0u);
    RAW_DISK_IO empty(std::string{});
    EXPECT_FALSE(empty.opened);
    EXPECT_TRUE(empty.path.empty());
    // The cast selects the wchar_t pointer overload; a null path must give a closed device, not a
    // crash.
    RAW_DISK_IO null_path(static_cast<const wchar_t*>(nullptr));
    EXPECT_FALSE(null_path.opened);
    RAW_DISK_IO none;
    uint8_t b[8];
    uint32_t n = 8;
    EXPECT_FALSE(none.read(b, n, 0));
    // Preset to 1 so that the zeros checked below must have been written by the failing call.
    uint32_t hi = 1, lo = 1;
    EXPECT_FALSE(none.disk_size_halves(hi, lo));
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);
    // A folder is no device.
    RAW_DISK_IO folder(dir.path());
    uint32_t m = 8;
    // Opening a folder may succeed or fail here; what counts is that no read from it succeeds.
    EXPECT_FALSE(folder.opened && folder.read(b, m, 0));
}

TEST(RawDiskIo, WideAndUtf8PathFormsAndDriveKindsStoredAsFile) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("d.img", image_bytes(2048));
    const std::wstring wide(path.begin(), path.end());
    // Whichever of these kinds is asked for, a regular file ends up stored as kind_file.
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        RAW_DISK_IO a(wide, false, false, kind);
        EXPECT_TRUE(a.opened) << kind;
        EXPECT_EQ(a.kind, RAW_DISK_IO::kind_file);
    }
    RAW_DISK_IO b(wide.c_str());
    EXPECT_TRUE(b.opened);
    RAW_DISK_IO c(path, false, false, false, 0u);
    EXPECT_TRUE(c.opened);
    RAW_DISK_IO d;
    EXPECT_TRUE(d.open_utf8_path(path.c_str(), false, 0, false));
    EXPECT_EQ(d.size_bytes, 2048u);
    EXPECT_FALSE(d.open_utf8_path(nullptr, false, 0, false));
    // open_path refuses the chain and foreign kinds.
    RAW_DISK_IO e;
    EXPECT_FALSE(e.open_path(wide, false, RAW_DISK_IO::kind_vmware));
    // The refusal must leave no descriptor behind.
    EXPECT_EQ(e.fd, -1);
}

TEST(RawDiskIo, NameThatIsNotUtf8OpensByItsBytes) {
    vok_test::temp_dir dir;
    // The byte E9 begins a three-byte UTF-8 sequence, but a dot follows, so the name is malformed.
    // It has to reach the system unchanged, since a replaced or dropped byte would name another
    // file.
    const std::string path = dir.write("caf\xE9.img", image_bytes(1024));
    RAW_DISK_IO dev(path);
    ASSERT_TRUE(dev.opened);
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_file);
    EXPECT_EQ(dev.path, path);
    EXPECT_EQ(dev.disk_size(), 1024u);
    uint8_t b[8];
    uint32_t n = 8;
    ASSERT_TRUE(dev.read(b, n, 16));
    EXPECT_TRUE(matches_image(b, 16, 8));
    RAW_DISK_IO other;
    EXPECT_TRUE(other.open_utf8_path(path.c_str(), false, 0, false));
    RAW_DISK_IO missing(dir.file("gone\xE9.img"));
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.kind, RAW_DISK_IO::kind_none);
}

TEST(RawDiskIo, ForeignDevicePathGetsPrefixAndStaysClosed) {
    RAW_DISK_IO dev;
    // A named string is needed because open_device rewrites its argument in place, and the prefix
    // is added even though the open itself fails.
    std::wstring p = L"C:";
    EXPECT_FALSE(dev.open_device(p, false, false, false, RAW_DISK_IO::kind_foreign));
    EXPECT_EQ(p, L"\\\\.\\C:");
    EXPECT_FALSE(dev.opened);
    // A path that already carries the prefix must not get it twice.
    std::wstring already = L"\\\\.\\D:";
    dev.open_device(already, false, false, false, RAW_DISK_IO::kind_foreign);
    EXPECT_EQ(already, L"\\\\.\\D:");
    RAW_DISK_IO ctor(std::wstring(L"C:"), false, false, RAW_DISK_IO::kind_foreign);
    EXPECT_FALSE(ctor.opened);
    std::wstring other = L"x";
    // 7 is the value kind_count() returns, and it is refused as a kind.
    EXPECT_FALSE(dev.open_device(other, false, false, false, 7));
}

TEST(RawDiskIo, WritesOnlyWhenOpenedWritable) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("w.img", image_bytes(4096));
    const uint8_t data[4] = {1, 2, 3, 4};
    {
        // The inner scope closes the read-only device before the content is checked and the file
        // is opened again for writing.
        RAW_DISK_IO ro(path);
        uint32_t n = 4;
        EXPECT_FALSE(ro.write(data, n, 0));
    }
    // The explicit length matters because pattern(0) is 0, which would end a C string at once. The
    // temporary vector lives until the full expression ends, so its pointer stays valid during the
    // copy.
    EXPECT_EQ(vok_test::read_file(path).substr(0, 4), std::string(reinterpret_cast<const char*>(image_bytes(4).data()), 4));
    RAW_DISK_IO rw(path, true);
    ASSERT_TRUE(rw.opened);
    EXPECT_EQ(rw.writable, 1);
    uint32_t n = 4;
    ASSERT_TRUE(rw.write(data, n, 100));
    EXPECT_EQ(n, 4u);
    // Cut at the device end; never grows the evidence.
    n = 4;
    // 4096 - 4094 leaves room for two of the four bytes; the write still succeeds and reports 2.
    ASSERT_TRUE(rw.write(data, n, 4094));
    EXPECT_EQ(n, 2u);
    n = 4;
    EXPECT_FALSE(rw.write(data, n, 4096));
    // Read while rw is still open, so the writes must be visible without closing the device.
    const std::string now = vok_test::read_file(path);
    ASSERT_EQ(now.size(), 4096u);
    EXPECT_EQ(now.substr(100, 4), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(now.substr(4094, 2), std::string("\x01\x02", 2));
}

TEST(RawDiskIo, PhysicalDriveByNumber) {
    vok_test::temp_dir dir;
    // The drive number picks a letter after the prefix: 1 is sdb and 3 is sdd. Declared after dir,
    // the guard restores the old prefix before the folder goes away.
    drive_prefix_guard guard(dir.path() + "/sd");
    dir.write("sdb", image_bytes(8192));

    testing::internal::CaptureStderr();
    // Number 20 fails without any message, whereas the missing drive 3 below names the path it
    // tried.
    RAW_DISK_IO far(20, false, false, 0, 0, RAW_DISK_IO::kind_physical);
    EXPECT_FALSE(far.opened);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    RAW_DISK_IO absent(3, false, false, 0, 0, RAW_DISK_IO::kind_physical);
    EXPECT_FALSE(absent.opened);
    // Error 2 is ENOENT, as only sdb exists in the folder. The text is compared exactly, so
    // rewording the message breaks this test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob opening " + dir.path() + "/sdd, error 2\n");

    RAW_DISK_IO drive(1, false, false, 0, 0, RAW_DISK_IO::kind_physical);
    ASSERT_TRUE(drive.opened);
    EXPECT_EQ(drive.kind, RAW_DISK_IO::kind_physical);
    EXPECT_EQ(drive.drive_number, 1);
    EXPECT_EQ(drive.size_bytes, 8192u);
    EXPECT_EQ(drive.bytes_per_sector(), 512u);
    // Unaligned: widened to whole sectors, the asked bytes copied out.
    std::vector<uint8_t> buf(1024, 0xEE);
    // Bytes 100 to 109 lie in sector 0, so one whole sector is read for ten bytes, and the caller
    // still gets a count of 10.
    uint32_t n = 10;
    ASSERT_TRUE(drive.read(buf.data(), n, 100));
    EXPECT_EQ(n, 10u);
    EXPECT_TRUE(matches_image(buf.data(), 100, 10));
    // Aligned: straight into the caller's buffer.
    n = 1024;
    ASSERT_TRUE(drive.read(buf.data(), n, 512));
    EXPECT_TRUE(matches_image(buf.data(), 512, 1024));
    // Across the end: the real count, the rest zeros.
    std::fill(buf.begin(), buf.end(), 0xEE);
    n = 1000;
    // 8000 is 15 * 512 + 320, so the start is unaligned as well; 8192 - 8000 gives 192 real bytes
    // and 808 zeros.
    ASSERT_TRUE(drive.read_aligned(buf.data(), n, 0, 8000));
    EXPECT_EQ(n, 192u);
    EXPECT_TRUE(matches_image(buf.data(), 8000, 192));
    EXPECT_TRUE(all_bytes(buf.data() + 192, 808, 0));
    // With this flag set, the unaligned read at 100 that succeeded above must fail.
    drive.refuse_aligned = 1;
    n = 10;
    EXPECT_FALSE(drive.read(buf.data(), n, 100));
}

TEST(RawDiskIo, DriveNumberKindsWithoutDescriptor) {
    // Kinds 1 and 2 count as opened for drive 2 although nothing can be read from them; a deferred
    // open, a number out of range or kind 5 stays closed.
    const struct {
        int32_t drive;
        bool defer;
        uint32_t kind;
        bool open;
    } rows[] = {
        {2, false, 1, true}, {2, false, 2, true}, {25, false, 1, false}, {-1, false, 1, false},
        {2, true, 1, false}, {2, false, 5, false},
    };
    for (const auto& r : rows) {
        RAW_DISK_IO dev(r.drive, false, r.defer, 0, 0, r.kind);
        EXPECT_EQ(bool(dev.opened), r.open) << r.drive << " " << r.kind;
        uint8_t b[16];
        uint32_t n = 16;
        // Expected for the opened rows too: being opened does not imply that reads work or that a
        // size is known.
        EXPECT_FALSE(dev.read(b, n, 0));
        EXPECT_EQ(dev.disk_size(), 0u);
    }
}

TEST(RawDiskIo, ReopenSdDeviceAndReopen) {
    vok_test::temp_dir dir;
    drive_prefix_guard guard(dir.path() + "/sd");
    dir.write("sda", image_bytes(4096));
    RAW_DISK_IO dev(0, false, false, 0, 0, RAW_DISK_IO::kind_physical);
    ASSERT_TRUE(dev.opened);
    EXPECT_FALSE(dev.reopen_sd_device(0, false, false, false, false));  // open and not forced
    // The fourth argument forces the reopen that the call above refused.
    EXPECT_TRUE(dev.reopen_sd_device(0, false, false, true, false));
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_physical);
    EXPECT_TRUE(dev.opened);
    EXPECT_FALSE(dev.reopen(false, false, true));  // only kind 0 reopens by path

    const std::string path = dir.write("f.img", image_bytes(4096));
    RAW_DISK_IO file(path);
    ASSERT_TRUE(file.opened);
    EXPECT_FALSE(file.reopen(true, false, false));
    // The third argument forces the reopen and the first asks for write access. No path is passed,
    // so the stored one must survive the closing of the old descriptor.
    ASSERT_TRUE(file.reopen(true, false, true));
    EXPECT_EQ(file.writable, 1);
    EXPECT_EQ(file.path, path);
    uint8_t b[4];
    uint32_t n = 4;
    EXPECT_TRUE(file.read(b, n, 0));
}

TEST(RawDiskIo, DriveLettersAreAnotherPlatforms) {
    vok_test::temp_dir dir;
    RAW_DISK_IO dev(dir.write("f.img", image_bytes(4096)));
    ASSERT_TRUE(dev.opened);
    EXPECT_FALSE(dev.open_drive_letter(L'c', false, false, false));
    EXPECT_TRUE(dev.opened);  // not forced: left alone
    // Forcing closes the current device before the open fails, so a failed call can still cost the
    // caller the device it had.
    EXPECT_FALSE(dev.open_drive_letter(L'C', false, false, true));
    EXPECT_FALSE(dev.opened);
    // The kind stays kind_file on a closed device here, so test opened rather than kind. A
    // character that is no letter, as below, resets it to kind_none.
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_file);
    EXPECT_FALSE(dev.open_drive_letter(L'1', false, false, true));
    EXPECT_EQ(dev.kind, RAW_DISK_IO::kind_none);
}

TEST(RawDiskIo, CheckedRawAndVolumeClusterReads) {
    vok_test::temp_dir dir;
    RAW_DISK_IO dev(dir.write("v.img", image_bytes(65536)));
    std::vector<uint8_t> buf(8192, 0xEE);
    uint32_t n = 100;
    EXPECT_TRUE(dev.read_checked(buf.data(), n, 50));
    EXPECT_TRUE(matches_image(buf.data(), 50, 100));
    n = 100;
    EXPECT_FALSE(dev.read_checked(buf.data(), n, 65536));
    n = 100;
    EXPECT_FALSE(dev.read_raw(buf.data(), n, 65536, false));
    n = 100;
    // The last argument decides whether reading near the end is cut short: 65536 - 65500 gives 36
    // bytes.
    ASSERT_TRUE(dev.read_raw(buf.data(), n, 65500, true));
    EXPECT_EQ(n, 36u);

    dev.set_run_mapping(4096, {{1, 0, 4, false}}, 16384, 1000);
    int32_t size = 1000;
    // 1000 is no multiple of the 4096-byte cluster, so the request is refused and the size kept.
    EXPECT_FALSE(dev.read_volume_clusters(0, buf.data(), size));
    EXPECT_EQ(size, 1000);
    size = 8192;
    // Only the base offset is added, giving device offset 5096. The run list is not applied;
    // through it, file cluster 1 would be LCN 2 at 1000 + 8192 = 9192.
    ASSERT_TRUE(dev.read_volume_clusters(4096, buf.data(), size));
    EXPECT_EQ(size, 8192);
    EXPECT_TRUE(matches_image(buf.data(), 1000 + 4096, 8192));
    size = 8192;
    // The start maps to device offset 61440, which leaves 4096 of the 8192 bytes asked for.
    ASSERT_TRUE(dev.read_volume_clusters(65536 - 1000 - 4096, buf.data(), size));
    EXPECT_EQ(size, 4096);
    dev.mapping.cluster_size = 0;
    size = 8192;
    EXPECT_FALSE(dev.read_volume_clusters(0, buf.data(), size));
}

TEST(RawDiskIo, ChainKindReadsThroughTheChain) {
    RAW_DISK_IO dev;
    auto chain = std::make_unique<fake_chain>();
    // Ownership moves into dev.chain on the next line; this plain pointer stays usable only as
    // long as dev keeps the chain.
    fake_chain* raw = chain.get();
    dev.chain = std::move(chain);
    dev.kind = RAW_DISK_IO::kind_vmware;
    dev.opened = 1;
    dev.size_bytes = 1 << 20;
    std::vector<uint8_t> buf(64, 0xEE);
    uint32_t n = 64;
    ASSERT_TRUE(dev.read(buf.data(), n, 4096));
    EXPECT_EQ(raw->last_offset, 4096u);
    EXPECT_EQ(n, 32u);
    EXPECT_TRUE(all_bytes(buf.data(), 32, 0x5C));
    // The fake wrote 0x5C here as well, so zeros prove that the device clears whatever lies beyond
    // the count the chain reported.
    EXPECT_TRUE(all_bytes(buf.data() + 32, 32, 0));
    uint32_t hi = 0, lo = 0;
    // The size is already set, yet the call fails until the chain reports itself valid.
    EXPECT_FALSE(dev.disk_size_halves(hi, lo));
    raw->is_valid = true;
    EXPECT_TRUE(dev.disk_size_halves(hi, lo));
    EXPECT_EQ(lo, 1u << 20);
    n = 8;
    EXPECT_FALSE(dev.write(buf.data(), n, 0));  // not writable
}

TEST(RawDiskIo, SizeHalvesOfALargeSparseImage) {
    vok_test::temp_dir dir;
    const std::string path = dir.write("big.img", std::string());
    // Extending an empty file leaves a hole that reads as zeros, so an image of 5 GiB plus 512
    // bytes needs hardly any disk space. Its size exceeds 32 bits, which puts 1 in the high half.
    ASSERT_EQ(::truncate(path.c_str(), 0x140000200ll), 0);
    RAW_DISK_IO dev(path);
    ASSERT_TRUE(dev.opened);
    uint32_t hi = 0, lo = 0;
    ASSERT_TRUE(dev.disk_size_halves(hi, lo));
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lo, 0x40000200u);
    uint8_t b[16];
    uint32_t n = 16;
    ASSERT_TRUE(dev.read(b, n, 0x140000000ull));
    EXPECT_TRUE(all_bytes(b, 16, 0));
    dev.start_offset_high = 2;
    dev.start_offset_low = 5;
    // The high half is shifted up by 32 bits and joined with the low one.
    EXPECT_EQ(dev.starting_offset(), 0x200000005ull);
}

TEST(RawDiskIo, NameTablesAndFlags) {
    const struct {
        uint32_t code;
        const char* text;
    } media[] = {{2, "3.5 floppy 1.44MB; 512 bytes/sector"}, {11, "RemovableMedia"}, {12, "FixedMedia"}};
    for (const auto& m : media) {
        std::ostringstream os;
        media_type_text(os, m.code, false);
        EXPECT_EQ(os.str(), m.text);
    }
    std::ostringstream unk, quiet;
    // With the flag set, code 0 is spelled out as unknown; without it, code 7 below writes
    // nothing.
    media_type_text(unk, 0, true);
    media_type_text(quiet, 7, false);
    EXPECT_EQ(unk.str(), "unknown");
    EXPECT_EQ(quiet.str(), "");

    // The index is the bus code, so the order matters. Code 11 has no name of its own, 14 and 15
    // share one, and 18 is the first past the named range.
    const char* bus[] = {"unk", "scsi", "atapi", "ata", "1394", "ssa", "Fibre Chan", "usb", "raid", "iscsi",
                         "sas", "unk", "sd", "mmc", "virtual", "virtual", "storage space", "nvme", "unk"};
    for (uint32_t i = 0; i < sizeof bus / sizeof bus[0]; ++i) EXPECT_EQ(bus_type_text(i), bus[i]) << i;
    EXPECT_EQ(bus_type_text(1000), "unk");

    // The first argument becomes bit 0: true in places 0, 2 and 4 gives 1 + 4 + 16 = 0x15.
    EXPECT_EQ(pack_flag_bits(true, false, true, false, true), 0x15u);
    EXPECT_EQ(pack_flag_bits(false, true, false, true, false), 0x0Au);
    std::ostringstream hx;
    // Base and fill character stay set on the stream, but the width holds for one output only, so
    // setw comes right before the number.
    hex_zero_fill(hx) << std::setw(4) << 26;
    EXPECT_EQ(hx.str(), "001a");
}
