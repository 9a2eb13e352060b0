#pragma once
// A container or text member that takes one pointer in its record and
// allocates nothing until something is stored in it. Records that a run keeps
// by the hundred thousand (inode entries, report rows) carry many members
// that stay empty on most roads; held as lean values they cost 8 bytes each
// instead of a whole empty container.
//
// Reads see the held value, or an empty T when nothing was ever stored; the
// conversion to const T& lets a lean value stand wherever a const T& is
// taken. Writes go through edit() (or the forwarding members below), which
// allocates on first use. clear() empties the held value and keeps its
// storage, as the standard containers do; a copy of an empty value allocates
// nothing. Moves hand the pointer on.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

template <class T>
class lean_value {
public:
    using value_type = typename T::value_type;
    using size_type = typename T::size_type;
    using const_iterator = typename T::const_iterator;

    lean_value() noexcept = default;
    lean_value(const lean_value& other) {
        if (!other.empty()) held_ = std::make_unique<T>(*other.held_);
    }
    lean_value(lean_value&&) noexcept = default;
    lean_value(const T& value) { *this = value; }
    lean_value(T&& value) { *this = std::move(value); }
    lean_value(std::initializer_list<value_type> values) { *this = values; }
    ~lean_value() = default;

    lean_value& operator=(const lean_value& other) {
        if (this == &other) return *this;
        if (other.empty()) {
            clear();
        } else if (held_) {
            *held_ = *other.held_;
        } else {
            held_ = std::make_unique<T>(*other.held_);
        }
        return *this;
    }
    lean_value& operator=(lean_value&&) noexcept = default;

    // Anything T can be assigned from: a T, a C text, another string.
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, lean_value> && std::is_assignable_v<T&, U &&>)
    lean_value& operator=(U&& value) {
        if (held_) {
            *held_ = std::forward<U>(value);
        } else {
            T made;
            made = std::forward<U>(value);
            if (!made.empty()) held_ = std::make_unique<T>(std::move(made));
        }
        return *this;
    }
    lean_value& operator=(std::initializer_list<value_type> values) { return *this = T(values); }

    const T& get() const noexcept { return held_ ? *held_ : empty_value; }
    operator const T&() const noexcept { return get(); }
    T& edit() {
        if (!held_) held_ = std::make_unique<T>();
        return *held_;
    }

    bool empty() const noexcept { return !held_ || held_->empty(); }
    size_type size() const noexcept { return held_ ? held_->size() : 0; }
    void clear() noexcept {
        if (held_) held_->clear();
    }
    // Gives the storage back as well.
    void release() noexcept { held_.reset(); }

    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }
    decltype(auto) operator[](size_type at) const { return get()[at]; }
    decltype(auto) operator[](size_type at) { return edit()[at]; }
    decltype(auto) data() const noexcept { return get().data(); }
    const auto* c_str() const noexcept
        requires requires(const T& t) { t.c_str(); }
    {
        return get().c_str();
    }

    template <class... A>
    void push_back(A&&... args) {
        edit().push_back(std::forward<A>(args)...);
    }
    template <class... A>
    void assign(A&&... args) {
        edit().assign(std::forward<A>(args)...);
    }
    template <class... A>
    decltype(auto) insert(A&&... args) {
        return edit().insert(std::forward<A>(args)...);
    }
    template <class... A>
    void resize(A&&... args) {
        edit().resize(std::forward<A>(args)...);
    }
    template <class U>
    lean_value& operator+=(U&& more) {
        edit() += std::forward<U>(more);
        return *this;
    }

    friend bool operator==(const lean_value& a, const lean_value& b) { return a.get() == b.get(); }
    friend bool operator==(const lean_value& a, const T& b) { return a.get() == b; }

private:
    std::unique_ptr<T> held_;
    static inline const T empty_value{};
};
