// What the output guard reads of evidence sets and daemons over arbitrary
// bytes: a VMDK descriptor's extent names, the family of a segment's name,
// an fdinfo text's connection and a file's head and tail as signatures. No
// crash; an extent named is a quoted name of the text, a name is in its own
// family.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fuse_daemons.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& name : platform::vmdk_extent_names(text))
        check(!name.empty() && text.find("\"" + name + "\"") != std::string::npos);
    const std::string line = text.substr(0, text.find('\n'));
    platform::set_family family;
    if (platform::set_family_of(line, family)) check(platform::same_set(family, line));
    uint64_t dev = 0;
    platform::fuse_connection_of(text, dev);
    platform::storage_signature(text.substr(0, 8192), text.size() > 512 ? text.substr(text.size() - 512) : text);
    return 0;
}
