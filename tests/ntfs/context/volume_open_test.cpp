// Open front ends: the source type a name selects, device names through the
// platform layer (pointed at a scratch folder), open-and-find, the holder.
#include <gtest/gtest.h>

#include <unistd.h>

#include "frame/options/cmd_params.h"
#include "ntfs/context/volume_holder.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

// Each test gets its own scratch folder and its own unpacked image there. The drive prefix is
// state of the platform layer and not of the fixture, so it has to be put back afterwards or later
// tests would look for drives in a deleted folder.
struct open_volume : ::testing::Test {
    vok_test::temp_dir dir;
    std::string image;
    std::string saved_prefix;

    void SetUp() override
    {
        std::string why;
        image = ntfs_test::unpack_image_in(dir, "ntfs_dirs", "dirs", 0, &why);
        if (image.empty()) VOK_SKIP() << why;
        saved_prefix = platform::physical_drive_prefix();
        // Physical drive 0 and "\\.\" names now live in the scratch folder.
        platform::set_physical_drive_prefix(dir.file("sd"));
        // Drive 0 becomes the prefix plus the letter a, so "sda" is the name that both
        // PhysicalDrive0 and drive number 0 must arrive at.
        ASSERT_EQ(::symlink(image.c_str(), dir.file("sda").c_str()), 0);
    }
    // gtest runs TearDown also after a skipped SetUp. saved_prefix is still empty then, and the
    // prefix, which was not changed yet, is left alone.
    void TearDown() override
    {
        if (!saved_prefix.empty()) platform::set_physical_drive_prefix(saved_prefix);
    }
};

}  // namespace

// Two leading backslashes give 35, even for an image file on a share; a bare drive letter, with or
// without its backslash, gives 32; the other names give 33 and the empty name 0.
TEST(OpenFrontEnds, SourceTypeFromPath)
{
    struct row {
        const wchar_t* path;
        uint32_t type;
    } rows[] = {
        {L"\\\\.\\PhysicalDrive1", 35}, {L"\\\\server\\share\\disk.img", 35}, {L"C:\\", 32}, {L"C:", 32},
        {L"C:\\image.dd", 33},          {L"image.dd", 33},                    {L"/dev/rdisk2s1", 33}, {L"", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(ntfs_path_source_type(r.path), r.type);
}

TEST_F(open_volume, ImagesAndDevicesOpenReadOnly)
{
    CNtfs* v = reinterpret_cast<CNtfs*>(1);
    ASSERT_TRUE(open_ntfs_path(image, 0, &v, true, false));
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->is_disk_writable());
    delete v;

    // The pointer starts as a non-null dummy, so finding null afterwards proves that the failed
    // open cleared it.
    v = reinterpret_cast<CNtfs*>(1);
    EXPECT_FALSE(open_ntfs_path(std::string(""), 0, &v, false, false));
    EXPECT_EQ(v, nullptr);
    EXPECT_FALSE(open_ntfs_path(dir.file("absent.img"), 0, &v, false, false));
    EXPECT_EQ(v, nullptr);

    // Three spellings of one device: a drive name whose number becomes a letter, the device's own
    // name, and the bare number. Each success hands over a volume that the caller deletes.
    ASSERT_TRUE(open_ntfs_device_path(L"\\\\.\\PhysicalDrive0", 0, &v, false, false));
    delete v;
    ASSERT_TRUE(open_ntfs_device_path(L"\\\\.\\sda", 0, &v, false, false));
    delete v;
    ASSERT_TRUE(open_ntfs_drive(0, 0, &v, false, false));
    delete v;
    // v still holds the address deleted above, so the null check below shows that a refused name
    // also resets the pointer.
    EXPECT_FALSE(open_ntfs_device_path(L"C:", 0, &v, false, false));
    EXPECT_FALSE(open_ntfs_device_path(L"\\\\?\\Volume", 0, &v, false, false));
    EXPECT_EQ(v, nullptr);
}

TEST_F(open_volume, DriveLettersNameNoDevice)
{
    CNtfs* v = nullptr;
    testing::internal::CaptureStderr();
    // Type 32 cuts the path down to its letter: "F:\case\x" is tried as "F:", which is the name
    // the message gives.
    EXPECT_FALSE(open_ntfs_volume(std::string("F:\\case\\x"), &v, false, false, 32));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "prob opening volume: F: (no device of this system has that name)\n");
    EXPECT_EQ(v, nullptr);
    // Type 33 opens the whole path (here a missing file).
    EXPECT_FALSE(open_ntfs_volume(std::string("F:\\case\\x"), &v, false, false, 33));
    EXPECT_EQ(v, nullptr);
}

