// What the output guard reads of the system about FUSE daemons and evidence
// sets: the connection an fdinfo text names, whether /proc's options hide
// processes, the members of a segmented image, a VMDK descriptor's extents
// and the signatures of archives.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/fuse_daemons.h"

namespace {

using platform::device_number;

}  // namespace

// The number in the fdinfo text is split as the kernel packs a device: the major above the low 20
// bits, the minor in them. So 7340032 is 7 * 1048576, giving (7, 0), and 1048831 is 1048576 + 255,
// giving (1, 255).
TEST(FuseDaemons, TheConnectionAnFdinfoNames) {
    struct row {
        const char* text;
        bool named;
        uint64_t dev;
    };
    // A last line without a newline still counts. An empty value, digits with a letter behind them
    // and 99999999999, which is more than 32 bits hold, are each refused rather than cut to a
    // number.
    const row rows[] = {
        {"pos:\t0\nflags:\t0100002\nmnt_id:\t23\nino:\t100\nfuse_connection:\t41\n", true, device_number(0, 41)},
        // fuseblk: the block device's number, as the kernel makes it.
        {"pos:\t0\nflags:\t0100002\nfuse_connection:\t7340032\n", true, device_number(7, 0)},
        {"fuse_connection:\t1048831", true, device_number(1, 255)},
        {"pos:\t0\nflags:\t0100002\nmnt_id:\t23\nino:\t100\n", false, 0},  // an older kernel, or not attached
        {"fuse_connection:\t\n", false, 0},
        {"fuse_connection:\t12x\n", false, 0},
        {"fuse_connection:\t99999999999\n", false, 0},
    };
    for (const row& r : rows) {
        uint64_t dev = 0;
        EXPECT_EQ(platform::fuse_connection_of(r.text, dev), r.named) << r.text;
        // The device is compared only where a connection is named, so the test sets no rule for
        // what a refusal leaves in `dev`.
        if (r.named) {
            EXPECT_EQ(dev, r.dev) << r.text;
        }
    }
}

// The answer depends on the mount options, the user id and the groups of the caller together: a
// hiding mode alone does not settle it.
TEST(FuseDaemons, ProcOptionsThatHideProcesses) {
    EXPECT_TRUE(platform::proc_hides_processes("rw,hidepid=invisible", 1000, {1000}));
    EXPECT_TRUE(platform::proc_hides_processes("rw,hidepid=2", 1000, {1000}));
    EXPECT_TRUE(platform::proc_hides_processes("rw,hidepid=1", 1000, {1000}));
    EXPECT_FALSE(platform::proc_hides_processes("rw,hidepid=0", 1000, {1000}));
    EXPECT_FALSE(platform::proc_hides_processes("rw", 1000, {1000}));
    EXPECT_FALSE(platform::proc_hides_processes("rw,hidepid=2", 0, {0}));              // root sees all
    // The same options give opposite answers here and in the next line: group 27 is among the
    // caller's groups here and is missing there.
    EXPECT_FALSE(platform::proc_hides_processes("rw,hidepid=2,gid=27", 1000, {1000, 27}));  // the group that sees
    EXPECT_TRUE(platform::proc_hides_processes("rw,hidepid=2,gid=27", 1000, {1000}));
}

