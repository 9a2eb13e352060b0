/*
 * Converts cells to byte records and back. A record is a 2-byte code and 4 bytes of flags,
 * little-endian, followed by a payload that the flags and code select. The list forms lay records
 * end to end with no count or separator, so reading relies on the length each single unpack
 * returns. Writer and reader must therefore agree on every payload size. text_limit and aux are
 * not stored and come back as clear() sets them.
 */
#include "util/cell/qe_variant_lite.h"

#include <limits>

qe_variant_lite::qe_variant_lite(const uint8_t* p, int32_t n, uint16_t code) : type(code) {
    if (p && n > 0) bytes.assign(p, p + n);
}

void qe_variant_lite::clear() {
    type = 0;
    text_limit = 20;
    flags = 0;
    width = 0;
    aux = 0;
    bytes.clear();
    text.clear();
    value = 0;
    values.clear();
}

namespace {

void put_le(std::vector<uint8_t>& out, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Payload width of the fixed-size codes; 0 for the others.
unsigned fixed_size(uint16_t code) {
    switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: case 4: case 15: case 16: case 25: case 26: return 4;
    case 8: case 12: case 13: case 17: case 18: case 21: case 22: case 23: case 24: return 8;
    default: return 0;
    }
}

// Equality, not a bit test: one further flag means no list is written. The reader compares the
// flags in the same way.
bool is_list_cell(const qe_variant_lite& c) { return c.flags == cell_flag::list; }

}  // namespace

bool pack_bytes(const qe_variant_lite& cell, std::vector<uint8_t>& out) {
    const uint16_t code = cell.type;
    const bool header = (cell.flags & cell_flag::header) != 0;
    const unsigned fixed = fixed_size(code);
    const bool counted = code == 11 || code == 28 || code == 29 || code == 30 || code == 31;
    // Everything that can be refused is refused before the first byte is written, so false leaves
    // out as it was. A header cell skips this because its payload is just the width, whatever its
    // code.
    if (!header) {
        if (code != 0 && code != 27 && fixed == 0 && !counted) return false;
        if (code == 27 && cell.bytes.size() < 16) return false;
        if (counted) {
            // The length must fit the 4-byte count in front of the data.
            const size_t n = (code == 28 || code == 29) ? cell.bytes.size() : cell.text.size();
            if (n > std::numeric_limits<uint32_t>::max()) return false;
        }
        if (fixed == 8 && is_list_cell(cell) && cell.values.size() > std::numeric_limits<uint32_t>::max())
            return false;
    }
    put_le(out, code, 2);
    put_le(out, cell.flags, 4);
    if (header) {
        put_le(out, cell.width, 4);
        return true;
    }
    if (fixed) {
        // Bytes of value above the fixed width are dropped: 300 under code 1 is stored as 44.
        put_le(out, cell.value, fixed);
        if (fixed == 8 && is_list_cell(cell)) {
            put_le(out, cell.values.size(), 4);
            for (uint64_t v : cell.values) put_le(out, v, 8);
        }
    } else if (code == 27) {
        out.insert(out.end(), cell.bytes.begin(), cell.bytes.begin() + 16);
    } else if (code == 28 || code == 29) {
        put_le(out, cell.bytes.size(), 4);
        out.insert(out.end(), cell.bytes.begin(), cell.bytes.end());
    } else if (counted) {
        put_le(out, cell.text.size(), 4);
        out.insert(out.end(), cell.text.begin(), cell.text.end());
    }
    return true;
}

bool pack_bytes(std::vector<uint8_t>& out, const std::vector<qe_variant_lite>& cells, bool append) {
    if (!append) out.clear();
    // On a failure out is cut back to this size, which also removes the cells already packed by
    // this call but keeps what an appending caller had before.
    const size_t entry = out.size();
    for (const auto& c : cells) {
        if (!pack_bytes(c, out)) {
            out.resize(entry);
            return false;
        }
    }
    return !out.empty();
}

