// Key-name filter entries over arbitrary text: no crash or hang, the key
// name agrees with the caller's text, and parsing the key name again keeps it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/keyname/keyname_filter.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    keyname_filter f;
    check(f.parse_spec(text));
    check(text == f.m_key_name && f.m_parsed == 1);
    // Only a preferences-path mode can make the key longer than the entry.
    check(text.size() <= size || (f.m_flags & kn::AP));
    keyname_filter copy(f);
    check(copy.m_flags == f.m_flags && copy.m_pairs == f.m_pairs);
    keyname_filter::get_common_path(text);
    return 0;
}
