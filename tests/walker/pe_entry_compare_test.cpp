// The entry-point file offset of the programs made by
// scripts/make_pe_samples.sh, against python3-pefile's reading of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "walker/byte_signatures.h"

namespace {

// A python3 that can import pefile, or "".
std::string pefile_python()
{
    // The interpreter found through PATH is tried first, then the fixed path. Exit status 0 proves
    // that the import itself worked, not just that python3 exists.
    for (const std::string python : {"python3", "/usr/bin/python3"}) {
        const auto r = vok_test::run_process(python, {"-c", "import pefile"});
        if (r.status == 0) return python;
    }
    return "";
}

}  // namespace

TEST(PeEntryPointCompare, AgreesWithPefile)
{
    const std::string python = pefile_python();
    if (python.empty()) VOK_SKIP() << "python3-pefile is not installed";
    // The script prints the magic in decimal, so 0x10B arrives as 267 and 0x20B as 523. The entry
    // point is stored as an RVA, which pefile maps to a file offset.
    const char* script =
        "import pefile, sys\n"
        "p = pefile.PE(sys.argv[1])\n"
        "print(p.OPTIONAL_HEADER.Magic, p.get_offset_from_rva(p.OPTIONAL_HEADER.AddressOfEntryPoint))\n";
    for (const auto& [name, magic] : std::vector<std::pair<std::string, int>>{{"pe32.exe", 0x10B}, {"pe64.exe", 0x20B}}) {
        const std::string path = vok_test::source_path("tests/data/walker/" + name);
        const auto r = vok_test::run_process(python, {"-c", script, path});
        ASSERT_EQ(r.status, 0) << r.err;
        int read_magic = 0;
        unsigned long expected = 0;
        // Both numbers must parse, otherwise the zero initial values would be compared as if
        // pefile had printed them.
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %lu", &read_magic, &expected), 2) << r.out;
        EXPECT_EQ(read_magic, magic) << name;
        const std::string bytes = vok_test::read_file(path);
        uint32_t offset = 0;
        ASSERT_TRUE(pe::get_pe_entrypoint(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), offset))
            << name;
        EXPECT_EQ(offset, expected) << name;
        // Equality alone would also hold if both readers gave 0.
        EXPECT_GT(offset, 0u) << name;
    }
}
