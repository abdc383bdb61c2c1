#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace murivex {

// A growable byte buffer that, unlike std::string, can grow without zero-filling:
// a 60 MB list file is read straight into it.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer& other) { append(other.data(), other.size()); }
    ByteBuffer(ByteBuffer&& other) noexcept { swap(other); }
    ByteBuffer& operator=(ByteBuffer other) noexcept {
        swap(other);
        return *this;
    }
    ~ByteBuffer() { std::free(data_); }

    const char* data() const { return data_; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        void* p = std::realloc(data_, n);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
        capacity_ = n;
    }
    void append(const char* s, std::size_t n) {
        if (n == 0) return;
        if (size_ + n > capacity_) reserve(std::max(size_ + n, capacity_ * 2));
        std::memcpy(data_ + size_, s, n);
        size_ += n;
    }
    // Grows to n bytes without initialising the new ones.
    void resizeUninitialized(std::size_t n) {
        reserve(n);
        size_ = n;
    }
    void truncate(std::size_t n) {
        if (n < size_) size_ = n;
    }
    // Empties the buffer and gives its memory back.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void swap(ByteBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace murivex
