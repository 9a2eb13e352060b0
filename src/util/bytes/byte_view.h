#pragma once
// A read-only window on bytes taken from evidence, with checked
// little-endian loads. A load that does not lie wholly inside the window
// fails (false, or the fallback value) and never touches a byte outside it;
// every bound is tested without forming a pointer or sum that could wrap.
#include <cstddef>
#include <cstdint>
#include <cstring>

class byte_view {
public:
    constexpr byte_view() = default;
    constexpr byte_view(const uint8_t* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // True when [offset, offset + length) lies inside the view.
    bool holds(size_t offset, size_t length) const { return offset <= m_size && length <= m_size - offset; }

    bool u8(size_t offset, uint8_t& v) const { return load(offset, v); }
    bool u16(size_t offset, uint16_t& v) const { return load(offset, v); }
    bool u32(size_t offset, uint32_t& v) const { return load(offset, v); }
    bool u64(size_t offset, uint64_t& v) const { return load(offset, v); }

    // The value, or `fallback` when it does not lie inside the view.
    uint8_t u8_or(size_t offset, uint8_t fallback = 0) const { return load_or(offset, fallback); }
    uint16_t u16_or(size_t offset, uint16_t fallback = 0) const { return load_or(offset, fallback); }
    uint32_t u32_or(size_t offset, uint32_t fallback = 0) const { return load_or(offset, fallback); }
    uint64_t u64_or(size_t offset, uint64_t fallback = 0) const { return load_or(offset, fallback); }

    // The window [offset, offset + length); false (and `out` empty) when it
    // reaches past this view.
    bool sub(size_t offset, size_t length, byte_view& out) const {
        if (!holds(offset, length)) {
            out = byte_view();
            return false;
        }
        out = byte_view(m_data + offset, length);
        return true;
    }
    // From offset to the end; empty when offset is past the end.
    byte_view tail(size_t offset) const {
        return offset < m_size ? byte_view(m_data + offset, m_size - offset) : byte_view();
    }
    // The first min(length, size) bytes.
    byte_view head(size_t length) const { return byte_view(m_data, length < m_size ? length : m_size); }

    bool equals(size_t offset, const void* bytes, size_t length) const {
        return holds(offset, length) && (length == 0 || std::memcmp(m_data + offset, bytes, length) == 0);
    }

private:
    template <typename T>
    bool load(size_t offset, T& v) const {
        if (!holds(offset, sizeof(T))) return false;
        T raw;
        std::memcpy(&raw, m_data + offset, sizeof(T));
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "on-disk little-endian loads assume a little-endian host");
        v = raw;
        return true;
    }

    template <typename T>
    T load_or(size_t offset, T fallback) const {
        T v = fallback;
        return load(offset, v) ? v : fallback;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};