// A family is made from one name and other names are then held against it. The stem, the kind of
// extension and its width must agree, while letter case does not matter: "case.e03" goes with
// "case.E01", but "ev.0002" does not go with "ev.001".
TEST(FuseDaemons, MembersOfASet) {
    struct row {
        const char* name;
        const char* other;
        bool same;
    };
    // EWF numbering runs from 01 to 99 and then goes on in letters, which is why "case.EAA"
    // follows "case.E99".
    const row rows[] = {
        {"case.E01", "case.E02", true},     {"case.E01", "case.E99", true},   {"case.E99", "case.EAA", true},
        {"case.E01", "case.e03", true},     {"case.E01", "other.E02", false}, {"case.E01", "case.L01", false},
        {"case.Ex01", "case.Ex02", true},   {"case.Ex01", "case.E02", false}, {"case.L01", "case.L02", true},
        {"case.s01", "case.s02", true},     {"ev.001", "ev.002", true},       {"ev.001", "ev.0002", false},
        {"ev.001", "ev.E01", false},        {"ev.aa", "ev.ab", true},         {"ev.aa", "ev.001", false},
        {"a.b.E01", "a.b.E02", true},       {"a.b.E01", "a.c.E02", false},    {"case.E01", "case.E01.txt", false},
    };
    for (const row& r : rows) {
        platform::set_family family;
        ASSERT_TRUE(platform::set_family_of(r.name, family)) << r.name;
        EXPECT_EQ(platform::same_set(family, r.other), r.same) << r.name << " " << r.other;
    }
    platform::set_family family;
    // None of these gives a family: ".E01" has no stem, "ev.1" and "case.E1" are too short, and
    // "case.E0A" mixes a digit with a letter. "case.F01" fails because a first letter past E is
    // taken with letters only, as in "case.FAA".
    for (const char* name : {"report.bin", "case", ".E01", "ev.1", "ev.a", "case.E1", "case.E0A", "case.F01", "case.D01",
                             "case.Fx01", "case.Sx01", "case.Ax01"})
        EXPECT_FALSE(platform::set_family_of(name, family)) << name;
}

// Past ".EZZ" an EWF set goes on with ".FAA" ... ".ZZZ" (".FxAA" after
// ".ExZZ", ".MxAA" after ".LxZZ", ".taa" after ".szz"): such names are of
// the set, to be told from a plain file's (".txt") by their bytes (`past`).
TEST(FuseDaemons, MembersOfASetPastTheFirstLetter) {
    struct row {
        const char* name;
        const char* other;
        bool same;
        bool past;
    };
    // `past` speaks of the second name as seen from the first one's family, so swapping a pair can
    // change it: "case.FAA" is past for "case.E01", while "case.E01" is not past for "case.FAA".
    // The x forms are a series apart, so "case.FxAA" belongs with "case.Ex01" and not with
    // "case.E01".
    const row rows[] = {
        {"case.E01", "case.FAA", true, true},     {"case.EZZ", "case.FAA", true, true},
        {"case.E01", "case.ZZZ", true, true},     {"case.E01", "case.fab", true, true},
        {"case.E01", "case.LAA", true, true},     {"case.E01", "case.SAA", true, true},
        {"case.E01", "case.txt", true, true},     {"case.E01", "case.EAA", true, false},
        {"case.E01", "case.F01", false, false},   {"case.E01", "case.FxAA", false, false},
        {"case.E01", "other.FAA", false, false},  {"case.Ex01", "case.FxAA", true, true},
        {"case.Ex01", "case.ZxZZ", true, true},   {"case.Ex01", "case.FAA", false, false},
        {"case.Lx01", "case.MxAA", true, true},   {"case.Lx01", "case.FxAA", false, false},
        {"case.L01", "case.MAA", true, true},     {"case.L01", "case.FAA", false, false},
        {"case.s01", "case.taa", true, true},     {"case.s01", "case.faa", false, false},
        {"case.FAA", "case.E01", true, false},    {"case.FAA", "case.FAB", true, true},
        {"case.FAA", "case.EAB", true, false},    {"case.MAA", "case.LAB", true, true},
        {"case.MxAA", "case.Lx01", true, false},  {"case.MxAA", "case.E01", false, false},
    };
    for (const row& r : rows) {
        platform::set_family family;
        ASSERT_TRUE(platform::set_family_of(r.name, family)) << r.name;
        // Starts as the opposite of what is expected, so a call that returns true without setting
        // `past` fails the check below.
        bool past = !r.past;
        EXPECT_EQ(platform::same_set(family, r.other, &past), r.same) << r.name << " " << r.other;
        // For a name outside the set `past` has no meaning here and is left unchecked.
        if (r.same) EXPECT_EQ(past, r.past) << r.name << " " << r.other;
    }
    // A name of that form is a set's only by its bytes: its own family says
    // so.
    platform::set_family family;
    ASSERT_TRUE(platform::set_family_of("report.txt", family));
    EXPECT_TRUE(family.past);
    // ".EZZ" is the last name under the letter E itself, so it needs no look at the bytes, unlike
    // ".FAA" right after it.
    ASSERT_TRUE(platform::set_family_of("case.EZZ", family));
    EXPECT_FALSE(family.past);

    // The lengths are given because these signatures hold a zero byte, at which a string made from
    // the bare literal would end. Bytes after the signature, such as the \x01 here, do no harm.
    EXPECT_TRUE(platform::ewf_segment_head(std::string("EVF\x09\x0d\x0a\xff\x00\x01", 9)));
    EXPECT_TRUE(platform::ewf_segment_head(std::string("LVF\x09\x0d\x0a\xff\x00", 8)));
    EXPECT_TRUE(platform::ewf_segment_head(std::string("EVF2\x0d\x0a\x81\x00", 8)));
    EXPECT_TRUE(platform::ewf_segment_head(std::string("LEF2\x0d\x0a\x81\x00", 8)));
    // The three letters alone are not enough: a head shorter than the signature is refused.
    EXPECT_FALSE(platform::ewf_segment_head("EVF"));
    EXPECT_FALSE(platform::ewf_segment_head(""));
    EXPECT_FALSE(platform::ewf_segment_head("notes of the examiner"));
}

