#pragma once
// A list of 64-bit indexes that is mostly one long: a table keyed by name
// keeps one per name, hundreds of thousands of them, and a vector's three
// pointers and the block of its one item were most of each entry. The one
// item stands in place; a second moves the items to a block of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

class index_list {
public:
    using value_type = uint64_t;
    using iterator = uint64_t*;
    using const_iterator = const uint64_t*;

    index_list() = default;
    index_list(std::initializer_list<uint64_t> items) {
        for (const uint64_t item : items) push_back(item);
    }
    index_list(const index_list& other) { assign(other.begin(), other.end()); }
    index_list(index_list&& other) noexcept { take(other); }
    index_list& operator=(const index_list& other) {
        if (this != &other) {
            index_list copy(other);
            swap(copy);
        }
        return *this;
    }
    index_list& operator=(index_list&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~index_list() { release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return capacity_ != 0 ? block() : &slot_; }
    iterator end() { return begin() + size_; }
    const_iterator begin() const { return capacity_ != 0 ? block() : &slot_; }
    const_iterator end() const { return begin() + size_; }
    uint64_t& operator[](size_t i) { return begin()[i]; }
    uint64_t operator[](size_t i) const { return begin()[i]; }

    void push_back(uint64_t item) {
        if (capacity_ == 0 && size_ == 0) {
            slot_ = item;
            size_ = 1;
            return;
        }
        if (size_ == capacity_ || capacity_ == 0) grow();
        block()[size_++] = item;
    }
    void clear() {
        release();
        size_ = 0;
    }
    void swap(index_list& other) noexcept {
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(slot_, other.slot_);
    }
    bool operator==(const index_list& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    void assign(const uint64_t* from, const uint64_t* to) {
        for (; from != to; ++from) push_back(*from);
    }
    void take(index_list& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        slot_ = other.slot_;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    void release() {
        if (capacity_ != 0) delete[] block();
        capacity_ = 0;
    }
    void grow() {
        const uint32_t room = capacity_ == 0 ? 4 : 2 * capacity_;
        auto* items = new uint64_t[room];
        std::copy(begin(), end(), items);
        release();
        slot_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(items));
        capacity_ = room;
    }
    uint64_t* block() const { return reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(slot_)); }

    // The one item, or once there are more the address of their block.
    uint64_t slot_ = 0;
    uint32_t size_ = 0;
    // Items the block holds; 0 while the one item stands in place.
    uint32_t capacity_ = 0;
};
