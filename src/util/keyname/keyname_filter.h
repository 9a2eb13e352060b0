#pragma once
// One entry of a key-name filter list: a key name with option markers ("!"
// followed by letters, some with digits or a bracketed text) anywhere in it.
// Parsing takes the markers out, records them as flag bits and arguments, and
// keeps the trimmed rest as the key name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kn {
// Bits of keyname_filter::m_flags.
constexpr uint64_t R = 1ull << 0;
constexpr uint64_t WP = 1ull << 2;
constexpr uint64_t TF = 1ull << 3;
constexpr uint64_t TU = 1ull << 4;
constexpr uint64_t TO = 1ull << 5;
constexpr uint64_t TG = 1ull << 6;
constexpr uint64_t TMG = 1ull << 7;
constexpr uint64_t TS = 1ull << 8;
constexpr uint64_t TAA = 1ull << 9;
constexpr uint64_t TH = 1ull << 10;
constexpr uint64_t TC = 1ull << 11;
constexpr uint64_t TMZ = 1ull << 12;
constexpr uint64_t DM = 1ull << 14;
constexpr uint64_t DA = 1ull << 15;
constexpr uint64_t DC = 1ull << 16;
constexpr uint64_t DB = 1ull << 17;
constexpr uint64_t TAH = 1ull << 19;
constexpr uint64_t ALL_DATES = 1ull << 20;  // the text is "(all dates)"
constexpr uint64_t Z = 1ull << 21;
constexpr uint64_t AFN = 1ull << 32;
constexpr uint64_t S = 1ull << 34;
constexpr uint64_t UNNAMED = 1ull << 35;  // the text starts with "(unnamed)"
constexpr uint64_t NR = 1ull << 43;
constexpr uint64_t OTHER_FIELDS = 1ull << 44;  // the text is "(other fields)"
constexpr uint64_t BP = 1ull << 45;
constexpr uint64_t SR = 1ull << 46;
constexpr uint64_t SP = 1ull << 47;
constexpr uint64_t SC = 1ull << 48;
constexpr uint64_t SS = 1ull << 49;
constexpr uint64_t CFN = 1ull << 50;
constexpr uint64_t CT = 1ull << 51;
constexpr uint64_t SK = 1ull << 52;
constexpr uint64_t L2TS = 1ull << 53;
constexpr uint64_t SKV = 1ull << 55;
constexpr uint64_t AN = 1ull << 56;
constexpr uint64_t AP = 1ull << 57;
constexpr uint64_t AF = 1ull << 58;
constexpr uint64_t B64 = 1ull << 59;
constexpr uint64_t JC = 1ull << 60;
constexpr uint64_t DE = 1ull << 61;
}  // namespace kn

class keyname_filter {
public:
    std::string m_key_name;
    std::string m_field_name;
    int32_t m_index = -1;
    uint64_t m_flags = 0;
    uint8_t m_parsed = 0;
    uint32_t m_count = 0;
    uint32_t m_arg = 0;  // shared by every numbered marker: the last one handled wins
    std::map<std::string, std::string> m_pairs;
    std::vector<std::string> m_sr_texts;
    std::string m_sc_text;

    keyname_filter() = default;
    keyname_filter(const keyname_filter&) = default;
    keyname_filter& operator=(const keyname_filter&) = default;
    ~keyname_filter() = default;

    // Works on the caller's text: on return it holds the key name as well.
    bool parse_spec(std::string& text);
    void clear();
    // The preferences path of a numeric mask text; "" when it is no number.
    static std::string get_common_path(const std::string& text);
};

// "Library/", "Preferences/", "SyncedPreferences/", "Calendars/", "Safari/",
// "SystemConfiguration/" for the bits 0x1, 0x2, 0x4, 0x20, 0x8, 0x10, in
// that order.
std::string preferences_path(uint64_t mask);