// Names come from the extent lines only, in their order; quoted values elsewhere, such as
// createType, are not taken. A name may hold a space and be followed by an offset. The ZERO extent
// has no file and the empty name is dropped, so four extent lines give two names.
TEST(FuseDaemons, TheExtentsOfAVmdkDescriptor) {
    const std::string descriptor =
        "# Disk DescriptorFile\nversion=1\nencoding=\"UTF-8\"\nCID=fffffffe\nparentCID=ffffffff\n"
        "createType=\"twoGbMaxExtentSparse\"\n\n# Extent description\nRW 4192256 SPARSE \"disk-s001.vmdk\"\n"
        "RDONLY 2048 FLAT \"disk flat.vmdk\" 0\nNOACCESS 10 ZERO\nRW 8 SPARSE \"\"\n\n# The Disk Data Base\n"
        "ddb.adapterType = \"lsilogic\"\n";
    EXPECT_EQ(platform::vmdk_extent_names(descriptor), (std::vector<std::string>{"disk-s001.vmdk", "disk flat.vmdk"}));
    // The extent lines are unchanged here, yet four bytes put before the descriptor leave no
    // names: how the text begins decides whether it is read at all.
    EXPECT_EQ(platform::vmdk_extent_names("KDMV" + descriptor), std::vector<std::string>{});
    EXPECT_EQ(platform::vmdk_extent_names(""), std::vector<std::string>{});
}

TEST(FuseDaemons, ArchiveSignatures) {
    std::string tar(512, '\0');
    // The tar mark stands at byte 257 of the header, not at its start, so a head must reach at
    // least that far to show it.
    tar.replace(257, 6, std::string("ustar\0", 6));
    std::string tail(512, 'x');
    // The mark is 32 bytes before the end, while a ZIP end record without a comment takes 22: it
    // has to be searched for, not just looked up at one fixed distance.
    tail.replace(480, 4, "PK\x05\x06");
    // Each pair is the first bytes of a file and its last bytes. A signature in either is enough,
    // as the row with a plain program's head and a ZIP's tail shows.
    const std::pair<std::string, std::string> found[] = {
        {std::string("PK\x03\x04", 4) + "rest", ""},           // ZIP, AFF4
        {std::string("PK\x05\x06", 4) + std::string(18, '\0'), ""},
        {std::string("7z\xbc\xaf\x27\x1c", 6), ""},
        {"Rar!\x1a\x07" + std::string("\x00", 1), ""},
        {"Rar!\x1a\x07\x01" + std::string("\x00", 1), ""},
        {tar, ""},
        {"MZ self-extracting", tail},                          // a ZIP's end record at its end
        {"plain", std::string(511, 'y') + "conectix" + std::string(3, 'z')},  // ignored: not at its place
    };
    // Stops one short of the end: the last row is the one expected to fail and is checked alone
    // below. A new signature row must therefore go before it.
    for (size_t i = 0; i + 1 < std::size(found); ++i)
        EXPECT_TRUE(platform::storage_signature(found[i].first, found[i].second)) << i;
    EXPECT_FALSE(platform::storage_signature(found[std::size(found) - 1].first, found[std::size(found) - 1].second));
    EXPECT_FALSE(platform::storage_signature("a report\nwith rows\n", "a report\nwith rows\n"));
}
