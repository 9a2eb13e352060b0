// Damaged index nodes through every reader that walks index entries: the
// $I30 key and child readers, the INDX and root dumps, the $O walks and the
// $SII walk see the same entries of one node, as an $INDEX_ROOT value and as
// an INDX block.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/index_builder.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/index/index_entries.h"
#include "ntfs/index/ntfs_dumps.h"
#include "ntfs/security/secure_streams.h"
#include "ntfs/tools/object_ids.h"

namespace {

using bytes = std::vector<uint8_t>;
using seen = std::set<int>;  // which of the node's three keys (1 to 3) a reader saw

constexpr size_t k_entry = 88;            // each key entry
constexpr size_t k_second = 16 + k_entry;  // the second entry in the node

// Three $I30 entries (records 101 to 103, names "aaa" to "ccc") and the end entry.
bytes sound_node() {
    std::vector<bytes> entries;
    const char16_t* names[] = {u"aaa", u"bbb", u"ccc"};
    for (int i = 0; i < 3; ++i) {
        idxb::entry_spec s;
        s.reference = idxb::ref(101 + uint64_t(i), 1);
        s.parent = idxb::ref(5, 5);
        s.name = names[i];
        entries.push_back(idxb::entry(s));
        EXPECT_EQ(entries.back().size(), k_entry);
    }
    return idxb::node(entries);
}

int key_of_record(uint64_t record) { return record >= 101 && record <= 103 ? int(record - 100) : 0; }

// The key an entry pointer in `base` stands at (0 for the end entry or none).
int key_at(const uint8_t* base, size_t first_key, const uint8_t* e) {
    const size_t at = size_t(e - base);
    if (at < first_key || (at - first_key) % k_entry != 0) return 0;
    const size_t k = (at - first_key) / k_entry;
    return k < 3 ? int(k) + 1 : 0;
}

seen keys_only(std::set<int> s) {
    s.erase(0);
    return s;
}

seen live_keys(const live_entries& live) {
    seen out;
    for (const auto& [key, e] : live) out.insert(e.name == "aaa" ? 1 : e.name == "bbb" ? 2 : e.name == "ccc" ? 3 : 0);
    return keys_only(out);
}

seen children_keys(const std::set<uint64_t>& children) {
    seen out;
    for (uint64_t c : children) out.insert(key_of_record(c));
    return keys_only(out);
}

// The labelled dumps name no entry: they walk in order, so the count of
// entries dumped says which keys they passed.
seen dumped_keys(const std::string& text) {
    seen out;
    int count = 0;
    for (size_t at = text.find("(dir entry)"); at != std::string::npos; at = text.find("(dir entry)", at + 1))
        if (++count <= 3) out.insert(count);
    return out;
}

seen table_keys(const std::string& text) {
    seen out;
    for (int k = 1; k <= 3; ++k)
        if (text.find("0x0000000000" + std::to_string(64 + k) + ",") != std::string::npos) out.insert(k);
    return out;
}

// Every reader's keys over one node, as a root value and as a block.
std::map<std::string, seen> read_everywhere(const bytes& node) {
    std::map<std::string, seen> out;
    const bytes root = idxb::root(node);
    bytes block = idxb::block(node);
    const uint32_t node_length = uint32_t(node.size());
    {
        live_entries live;
        slack_entries slack;
        EXPECT_TRUE(parse_index_root_entries(live, slack, idxb::ref(5, 5), root.data(), int32_t(node_length), 0, false));
        out["root keys"] = live_keys(live);
        live.clear();
        EXPECT_TRUE(parse_indx_block_entries(live, slack, idxb::ref(5, 5), block.data(), 4096, 0, false));
        out["block keys"] = live_keys(live);
    }
    {
        std::set<uint64_t> children;
        parse_index_root_children(children, root.data(), uint32_t(root.size()));
        out["root children"] = children_keys(children);
        for (bool lenient : {false, true}) {
            children.clear();
            parse_indx_block_children(children, block.data(), 4096, lenient);
            out[lenient ? "block children, lenient" : "block children"] = children_keys(children);
        }
    }
    {
        std::ostringstream table, labelled;
        bytes copy = block;
        dump_indx_block_table("$I30", copy.data(), 4096, 0, table, false);
        out["INDX table"] = table_keys(table.str());
        copy = block;
        dump_indx_block("$I30", copy.data(), 4096, 0, labelled, 0);
        out["INDX dump"] = dumped_keys(labelled.str());
    }
    {
        std::ostringstream dump;
        dump_index_root(dump, root.data(), uint32_t(root.size()));
        out["root dump"] = dumped_keys(dump.str());
    }
    {
        seen s;
        object_id_root_walk(root.data(), root.size(), [&](const uint8_t* e) {
            s.insert(key_at(root.data(), 32, e));
            return true;
        });
        out["$O root"] = keys_only(s);
        s.clear();
        object_id_block_walk(block.data(), block.size(), 4096, false, [&](const uint8_t* e) {
            s.insert(key_at(block.data(), 40, e));
            return true;
        });
        out["$O blocks"] = keys_only(s);
    }
    {
        // The $SII root walk stops 16 bytes short of the value (its end entry).
        seen s;
        walk_sii(root, true, [&](const uint8_t* e, uint32_t) { s.insert(key_at(root.data(), 32, e)); });
        out["$SII root"] = keys_only(s);
        s.clear();
        std::vector<const uint8_t*> at;
        walk_sii(block, false, [&](const uint8_t* e, uint32_t) { at.push_back(e); });
        // The block walk hands out entries of a fixed-up copy: offsets from
        // the first entry, 40 bytes into the block.
        if (!at.empty()) {
            const uint8_t* first = at.front();
            for (const uint8_t* e : at) s.insert(int((e - first) / ptrdiff_t(k_entry)) + 1);
        }
        out["$SII blocks"] = keys_only(s);
    }
    return out;
}

}  // namespace

TEST(DamagedIndexNodes, EveryReaderSeesTheSameEntries) {
    struct node_case {
        const char* what;
        void (*damage)(bytes& node);
        seen expected;
    };
    const std::vector<node_case> cases = {
        {"sound", [](bytes&) {}, {1, 2, 3}},
        {"entry length 0", [](bytes& n) { idxb::put16(n, k_second + 8, 0); }, {1}},
        {"entry past the node", [](bytes& n) { idxb::put16(n, k_second + 8, 0x1000); }, {1}},
        // The key reaches past its entry but not past the node: the entry is
        // still walked, and its neighbours after it.
        {"key past the entry", [](bytes& n) { idxb::put16(n, k_second + 10, 0x80); }, {1, 2, 3}},
        {"last-entry flag missing", [](bytes& n) { idxb::put16(n, 16 + 3 * k_entry + 12, 0); }, {1, 2, 3}},
    };
    for (const node_case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes node = sound_node();
        c.damage(node);
        for (const auto& [reader, keys] : read_everywhere(node)) EXPECT_EQ(keys, c.expected) << reader;
    }
}
