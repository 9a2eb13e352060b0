#pragma once
#include <cstddef>
#include <cstdint>

// A read-only view of part of a regular file, mapped instead of copied, for
// walks that read a whole image once from front to back. Its bytes are used
// only a piece at a time after populate() brought that piece in: populate
// answers false where the file cannot deliver it (a read error, a file cut
// short meanwhile), where touching the bytes would stop the process instead.
// Where the system cannot give that answer, map() refuses and the caller
// reads as before.
namespace platform {

class file_view {
public:
    file_view() = default;
    ~file_view();
    file_view(const file_view&) = delete;
    file_view& operator=(const file_view&) = delete;

    // Maps [offset, offset + length) of the open file `fd`; false (and no
    // view) for anything but a regular file holding all of those bytes.
    bool map(int fd, uint64_t offset, uint64_t length);
    // Byte `at` of the view; null without a view.
    const uint8_t* data() const { return data_; }
    uint64_t length() const { return length_; }
    // Brings [at, at + count) of the view in; false when it cannot be read.
    bool populate(uint64_t at, uint64_t count) const;
    // Gives back the pages wholly inside [at, at + count) once they are used,
    // so that a walk over a large image holds a block of it at a time.
    void release(uint64_t at, uint64_t count) const;

private:
    void* base_ = nullptr;  // the mapping, from a page boundary
    size_t mapped_ = 0;
    const uint8_t* data_ = nullptr;
    uint64_t length_ = 0;
    uint64_t page_ = 4096;
};

}  // namespace platform
