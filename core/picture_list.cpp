// SPDX-License-Identifier: MIT
#include "core/picture_list.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace murivex {

namespace {

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

#if defined(__SSE2__)
// The CR and LF bytes among the 16 at p, one bit each.
int lineBreakMask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    return _mm_movemask_epi8(breaks);
}
#endif

// The first CR or LF in [p, end), or end. A list file of a million entries is split in
// one pass over 60 MB, so this looks at 16 bytes a step where the processor can.
const char* findLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (const int mask = lineBreakMask(p))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
#endif
    while (p < end && !isLineBreak(*p)) ++p;
    return p;
}

std::size_t countLineBreaks(const char* p, const char* end) {
    std::size_t n = 0;
#if defined(__SSE2__)
    // Each byte lane counts its breaks (a match is -1) for at most 255 steps; then the
    // lanes are summed into n.
    while (end - p >= 16) {
        __m128i lanes = _mm_setzero_si128();
        for (int step = 0; step < 255 && end - p >= 16; ++step, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; p < end; ++p) n += isLineBreak(*p);
    return n;
}

}  // namespace

// Offsets have 40 bits: an arena of a terabyte, far beyond any list held in memory.
PictureList::Ref PictureList::makeRef(std::uint64_t offset, std::uint64_t length) {
    if (length >= kLengthMask) [[unlikely]] {
        longLengths_[offset] = length;
        length = kLengthMask;
    }
    return offset << kLengthBits | length;
}

void PictureList::reserve(std::size_t bytes) {
    arena_.reserve(arena_.size() + bytes);
    refs_.reserve(refs_.size() + bytes / 32);
}

void PictureList::append(std::string_view entry) {
    const Ref r = makeRef(arena_.size(), entry.size());
    arena_.append(entry.data(), entry.size());
    refs_.push_back(r);
}

void PictureList::removeAt(std::size_t i) {
    if (i >= refs_.size()) return;
    const Ref r = refs_[i];
    garbage_ += lengthOf(r);
    if ((r & kLengthMask) == kLengthMask) longLengths_.erase(r >> kLengthBits);
    refs_.erase(refs_.begin() + static_cast<std::ptrdiff_t>(i));
    compactIfWasteful();
}

void PictureList::insertAt(std::size_t i, std::string_view entry) {
    const Ref r = makeRef(arena_.size(), entry.size());
    arena_.append(entry.data(), entry.size());
    refs_.insert(refs_.begin() + static_cast<std::ptrdiff_t>(std::min(i, refs_.size())), r);
}

void PictureList::clear() {
    refs_.clear();
    refs_.shrink_to_fit();
    longLengths_.clear();
    arena_.release();
    garbage_ = 0;
}

void PictureList::clearKeepingMemory() {
    refs_.clear();
    longLengths_.clear();
    arena_.truncate(0);
    garbage_ = 0;
}

void PictureList::compactIfWasteful() {
    if (refs_.empty()) {
        arena_.release();
        longLengths_.clear();
        garbage_ = 0;
        return;
    }
    if (garbage_ < (1u << 20) || garbage_ * 2 < arena_.size()) return;
    ByteBuffer fresh;
    fresh.reserve(arena_.size() - garbage_);
    LongLengths longLengths;  // the old offsets' lengths; makeRef fills the new ones
    longLengths.swap(longLengths_);
    for (Ref& r : refs_) {
        const std::size_t length = lengthIn(r, longLengths);
        const Ref moved = makeRef(fresh.size(), length);
        fresh.append(arena_.data() + (r >> kLengthBits), length);
        r = moved;
    }
    arena_.swap(fresh);
    garbage_ = 0;
}

void PictureList::assignText(std::string&& text) {
    ByteBuffer bytes;
    bytes.append(text.data(), text.size());
    assignBytes(std::move(bytes));
}

void PictureList::assignBytes(ByteBuffer&& bytes) {
    // A NUL byte ends the text.
    if (const void* nul = bytes.size() ? std::memchr(bytes.data(), '\0', bytes.size()) : nullptr)
        bytes.truncate(static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()));
    refs_.clear();
    longLengths_.clear();
    garbage_ = 0;
    arena_ = std::move(bytes);

    const char* const base = arena_.data();
    const char* p = base;
    const char* const end = base + arena_.size();
    refs_.reserve(countLineBreaks(p, end) + 1);
    offerHugePages(refs_.data(), refs_.capacity() * sizeof(Ref));

    while (p < end) {
        const char* q = findLineBreak(p, end);
        refs_.push_back(
            makeRef(static_cast<std::uint64_t>(p - base), static_cast<std::uint64_t>(q - p)));
        if (q == end) break;  // a last line without a break
        // CR LF counts as one break; LF CR is two.
        if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
        p = q + 1;
    }
}

}  // namespace murivex
