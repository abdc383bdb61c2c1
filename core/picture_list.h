// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files/byte_buffer.h"

namespace murivex {

// The ordered list of picture entries: byte strings kept as they were added
// (never re-encoded, duplicates and empty entries allowed). Entries live in one
// byte arena with a small index per entry, so a million entries cost little more
// than their text.
class PictureList {
  public:
    std::size_t size() const { return refs_.size(); }
    bool empty() const { return refs_.empty(); }
    std::string_view at(std::size_t i) const {
        const Ref r = refs_[i];
        return std::string_view(arena_.data() + (r >> kLengthBits), lengthOf(r));
    }

    void append(std::string_view entry);
    // Room for entries of about `bytes` in all, made at once: a list about to grow by a
    // known amount is spared its regrowth (and most of its page faults).
    void reserve(std::size_t bytes);
    void removeAt(std::size_t i);
    // Puts entry at row i (at the end when i is past it).
    void insertAt(std::size_t i, std::string_view entry);
    void clear();
    // Empties the list but keeps its memory for the entries to come (a buffer that
    // fills and empties many times).
    void clearKeepingMemory();

    // Replaces the whole list with the lines of list-file text (see list_file.h for
    // the line rules); the text becomes the arena, so nothing is copied twice.
    void assignText(std::string&& text);
    void assignBytes(ByteBuffer&& bytes);

  private:
    // An entry's place in the arena in eight bytes: its offset above, its length in the
    // low bits. A length that does not fit (16 MiB and more: a damaged file, not a path)
    // is kept in longLengths_ under the offset, and the bits hold kLengthMask. A
    // million entries spend 8 MB on the index, not 16.
    using Ref = std::uint64_t;
    static constexpr int kLengthBits = 24;
    static constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << kLengthBits) - 1;

    Ref makeRef(std::uint64_t offset, std::uint64_t length);
    using LongLengths = std::unordered_map<std::uint64_t, std::uint64_t>;  // offset -> length
    static std::size_t lengthIn(Ref r, const LongLengths& longLengths) {
        const std::size_t length = r & kLengthMask;
        if (length == kLengthMask) [[unlikely]]
            return longLengths.at(r >> kLengthBits);
        return length;
    }
    std::size_t lengthOf(Ref r) const { return lengthIn(r, longLengths_); }
    void compactIfWasteful();

    ByteBuffer arena_;
    std::vector<Ref> refs_;
    LongLengths longLengths_;
    std::size_t garbage_ = 0;  // arena bytes no entry refers to any more
};

// The row selected after the Delete key removed `removedRow` and `countLeft` rows are
// left, in the picture list and in the monitored-folders list alike: the row before
// when removedRow >= countLeft - 2, else the row that took its place; a row outside
// the list means no selection. The "- 2" (not "- 1") is how the program has always
// behaved, so deleting one of the last three rows steps back; users who delete rows
// in a run rely on where the selection lands, so it is kept as it is.
inline long long rowAfterDeleteKey(long long removedRow, long long countLeft) {
    return removedRow >= countLeft - 2 ? removedRow - 1 : removedRow;
}

}  // namespace murivex
