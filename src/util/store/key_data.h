#pragma once
// The keys a multi-key store added for one record id, each tagged with the
// number of the index that holds it; the store reads it back to remove the
// record from every index at once.
#include <cstdint>
#include <string>
#include <vector>

struct string_array_w_index {
    uint32_t index = 0;
    std::string value;
};

struct ulong64_array_w_index {
    uint32_t index = 0;
    uint64_t value = 0;
};

struct double_array_w_index {
    uint32_t index = 0;
    double value = 0;
};

class key_data {
public:
    key_data(uint64_t value, uint32_t index);
    key_data(double value, uint32_t index);
    // A null text gives an empty record.
    key_data(const char* text, uint32_t index);
    key_data(const std::vector<string_array_w_index>& strings, const std::vector<ulong64_array_w_index>& u64s,
             const std::vector<double_array_w_index>& doubles);

    // Appends {index, text}; a null text appends nothing. Always true.
    bool append_string(const char* text, uint32_t index);

    std::vector<string_array_w_index> m_strings;
    std::vector<ulong64_array_w_index> m_u64s;
    std::vector<double_array_w_index> m_doubles;
};
