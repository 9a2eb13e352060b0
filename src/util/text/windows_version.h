#pragma once
// Windows versions named from build numbers, platform/major/minor triples or
// keywords, as version codes that order versions and tell editions apart;
// and the description of the machine the program runs on.
#include <cstdint>
#include <ostream>
#include <string>

// Low 16 bits of the build: "WinXP" (2600) ... "Win10" (9601-19045), then
// "post Win10"; "<unk>" below 2600.
std::string windows_name_from_build(uint32_t build);
// Code of the version (base, variant 1 with flag_a, variant 2 with flag_a
// and flag_b or flag_c); 1 with "<unk>", 2 with "Win9x" for platform != 2.
uint32_t windows_version_name(std::string& name, uint32_t platform_id, uint32_t major, uint32_t minor, bool flag_a,
                              bool flag_b, bool flag_c, uint32_t build);
uint32_t windows_version_name(std::string& name, uint32_t platform_id, uint32_t major, uint32_t minor, bool flag_a);
// Lowercases the caller's text; the code of the first keyword found, else 1.
uint32_t windows_version_code(std::string& keyword);
// The version code of a build number (its low 16 bits).
uint32_t windows_code_from_build(uint32_t build);

struct system_info {
    uint8_t is_64bit = 0;
    std::string os_name;
    std::string version;    // uname version
    std::string build;      // uname release
    std::string node_name;  // may be empty
    std::string machine;
};
// From uname(2); os_name from /etc/os-release when it says, else the kernel name.
bool load_system_info(system_info& info);
std::ostream& write_system_info(const system_info& info, std::ostream& os);
