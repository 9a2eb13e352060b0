// $Secure of a volume: its $SDS stream read through the copiers.
#include "ntfs/volume_security/secure_load.h"

#include <algorithm>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "ntfs/context/volume_open.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/qe_time.h"
#include "util/text/case_trim.h"

namespace {

constexpr uint64_t secure_record = 9;
constexpr uint32_t type_data = 0x80;
constexpr uint32_t type_index_root = 0x90;
constexpr uint32_t type_index_allocation = 0xA0;
// $Secure's streams are read into memory whole; a stream that claims more is
// damage, not a descriptor store (Windows grows $SDS in 256 KiB steps).
constexpr uint64_t stream_cap = 256ull << 20;

// A named stream of $Secure read whole.
bool read_stream(CNtfs* v, _test_attribute_stats& a, std::vector<uint8_t>& out, cmd_params* given = nullptr) {
    out.clear();
    if (a.head.key.non_resident == 0) {
        out = a.resident_value;
        return !out.empty();
    }
    const auto& nr = a.head.nr;
    if (std::max({nr.allocated, nr.data_size, nr.valid_size}) > stream_cap) return false;
    std::ostringstream bytes, second;
    cmd_params own(qe::time::now().filetime, true);
    if (!copy_attribute_to_stream(v, a, bytes, second, false, false, given ? given : &own)) return false;
    const std::string s = bytes.str();
    out.assign(s.begin(), s.end());
    return !out.empty();
}

bool secure_attributes(CNtfs* v, std::vector<_test_attribute_stats>& attributes) {
    if (!v || !v->validate(nullptr)) return false;
    return collect_attributes(*v, secure_record, attributes, false);
}

bool names_equal_folded(std::string a, std::string b) {
    to_lower(a);
    to_lower(b);
    return a == b;
}

// The text block of a security id and a newline; false when $SII or the
// text map does not hold it.
bool write_security_text(const std::map<uint32_t, SII_RECORD>& sii, const std::map<uint64_t, std::string>& texts,
                         uint32_t security_id, std::ostream& out) {
    const auto entry = sii.find(security_id);
    if (entry == sii.end()) return false;
    const uint64_t offset = entry->second.sds_offset;
    const auto text = texts.find(offset);
    if (text == texts.end()) return false;
    out << text->second << "\n";
    return true;
}

}  // namespace

bool load_sds(CNtfs* volume, security_cache& cache) {
    cache.clear();
    std::vector<_test_attribute_stats> attributes;
    if (!secure_attributes(volume, attributes)) return false;
    for (auto& a : attributes) {
        if (a.head.key.type != type_data || a.attribute_name != "$SDS") continue;
        std::vector<uint8_t> sds;
        if (!read_stream(volume, a, sds)) return false;
        return sds_to_cache(sds, cache);
    }
    return false;
}

bool load_sds_entries(CNtfs* volume, std::vector<std::vector<uint8_t>>& entries) {
    entries.clear();
    std::vector<_test_attribute_stats> attributes;
    if (!secure_attributes(volume, attributes)) return false;
    for (auto& a : attributes) {
        if (a.head.key.type != type_data || a.attribute_name.empty() || !names_equal_folded(a.attribute_name, "$SDS"))
            continue;
        std::vector<uint8_t> sds;
        if (!read_stream(volume, a, sds)) return false;
        return sds_to_entries(sds, entries);
    }
    return false;
}

bool load_security_text(CNtfs* volume, std::map<uint32_t, SII_RECORD>& sii, std::map<uint64_t, std::string>& texts,
                        cmd_params* options) {
    sii.clear();
    texts.clear();
    std::vector<_test_attribute_stats> attributes;
    if (!secure_attributes(volume, attributes)) return false;
    _test_attribute_stats* index = nullptr;
    _test_attribute_stats* sds_attribute = nullptr;
    for (auto& a : attributes) {
        const uint32_t type = a.head.key.type;
        if ((type == type_index_allocation || type == type_index_root) && a.attribute_name == "$SII") index = &a;
        if (type == type_data && a.attribute_name == "$SDS") sds_attribute = &a;
    }
    if (!index || !sds_attribute) return false;
    std::vector<uint8_t> sds, sii_bytes;
    if (!read_stream(volume, *sds_attribute, sds, options) || !read_stream(volume, *index, sii_bytes, options))
        return false;
    walk_sii(sii_bytes, index->head.key.type == type_index_root, [&](const uint8_t* entry, uint32_t) {
        const SII_RECORD record(entry);
        // The record is packed: its fields are copied, never bound by reference.
        const uint32_t key = record.id_key;
        const uint64_t offset = record.sds_offset;
        sii.emplace(key, record);
        uint32_t length = 0;
        if (sds_entry_accepted(sds.data(), sds.size(), offset, length) && !texts.count(offset))
            texts.emplace(offset, sds_entry_text(sds, offset, length));
    });
    return !sii.empty() && !texts.empty();
}

bool security_text_by_volume(CNtfs* volume, uint32_t security_id, std::ostream& out, cmd_params* options) {
    // The maps of one volume, kept until another is asked about. A volume
    // object is known by its address and its instance, which changes when
    // the object is reset or opened again.
    static const CNtfs* loaded_volume = nullptr;
    static uint64_t loaded_instance = 0;
    static bool loaded = false;
    static std::map<uint32_t, SII_RECORD> sii;
    static std::map<uint64_t, std::string> texts;
    if (!volume) return false;
    if (!loaded || loaded_volume != volume || loaded_instance != volume->instance()) {
        loaded = false;
        if (!load_security_text(volume, sii, texts, options)) return false;
        loaded_volume = volume;
        loaded_instance = volume->instance();
        loaded = true;
    }
    return write_security_text(sii, texts, security_id, out);
}

bool security_text_by_path(const std::string& volume_path, uint32_t security_id, std::ostream& out,
                           cmd_params* options) {
    // The maps of one volume, kept until another path is asked about. The
    // whole path is the key: two volumes whose names share a first letter
    // are two volumes.
    static std::string loaded_for;
    static bool loaded = false;
    static std::map<uint32_t, SII_RECORD> sii;
    static std::map<uint64_t, std::string> texts;
    if (volume_path.empty()) return false;
    if (!loaded || loaded_for != volume_path) {
        sii.clear();
        texts.clear();
        loaded = false;
        const uint32_t type = volume_path.size() > 1 && volume_path[1] == ':'               ? 32u
                              : volume_path.size() > 1 && volume_path.compare(0, 2, "\\\\") == 0 ? 35u
                                                                                              : 33u;
        CNtfs* volume = nullptr;
        if (!open_ntfs_volume(volume_path, &volume, false, false, type) || !volume) return false;
        const bool read = load_security_text(volume, sii, texts, options);
        delete volume;
        if (!read) return false;
        loaded_for = volume_path;
        loaded = true;
    }
    return write_security_text(sii, texts, security_id, out);
}

bool CNtfs::load_security() {
    if (!validate(nullptr)) return false;
    if (m_security.empty()) load_sds(this, m_security);
    return !m_security.empty();
}
