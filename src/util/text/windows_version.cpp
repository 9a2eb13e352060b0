/*
 * Turns build numbers, version triples and keywords into names and codes that share one numbering,
 * so 0x1010 is the base code of Win7 in each lookup that yields codes. The lookups keep no state
 * between calls. The system part stands apart: load_system_info fills a structure from the
 * platform layer, and write_system_info prints it.
 */
#include "util/text/windows_version.h"

#include "platform/platform.h"
#include "util/text/case_trim.h"

std::string windows_name_from_build(uint32_t build) {
    // Higher bits are dropped first, so 0xF0001DB1 is treated as 7601 and gives "Win7".
    const uint32_t b = build & 0xFFFF;
    if (b < 2600) return "<unk>";
    if (b == 2600) return "WinXP";
    if (b <= 3790) return "Win03";
    if (b <= 6002) return "Vista";
    if (b <= 7601) return "Win7";
    if (b <= 9600) return "Win8";
    if (b <= 19045) return "Win10";
    return "post Win10";
}

uint32_t windows_version_name(std::string& name, uint32_t platform_id, uint32_t major, uint32_t minor, bool flag_a,
                              bool flag_b, bool flag_c, uint32_t build) {
    name = "<unk>";
    if (platform_id != 2) {
        name = "Win9x";
        return 2;
    }
    struct version {
        const char* name;
        uint32_t base;
        const char* suffix;
    };
    static const version xp{"WinXP", 0x100, ""}, w03{"Win03", 0x104, " or WinXP64"},
        vista{"Vista", 0x1000, " or Win2008"}, w7{"Win7", 0x1010, " or Win2008/R2"}, w8{"Win8", 0x1020, " or Win2012/R1"},
        w81{"Win8.1", 0x1028, " or Win2012/R2"}, w10{"Win10", 0x1030, " or Win2016"};
    const version* v = nullptr;
    if (major == 4) {
        name = "NT4";
        return 0x10;
    }
    if (major == 5) {
        if (minor == 0) {
            name = "Win2k";
            return 0x11;
        }
        // A minor number without an entry leaves v null, which ends in code 1 with the name still
        // "<unk>".
        v = minor == 1 ? &xp : minor == 2 ? &w03 : nullptr;
    } else if (major == 6) {
        v = minor == 0 ? &vista : minor == 1 ? &w7 : minor == 2 ? &w8 : minor == 3 ? &w81 : nullptr;
    } else if (major == 10) {
        if (minor != 0) {
            name = "Post Win10";
            return 22000;
        }
        v = &w10;
    }
    if (!v) return 1;
    name = v->name;
    uint32_t step = 0;  // 0 base, 1 variant 1, 2 variant 2
    // flag_b and flag_c count only together with flag_a; alone they leave the base code.
    if (flag_a) step = (flag_b || flag_c) ? 2 : 1;
    if (step == 2) name += v->suffix;
    // For these two versions a known build replaces the plain step with a table value. Vista with
    // only flag_a has step 1: build 6001 gives 0x1000 + 7, build 6000 gives 0x1000 + 5, and build
    // 0 falls through to 0x1001.
    if ((v == &vista || v == &w7) && build != 0) {
        const bool service_pack = build == 6001 || build == 7601;
        static const uint32_t sp[3] = {4, 7, 8}, other[3] = {3, 5, 6};
        return v->base + (service_pack ? sp[step] : other[step]);
    }
    return v->base + step;
}

uint32_t windows_version_name(std::string& name, uint32_t platform_id, uint32_t major, uint32_t minor, bool flag_a) {
    // With flag_c fixed to true, flag_a selects variant 2: version 10.0 gives 0x1032 and "Win10 or
    // Win2016".
    return windows_version_name(name, platform_id, major, minor, flag_a, false, true, 0);
}

uint32_t windows_version_code(std::string& keyword) {
    to_lower(keyword);
    // Table order decides, not the position in the text. "win8.1" must come before "win8", which
    // is a substring of it and would otherwise match first.
    static const struct {
        const char* key;
        uint32_t code;
    } keys[] = {{"win10", 0x1030}, {"win8.1", 0x1028}, {"win8", 0x1020}, {"win7", 0x1010}, {"vista", 0x1000},
                {"win03", 0x104},  {"winxp", 0x100},   {"win2k", 0x11},  {"nt4", 0x10}};
    for (const auto& k : keys)
        if (keyword.find(k.key) != std::string::npos) return k.code;
    return 1;
}

uint32_t windows_code_from_build(uint32_t build) {
    const uint32_t b = build & 0xFFFF;
    if (b == 2600) return 0x100;
    if (b >= 2601 && b <= 3790) return 0x104;
    if (b >= 3791 && b <= 6002) return 0x1000;
    if (b >= 6003 && b <= 7601) return 0x1010;
    // Build 9600 lands here too, so a build number never yields 0x1028.
    if (b >= 7602 && b <= 9600) return 0x1020;
    if (b >= 9601 && b <= 19044) return 0x1030;
    if (b < 22000) return 1;  // 19045 included, as stored outputs expect
    return 22000;
}

bool load_system_info(system_info& info) {
    info = system_info{};
    platform::uname_facts u;
    if (!platform::system_uname(u)) return false;
    info.node_name = u.nodename;
    info.version = u.version;
    info.build = u.release;
    info.machine = u.machine;
    // "x86_64" and "aarch64" contain the digits; s390x does not and has to be named.
    info.is_64bit = (u.machine.find("64") != std::string::npos || u.machine == "s390x") ? 1 : 0;
    std::string os = platform::os_version();
    info.os_name = os != "unknown" ? os : u.sysname;
    return true;
}

std::ostream& write_system_info(const system_info& info, std::ostream& os) {
    os << "os       : " << info.os_name << std::endl;
    if (!info.node_name.empty()) os << "nodename : " << info.node_name << std::endl;
    os << "version  : " << info.version << std::endl;
    os << "build    : " << info.build << std::endl;
    os << "machine  : " << (info.is_64bit ? "64 bit" : "32 bit") << std::endl;
    return os;
}
