#include "ntfs/index/index_entry_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "disk/file_reference.h"
#include "util/text/case_trim.h"

namespace {

// The live map's order of two parent records: that of their keys' texts
// (at least 10 digits, zero-padded, then "_"), which is the numbers' own
// order while both have 10 digits or fewer.
bool parent_before(uint64_t a, uint64_t b)
{
    constexpr uint64_t k_ten_digits = 10000000000ull;
    if (a == b) return false;
    if (a < k_ten_digits && b < k_ten_digits) return a < b;
    // Forged parents only: their key texts, kept from one comparison to
    // the next.
    thread_local std::string x, y;
    indx_parent_name_key(x, a, std::string());
    indx_parent_name_key(y, b, std::string());
    return x < y;
}

}  // namespace

void index_entry_list::clear()
{
    m_live.clear();
    m_slack.clear();
    m_names.clear();
}

void index_entry_list::take(const index_entry_met& entry)
{
    item i;
    i.reference = entry.file_reference();
    i.parent = reference_record(entry.parent_reference());
    i.folder = entry.is_directory() ? 1 : 0;
    if (entry.kind != index_entry_met::live) {
        m_slack.push_back(i);
        return;
    }
    i.name_space = entry.name_namespace();
    i.name_at = m_names.size();
    append_index_live_name(entry.name, m_names);
    i.name_length = uint32_t(m_names.size() - i.name_at);
    m_live.push_back(i);
}

bool index_entry_list::before(const order_key& a, const order_key& b) const
{
    if (a.parent != b.parent) return parent_before(a.parent, b.parent);
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const item &x = m_live[a.index], &y = m_live[b.index];
    const int c = std::memcmp(m_lowered.data() + x.name_at, m_lowered.data() + y.name_at,
                              std::min(x.name_length, y.name_length));
    if (c != 0) return c < 0;
    if (x.name_length != y.name_length) return x.name_length < y.name_length;
    return a.index < b.index;
}

void index_entry_list::radix_pass(uint64_t order_key::*field, uint64_t varying)
{
    // Stable, eleven bits at a time from the lowest, skipping the digits
    // every key shares.
    m_spare.resize(m_order.size());
    for (unsigned shift = 0; shift < 64; shift += 11) {
        if (((varying >> shift) & 2047) == 0) continue;
        size_t counts[2048] = {};
        for (const order_key& k : m_order) ++counts[(k.*field >> shift) & 2047];
        size_t at = 0;
        for (size_t& count : counts) at += std::exchange(count, at);
        for (const order_key& k : m_order) m_spare[counts[(k.*field >> shift) & 2047]++] = k;
        m_order.swap(m_spare);
    }
}

void index_entry_list::sort_order()
{
    const auto whole = [this](const order_key& a, const order_key& b) { return before(a, b); };
    constexpr uint64_t k_ten_digits = 10000000000ull;
    uint64_t parents_or = 0, parents_and = ~0ull, prefixes_or = 0, prefixes_and = ~0ull;
    bool short_parents = true;
    for (const order_key& k : m_order) {
        parents_or |= k.parent;
        parents_and &= k.parent;
        prefixes_or |= k.prefix;
        prefixes_and &= k.prefix;
        short_parents = short_parents && k.parent < k_ten_digits;
    }
    // Parents of more than ten digits order by their text, not their value.
    if (!short_parents) {
        std::sort(m_order.begin(), m_order.end(), whole);
        return;
    }
    // By prefix, then by parent, each pass stable: keys the two leave equal
    // stay in the order met, and only those are compared whole.
    radix_pass(&order_key::prefix, prefixes_or ^ prefixes_and);
    radix_pass(&order_key::parent, parents_or ^ parents_and);
    for (size_t from = 0; from < m_order.size();) {
        size_t to = from + 1;
        while (to < m_order.size() && m_order[to].parent == m_order[from].parent &&
               m_order[to].prefix == m_order[from].prefix)
            ++to;
        if (to - from > 1) std::sort(m_order.begin() + std::ptrdiff_t(from), m_order.begin() + std::ptrdiff_t(to), whole);
        from = to;
    }
}

void index_entry_list::finish()
{
    if (m_live.empty()) return;
    // Keys compare as the map's strings do (bytes as unsigned), the parent's
    // digits first, then the lower-cased name; a name's first bytes decide
    // most comparisons.
    m_lowered = m_names;
    for (size_t at = 0; at < m_lowered.size(); at += size_t(1) << 30)
        to_lower_chars(m_lowered.data() + at, int32_t(std::min(m_lowered.size() - at, size_t(1) << 30)));
    m_order.resize(m_live.size());
    for (size_t k = 0; k < m_live.size(); ++k) {
        const item& i = m_live[k];
        uint8_t first[8] = {};
        std::memcpy(first, m_lowered.data() + i.name_at, std::min<size_t>(i.name_length, 8));
        uint64_t prefix = 0;
        for (const uint8_t b : first) prefix = prefix << 8 | b;
        m_order[k] = {i.parent, prefix, uint32_t(k)};
    }
    sort_order();
    // Of equal keys the first met comes first: it stays. So does, asked,
    // each name that differs from those kept in case alone.
    m_kept.clear();
    m_kept.reserve(m_live.size());
    const order_key* held = nullptr;
    size_t key_from = 0;  // the kept items of the held key
    const auto same = [](const std::string& text, const item& a, const item& b) {
        return a.name_length == b.name_length &&
               std::memcmp(text.data() + a.name_at, text.data() + b.name_at, a.name_length) == 0;
    };
    for (const order_key& k : m_order) {
        const item& i = m_live[k.index];
        if (held && held->parent == k.parent && held->prefix == k.prefix && same(m_lowered, m_live[held->index], i)) {
            bool repeated = !m_keep_twins;
            for (size_t at = key_from; at < m_kept.size() && !repeated; ++at) repeated = same(m_names, m_kept[at], i);
            if (!repeated) m_kept.push_back(i);
            continue;
        }
        held = &k;
        key_from = m_kept.size();
        m_kept.push_back(i);
    }
    m_live.swap(m_kept);
}
