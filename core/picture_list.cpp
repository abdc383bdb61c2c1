#include "core/picture_list.h"

#include <cstring>

namespace murivex {

void PictureList::append(std::string_view entry) {
    Ref r{arena_.size(), entry.size()};
    arena_.append(entry.data(), entry.size());
    refs_.push_back(r);
}

void PictureList::removeAt(std::size_t i) {
    if (i >= refs_.size()) return;
    garbage_ += refs_[i].length;
    refs_.erase(refs_.begin() + static_cast<std::ptrdiff_t>(i));
    compactIfWasteful();
}

void PictureList::clear() {
    refs_.clear();
    refs_.shrink_to_fit();
    arena_.release();
    garbage_ = 0;
}

void PictureList::clearKeepingMemory() {
    refs_.clear();
    arena_.truncate(0);
    garbage_ = 0;
}

void PictureList::compactIfWasteful() {
    if (refs_.empty()) {
        arena_.release();
        garbage_ = 0;
        return;
    }
    if (garbage_ < (1u << 20) || garbage_ * 2 < arena_.size()) return;
    ByteBuffer fresh;
    fresh.reserve(arena_.size() - garbage_);
    for (Ref& r : refs_) {
        std::uint64_t off = fresh.size();
        fresh.append(arena_.data() + r.offset, r.length);
        r.offset = off;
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
    garbage_ = 0;
    arena_ = std::move(bytes);

    const char* const base = arena_.data();
    const char* p = base;
    const char* const end = base + arena_.size();
    std::size_t lines = 0;
    for (const char* q = p; q < end; ++q) lines += (*q == '\n' || *q == '\r');
    refs_.reserve(lines + 1);

    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        refs_.push_back(
            Ref{static_cast<std::uint64_t>(p - base), static_cast<std::uint64_t>(q - p)});
        if (q == end) break;  // a last line without a break
        // CR LF counts as one break; LF CR is two.
        if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
        p = q + 1;
    }
}

}  // namespace murivex
