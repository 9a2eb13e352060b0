#include "util/lean/interned_text.h"

#include <mutex>
#include <set>

namespace {

// Never freed: records that outlive every other static may still read them.
struct interned_table {
    std::mutex lock;
    std::set<std::string, std::less<>> texts;
};

interned_table& table() {
    static interned_table* held = new interned_table;
    return *held;
}

}  // namespace

const std::string* interned_text::intern(std::string_view text) {
    if (text.empty()) return nullptr;
    // A walk stamps the same label on record after record.
    thread_local const std::string* last = nullptr;
    if (last && *last == text) return last;
    interned_table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto at = t.texts.find(text);
    if (at == t.texts.end()) at = t.texts.emplace(text).first;
    last = &*at;
    return last;
}

const std::string& interned_text::empty_text() noexcept {
    static const std::string none;
    return none;
}
