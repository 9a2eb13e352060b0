// The entry headers compile on their own and publish the signatures that the
// rest of the tree calls.
#include "util/text/qe_string.h"
#include "util/text/uni.h"

#include <type_traits>

template <class F, class G>
constexpr bool same_fn(G g) { return std::is_same_v<F, decltype(g)>; }

static_assert(same_fn<std::string (*)(const std::wstring&)>(
    static_cast<std::string (*)(const std::wstring&)>(&uni::to_utf8)));
static_assert(same_fn<std::wstring (*)(const std::string&)>(
    static_cast<std::wstring (*)(const std::string&)>(&uni::to_wide)));
static_assert(same_fn<std::string (*)(uint64_t, bool, uint32_t)>(&number_to_text));
static_assert(same_fn<bool (*)(const char*, uint64_t&)>(
    static_cast<bool (*)(const char*, uint64_t&)>(&parse_u64_text)));
static_assert(same_fn<int32_t (*)(const void*, std::string&, int32_t, bool)>(
    static_cast<int32_t (*)(const void*, std::string&, int32_t, bool)>(&utf16_to_string)));
static_assert(same_fn<std::string (*)(std::string, bool)>(&expand_env_vars));
