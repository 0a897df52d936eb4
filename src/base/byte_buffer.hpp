// ByteBuffer: an owned, growable run of bytes whose growth does not zero the
// new space. Archive entries are decoded straight into one of these, sized up
// front from the declared entry size, so a well-formed entry is written once
// and never copied or cleared before use. Moving a buffer moves ownership;
// copying is explicit (`copy_of`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <utility>

namespace vellory {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    ByteBuffer& operator=(ByteBuffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~ByteBuffer() { std::free(data_); }

    static ByteBuffer copy_of(std::span<const uint8_t> bytes) {
        ByteBuffer b;
        b.append(bytes.data(), bytes.size());
        return b;
    }

    uint8_t* data() noexcept { return data_; }
    const uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }

    std::span<const uint8_t> span() const noexcept { return {data_, size_}; }
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(data_), size_};
    }

    // Makes room for at least `n` bytes in total; throws std::bad_alloc.
    void reserve(size_t n) {
        if (n <= capacity_) return;
        void* p = std::realloc(data_, n);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = n;
    }

    // Sets the size to `n`; bytes past the old size are left unwritten.
    void resize_uninitialized(size_t n) {
        if (n > capacity_) reserve(grown(n));
        size_ = n;
    }

    void append(const void* bytes, size_t n) {
        if (n == 0) return;
        if (size_ + n > capacity_) reserve(grown(size_ + n));
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }

    void clear() noexcept { size_ = 0; }

    // Gives the storage back to the allocator when much of it is unused.
    void shrink_to_fit() {
        if (capacity_ == size_) return;
        if (size_ == 0) {
            std::free(data_);
            data_ = nullptr;
            capacity_ = 0;
            return;
        }
        if (void* p = std::realloc(data_, size_)) {
            data_ = static_cast<uint8_t*>(p);
            capacity_ = size_;
        }
    }

private:
    size_t grown(size_t needed) const noexcept {
        size_t doubled = capacity_ < 64 ? 64 : capacity_ * 2;
        return doubled > needed ? doubled : needed;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace vellory
