// Well-known SID and RID names.
#include "ntfs/security/sid_names.h"

#include <cstring>
#include <sstream>

#include "util/bytes/le_read.h"

// Turns SIDs and their parts into display text through fixed tables. Two lookups do the work:
// authority_rule_name picks a table by authority and indexes it with the value, while rid_name
// searches rid_names, which init_rid_names fills on demand. sub_authority_name chooses between
// them by position, and sid_name by the number of sub-authorities in a binary SID. A value that
// neither lookup knows comes out as the shared string from unknown_name.
std::map<int, std::string> rid_names;

const std::string creator_authority_names[6] = {"Owner", "Group", "Owner Server", "Group Server", "unk", "unk"};

// Indexed directly by the sub-authority value, so position is meaning: the "unk" fillers keep
// later names at their numbers, and removing one would shift them all.
const std::string nt_authority_names[34] = {
    "unk",                   // 0
    "Dialup",                // 1
    "Network",               // 2
    "Batch",                 // 3
    "Interactive",           // 4
    "Logon Ids",             // 5
    "Service",               // 6
    "Anonymous Logon",       // 7
    "Proxy",                 // 8
    "Server Logon [Domain Controllers]",  // 9
    "Principal Self",        // 10
    "Authenticated User",    // 11
    "Restricted Code",       // 12
    "Terminal Server Users", // 13
    "unk", "unk", "unk", "unk",  // 14..17
    "Local System",          // 18
    "Local Service",         // 19
    "Network Service",       // 20
    "NT Non Unique",         // 21
    "unk", "unk", "unk", "unk", "unk", "unk", "unk", "unk", "unk", "unk",  // 22..31
    "Builtin Domain",        // 32
    "unk",                   // 33
};

namespace {

// The string is static because callers return it by reference.
const std::string& unknown_name() {
    static const std::string unk = "unk";
    return unk;
}

}  // namespace

void init_rid_names() {
    // Any entry counts as filled, so the list is built once and later calls cost one test.
    if (!rid_names.empty()) return;
    rid_names = {
        {500, "User Admin"},
        {501, "User Guest"},
        {502, "KRBTGT [key distrib center]"},
        {512, "Domain Admin"},
        {513, "Domain Users"},
        {514, "Domain Guests"},
        {515, "Domain Computers"},
        {516, "Domain Controllers"},
        {517, "Domain Certificate Publishers"},
        {518, "Domain Schema Admins"},
        {519, "Domain Server Admins"},
        {520, "Domain Policy Creater/Owner"},
        {533, "Domain RAS & IAS Servers"},
        {544, "Admins"},
        {545, "Users"},
        {546, "Guests"},
        {547, "Power Users"},
        {548, "Account Operators"},
        {549, "Server Operators"},
        {550, "Print Operators"},
        {551, "Backup Operators"},
        {552, "Replicators"},
        {553, "RAS Services"},
        {554, "Pre Win2k Compatible Access"},
        {555, "Remote Desktop Users"},
        {556, "Network Configuration Operators"},
        {557, "Incoming Trust Forest Builders"},
        {558, "Performance Monitor Users"},
        {559, "Performance Log Users"},
        {560, "Windows Authorization Access Group"},
        {561, "Terminal Server License Servers"},
    };
}

bool rid_name(int rid, std::string& out) {
    init_rid_names();
    // A find, not operator[], so that an unknown RID does not add an empty entry to the shared
    // map.
    auto it = rid_names.find(rid);
    if (it == rid_names.end()) return false;
    out = it->second;
    return true;
}

const std::string identifier_authority_names[6] = {"Null Authority",    "World Authority",      "Local Authority",
                                                   "Creator Authority", "Non Unique Authority", "NT Authority"};

const std::string& identifier_authority_name(uint8_t authority) {
    return authority <= 5 ? identifier_authority_names[authority] : unknown_name();
}

// Authorities 0 to 2 have one name whatever the value is; 3 and 5 index their tables after a
// bounds check. Authority 5 with value 18 gives "Local System", with 33 "unk".
const std::string& authority_rule_name(uint8_t authority, uint32_t value) {
    static const std::string null_name = "null", world = "World", local = "Local";
    switch (authority) {
    case 0: return null_name;
    case 1: return world;
    case 2: return local;
    case 3: return value <= 3 ? creator_authority_names[value] : unknown_name();
    case 5: return value <= 32 ? nt_authority_names[value] : unknown_name();
    default: return unknown_name();
    }
}

// For authority 5 with sub-authorities 32 and 544, index 0 gives "Builtin Domain" and index 1
// gives "Admins".
std::string sub_authority_name(uint8_t authority, uint32_t index, uint32_t value) {
    if (index == 0) return authority_rule_name(authority, value);
    std::string name;
    return rid_name(int32_t(value), name) ? name : unknown_name();
}

std::ostream& sid_name(std::ostream& out, const uint8_t* sid, uint32_t length) {
    // The fixed part is 8 bytes and must be readable before the count in sid[1] is used.
    if (!sid || length < 8) return out << unknown_name();
    const uint32_t count = sid[1];
    // Each sub-authority takes 4 bytes. The count is a single byte, so the size is at most 8 + 4 *
    // 255 = 1028 and cannot overflow.
    const uint32_t size = 8 + 4 * count;
    if (size > length) return out << unknown_name();
    if (count == 1) return out << authority_rule_name(sid[7], le::u32(sid + 8));
    // The last four bytes of the SID: its last sub-authority, or for a SID
    // without sub-authorities the low half of the identifier authority.
    std::string name;
    // With two sub-authorities, 32 and 544, the size is 16 and the RID is read at offset 12: 544,
    // "Admins". Values above 0x7FFFFFFF turn negative in the cast and match no entry.
    return out << (rid_name(int32_t(le::u32(sid + size - 4)), name) ? name : unknown_name());
}

std::string sid_name_text(const uint8_t* sid, uint32_t length) {
    std::ostringstream os;
    sid_name(os, sid, length);
    return os.str();
}