TEST_F(open_volume, ShadowCopyNameFallsBackToItsDevice)
{
    // The device part of the name exists (as a file of that name in the
    // device folder); the whole name does not.
    ASSERT_EQ(::symlink(image.c_str(), dir.file("GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7").c_str()), 0);
    CNtfs* v = nullptr;
    // No file has the whole name with "\Windows" at its end, so the open succeeds only by cutting
    // the name back to the device part. Copy8 below has no link at all, and there the fallback
    // fails too.
    ASSERT_TRUE(open_ntfs_by_name(&v, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7\\Windows", 255, 0));
    delete v;
    v = nullptr;
    EXPECT_TRUE(open_ntfs_by_name(&v, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy7", 255, 0));
    delete v;
    v = nullptr;
    EXPECT_FALSE(open_ntfs_by_name(&v, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy8\\Windows", 255, 0));
    EXPECT_TRUE(open_ntfs_by_name(&v, image, 255, 0));
    delete v;
}

TEST_F(open_volume, OpenAndFind)
{
    cmd_params options(0, false);
    CNtfs* v = nullptr;
    uint64_t record = 0, parent = 0;
    std::wstring resolved;
    struct row {
        const wchar_t* path;
        bool ok;
        uint64_t record;
        const wchar_t* resolved;
    } rows[] = {
        {L".", true, 5, L"."},
        {L"\\.", true, 5, L"\\."},
        {L"\\", true, 5, L"\\"},
        {L"\\docs\\report.txt", true, 378, L"\\docs\\report.txt"},
        {L"\\docs\\absent", false, 66, L""},
    };
    for (const auto& r : rows) {
        // A dummy text shows that each call writes the resolved path: the row that is not found
        // must empty it. The record is written on failure too, as 66 there is not the 378 left by
        // the row before.
        resolved = L"x";
        EXPECT_EQ(open_path_and_find_inode(&v, record, parent, &resolved, uni::to_wide(image), 0, r.path, false,
                                           &options, false, false),
                  r.ok)
            << uni::to_utf8(r.path);
        ASSERT_NE(v, nullptr) << "the volume stays open also when the path is not found";
        EXPECT_EQ(record, r.record);
        EXPECT_EQ(resolved, r.resolved);
        delete v;
        v = nullptr;
    }
    // The dummy is replaced by the path in NTFS form: slashes become backslashes.
    std::string resolved8 = "kept";
    EXPECT_TRUE(open_drive_and_find_inode(&v, record, &resolved8, 0, 0, "/docs/MixedCase.txt", true, &options, false,
                                          false));
    EXPECT_EQ(record, 379u);
    EXPECT_EQ(resolved8, "\\docs\\MixedCase.txt");
    delete v;
    v = nullptr;
    EXPECT_TRUE(open_path_and_find_inode(&v, record, image, "\\RECYCLER", &options, false, false));
    EXPECT_EQ(record, 105u);
    delete v;
    v = nullptr;
    // The volume comes from the image path, as no device named Copy2 exists in the scratch folder.
    // The device part of the snapshot name is dropped and the rest is looked up from the root.
    EXPECT_TRUE(open_snapshot_path_and_find_inode(
        record, &v, &resolved, 0, uni::to_wide(image), 0,
        L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy2\\System Volume Information", false, &options, false,
        false));
    EXPECT_EQ(record, 117u);
    EXPECT_EQ(resolved, L"\\System Volume Information");
    delete v;
    v = nullptr;
    EXPECT_FALSE(open_volume_and_find_inode(&v, record, "", &options, false, false));
    std::vector<std::string> none;
    EXPECT_FALSE(open_ntfs_vmdk(none, 0, &v, false, false));
    EXPECT_FALSE(open_ntfs_vmdk(std::vector<std::string>{dir.file("absent.vmdk")}, 0, &v, false, false));
    EXPECT_EQ(v, nullptr);
}

TEST_F(open_volume, Holder)
{
    cmd_params options(0, false);
    ntfs_volume_holder holder;
    ASSERT_TRUE(attach_volume_by_name(&holder, image, &options, 255, 0));
    EXPECT_EQ(options.volume_holder, &holder);
    ASSERT_NE(holder.get_volume(), nullptr);
    ASSERT_NE(holder.get_mft_context(), nullptr);
    // The reader context is made once and handed out again, so both calls give the same address.
    EXPECT_EQ(holder.get_mft_context(), holder.get_mft_context());
    ntfs_volume_holder second;
    // The arguments are those of the first call, but options already points at a holder: the
    // attach fails and the second holder stays without a volume.
    EXPECT_FALSE(attach_volume_by_name(&second, image, &options, 255, 0));
    EXPECT_EQ(second.volume, nullptr);

    // Drive letters name no device here, so the reopen fails. The volume held before is gone all
    // the same, so a caller can't go on with it after a failure.
    EXPECT_FALSE(reopen_volume_by_letter(&holder, "C:\\"));
    EXPECT_TRUE(holder.drive_letter.empty());
    EXPECT_EQ(holder.volume, nullptr);
    // The letter is compared without regard to case or to what follows it in the path, and an
    // empty path matches too.
    holder.drive_letter = "c";
    EXPECT_TRUE(holder_letter_matches(holder, "C:\\"));
    EXPECT_TRUE(holder_letter_matches(holder, ""));
    EXPECT_FALSE(holder_letter_matches(holder, "d:"));
}
