#pragma once
// A short text that many records carry alike (the label a collector stamps
// on every entry it keeps): one pointer in the record, to a copy of the text
// held once for the whole process. Assigning looks the text up among those
// held (a run holds a handful); copies and moves copy the pointer, and no
// record allocates for it.
//
// Reads see the held text, or an empty one; the conversions let it stand
// wherever a const std::string& or a std::string_view is taken.
#include <cstddef>
#include <string>
#include <string_view>

class interned_text {
public:
    interned_text() noexcept = default;
    interned_text(std::string_view text) : held_(intern(text)) {}
    interned_text(const std::string& text) : held_(intern(text)) {}
    interned_text(const char* text) : held_(intern(text ? std::string_view(text) : std::string_view())) {}

    interned_text& operator=(std::string_view text) {
        held_ = intern(text);
        return *this;
    }
    interned_text& operator=(const std::string& text) { return *this = std::string_view(text); }
    interned_text& operator=(const char* text) { return *this = (text ? std::string_view(text) : std::string_view()); }

    const std::string& get() const noexcept { return held_ ? *held_ : empty_text(); }
    operator const std::string&() const noexcept { return get(); }
    operator std::string_view() const noexcept { return get(); }

    bool empty() const noexcept { return held_ == nullptr; }
    size_t size() const noexcept { return get().size(); }
    const char* c_str() const noexcept { return get().c_str(); }
    void clear() noexcept { held_ = nullptr; }
    void swap(interned_text& other) noexcept {
        const std::string* held = held_;
        held_ = other.held_;
        other.held_ = held;
    }

    // Each text is held once, so equal texts share their copy.
    friend bool operator==(const interned_text& a, const interned_text& b) noexcept { return a.held_ == b.held_; }
    friend bool operator==(const interned_text& a, std::string_view b) noexcept { return a.get() == b; }
    friend bool operator==(const interned_text& a, const std::string& b) noexcept { return a.get() == b; }
    friend bool operator==(const interned_text& a, const char* b) noexcept { return a.get() == std::string_view(b); }

private:
    // The process's copy of `text`; null for an empty one.
    static const std::string* intern(std::string_view text);
    static const std::string& empty_text() noexcept;
    const std::string* held_ = nullptr;
};
