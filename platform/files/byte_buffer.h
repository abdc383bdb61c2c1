// SPDX-License-Identifier: MIT
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace murivex {

// Offers the whole 2 MiB pages inside [p, p + n) to transparent huge pages (see
// ByteBuffer below); a smaller block is left as it is.
inline void offerHugePages(const void* p, std::size_t n) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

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
        void* p = data_ || n < kHugeBytes ? std::realloc(data_, n) : allocateHuge(n);
        if (!p) throw std::bad_alloc();
        // Grown this large (a list built entry by entry): the new pages too.
        if (data_ && n >= kHugeBytes) offerHugePages(p, n);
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
    // A first allocation this large (a big list file read whole) is placed on huge-page
    // boundaries and offered to transparent huge pages: the kernel then fills it in 2 MiB
    // faults instead of 4 KiB ones, which is most of the cost of reading it.
    static constexpr std::size_t kHugeBytes = std::size_t{2} << 20;
    static void* allocateHuge(std::size_t n) {
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        void* p = nullptr;
        if (::posix_memalign(&p, kHugePage, n) != 0) return nullptr;
        ::madvise(p, n, MADV_HUGEPAGE);
        return p;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace murivex
