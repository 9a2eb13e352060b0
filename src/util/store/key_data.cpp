/*
 * Builds the note of which keys an id was given: a record starts with one indexed value or with
 * three ready lists, and later texts are appended to the string list.
 */
#include "util/store/key_data.h"

key_data::key_data(uint64_t value, uint32_t index) : m_u64s{{index, value}} {}

key_data::key_data(double value, uint32_t index) : m_doubles{{index, value}} {}

key_data::key_data(const char* text, uint32_t index)
{
    append_string(text, index);
}

key_data::key_data(const std::vector<string_array_w_index>& strings, const std::vector<ulong64_array_w_index>& u64s,
                   const std::vector<double_array_w_index>& doubles)
    : m_strings(strings), m_u64s(u64s), m_doubles(doubles)
{
}

bool key_data::append_string(const char* text, uint32_t index)
{
    if (text) m_strings.push_back({index, text});
    return true;
}
