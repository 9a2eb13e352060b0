// $Secure: $SDS entries and the $SII index.
#include "ntfs/security/secure_streams.h"

#include <cstring>
#include <sstream>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/security/sd_text.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t index_block = 4096;
constexpr uint32_t sii_entry_bytes = 40;

// The entries of one index node from begin to end; a length of 0 or one
// that passes the end ends the walk, the last flag does not.
void walk_entries(const std::vector<uint8_t>& bytes, uint64_t begin, uint64_t end,
                  const std::function<void(const uint8_t*, uint32_t)>& fn) {
    if (begin >= end || end > bytes.size()) return;
    index_entry_cursor entries(byte_view(bytes.data() + begin, size_t(end - begin)), index_rules::any_length);
    index_entry_view e;
    while (entries.next(e))
        if (e.entry_length() >= sii_entry_bytes) fn(e.bytes().data(), e.entry_length());
}

}  // namespace

bool sds_entry_accepted(const uint8_t* stream, uint64_t size, uint64_t position, uint32_t& length) {
    length = 0;
    if (!stream || position > size || size - position < sds_header_size) return false;
    const uint8_t* h = stream + position;
    const uint32_t len = le::u32(h + 16);
    if (le::u64(h + 8) != position || len <= 40 || len > size - position) return false;
    length = len;
    return true;
}

void walk_sds(const std::vector<uint8_t>& sds, const std::function<void(uint64_t, uint32_t)>& fn) {
    const uint64_t size = sds.size();
    uint64_t position = 0;
    while (position < size && size - position >= sds_header_size) {
        uint32_t length = 0;
        if (sds_entry_accepted(sds.data(), size, position, length)) {
            fn(position, length);
            position += (uint64_t(length) + 15) & ~uint64_t(15);
        } else {
            position += 16;
        }
    }
}

bool sds_to_cache(const std::vector<uint8_t>& sds, security_cache& cache) {
    cache.clear();
    walk_sds(sds, [&](uint64_t position, uint32_t) {
        _SECURITY_IDENTIFIER si;
        if (si.init(sds.data() + position, uint32_t(std::min<uint64_t>(sds.size() - position, 0xFFFFFFFFu))))
            cache.emplace(si.security_id, si);
    });
    return !cache.empty();
}

bool sds_to_entries(const std::vector<uint8_t>& sds, std::vector<std::vector<uint8_t>>& entries) {
    entries.clear();
    walk_sds(sds, [&](uint64_t position, uint32_t length) {
        entries.emplace_back(sds.begin() + std::ptrdiff_t(position), sds.begin() + std::ptrdiff_t(position + length));
    });
    return !entries.empty();
}

void walk_sii(const std::vector<uint8_t>& sii, bool from_root,
              const std::function<void(const uint8_t*, uint32_t)>& fn) {
    if (from_root) {
        if (sii.size() > 48) walk_entries(sii, 32, sii.size() - 16, fn);
        return;
    }
    // Each block is fixed up in a copy: an entry across a sector end carries
    // the update sequence number in its last two bytes until then. A block
    // whose update-sequence array does not fit is walked as stored.
    std::vector<uint8_t> b(index_block);
    for (uint64_t block = 0; block + index_block <= sii.size(); block += index_block) {
        if (std::memcmp(sii.data() + block, "INDX", 4) != 0) break;
        std::memcpy(b.data(), sii.data() + block, index_block);
        fixup_sectors(b.data(), index_block, fixup_stride);
        const uint64_t first = 0x18 + uint64_t(le::u32(b.data() + 0x18));
        uint64_t end = 0x18 + uint64_t(le::u32(b.data() + 0x1C));
        if (end > index_block) end = index_block;
        walk_entries(b, first, end, fn);
    }
}

std::string sds_entry_text(const std::vector<uint8_t>& sds, uint64_t position, uint32_t length) {
    std::ostringstream os;
    sd_to_text(os, sds.data() + position + sds_header_size, length - sds_header_size, nullptr);
    return os.str();
}
