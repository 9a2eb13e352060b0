#pragma once
// One $SDS entry of $Secure decoded to text: its ids, owner and group SIDs
// and the lines of its system and discretionary ACLs.
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
// Header of an $SDS entry; the self-relative descriptor follows it.
struct SDS_RECORD_HEADER {
    uint32_t hash;
    uint32_t security_id;
    uint64_t offset;   // of this entry in the $SDS stream
    uint32_t length;   // header and descriptor
};
#pragma pack(pop)
static_assert(sizeof(SDS_RECORD_HEADER) == 20);

constexpr uint32_t sds_header_size = sizeof(SDS_RECORD_HEADER);

struct _SECURITY_IDENTIFIER {
    uint64_t sds_offset = 0;
    uint64_t security_id = 0;
    std::string owner_sid;  // empty when absent or out of range
    std::string group_sid;
    std::vector<std::string> sacl_lines;
    std::vector<std::string> dacl_lines;

    _SECURITY_IDENTIFIER() { clear(); }
    void clear();
    // Decodes the entry at header, of which length bytes are readable. True
    // when the descriptor names an owner or a group.
    bool init(const SDS_RECORD_HEADER* header, uint32_t length);
    bool init(const uint8_t* entry, uint32_t length);
};