// Returns the bytes used, or 0 with the cell cleared. The shortest record is 6 bytes, so 0 is
// never a valid length.
uint32_t unpack_bytes(qe_variant_lite& cell, const std::vector<uint8_t>& in, uint32_t offset) {
    cell.clear();
    const size_t size = in.size();
    // The offset is compared first, because size - offset would wrap for one past the end.
    if (offset > size || size - offset < 6) return 0;
    const uint8_t* p = in.data() + offset;
    size_t left = size - offset - 6;
    const uint16_t code = static_cast<uint16_t>(get_le(p, 2));
    const uint32_t flags = static_cast<uint32_t>(get_le(p + 2, 4));
    p += 6;
    auto fail = [&cell]() -> uint32_t {
        cell.clear();
        return 0;
    };
    cell.type = code;
    cell.flags = flags;
    if (flags & cell_flag::header) {
        if (left < 4) return fail();
        cell.width = get_le(p, 4);
        return 10;
    }
    if (code == 0) return 6;
    if (const unsigned fixed = fixed_size(code)) {
        if (left < fixed) return fail();
        cell.value = get_le(p, fixed);
        if (fixed != 8 || flags != cell_flag::list) return 6 + fixed;
        left -= 8;
        if (left < 4) return fail();
        const uint64_t n = get_le(p + 8, 4);
        // n comes from 4 bytes, so n * 8 cannot overflow 64 bits. Checking it against the
        // remaining input before the resize keeps a false count from asking for a huge allocation.
        if (left - 4 < n * 8) return fail();
        // Bounded by the input size; a record cannot exceed 32 bits of length.
        if (18 + n * 8 > std::numeric_limits<uint32_t>::max()) return fail();
        cell.values.resize(n);
        for (uint64_t i = 0; i < n; ++i) cell.values[i] = get_le(p + 12 + 8 * i, 8);
        // Head 6, value 8 and count 4 make 18, so a list of three values takes 42 bytes.
        return static_cast<uint32_t>(18 + n * 8);
    }
    if (code == 27) {
        if (left < 16) return fail();
        cell.bytes.assign(p, p + 16);
        return 22;
    }
    if (code == 11 || code == 28 || code == 29 || code == 30 || code == 31) {
        if (left < 4) return fail();
        const uint64_t n = get_le(p, 4);
        // The 10 is the head plus the 4-byte length: five bytes of text make a record of 15.
        if (left - 4 < n || 10 + n > std::numeric_limits<uint32_t>::max()) return fail();
        if (code == 28 || code == 29)
            cell.bytes.assign(p + 4, p + 4 + n);
        else
            cell.text.assign(reinterpret_cast<const char*>(p + 4), n);
        return static_cast<uint32_t>(10 + n);
    }
    // An unknown code has no known length, so the next record could not be found either.
    return fail();
}

bool unpack_bytes(std::vector<qe_variant_lite>& cells, const std::vector<uint8_t>& in, bool append) {
    if (!append) cells.clear();
    if (in.empty()) return false;
    size_t offset = 0;
    qe_variant_lite cell;
    // Offsets are passed on as 32 bits, so reading stops before one would be cut. Each pass
    // advances by at least 6 bytes.
    while (offset < in.size() && offset <= std::numeric_limits<uint32_t>::max()) {
        const uint32_t used = unpack_bytes(cell, in, static_cast<uint32_t>(offset));
        // Cells read before a bad record are kept, so true does not mean that all the input was
        // read; when appending, earlier cells also make it true.
        if (used == 0) break;
        cells.push_back(cell);
        offset += used;
    }
    return !cells.empty();
}

void variant_lists::reset() {
    // The resting kind is 1, not 0, unlike the other numbers here.
    kind = 1;
    sub_kind = 0;
    count = 0;
    extra = 0;
    numbers.clear();
    words.clear();
    octets.clear();
    lists.clear();
    strings.clear();
    first = 0;
    second = 0;
}
