// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
        const Ref& r = refs_[i];
        return std::string_view(arena_.data() + r.offset, r.length);
    }

    void append(std::string_view entry);
    void removeAt(std::size_t i);
    void clear();
    // Empties the list but keeps its memory for the entries to come (a buffer that
    // fills and empties many times).
    void clearKeepingMemory();

    // Replaces the whole list with the lines of list-file text (see list_file.h for
    // the line rules); the text becomes the arena, so nothing is copied twice.
    void assignText(std::string&& text);
    void assignBytes(ByteBuffer&& bytes);

  private:
    struct Ref {
        std::uint64_t offset;
        std::uint64_t length;
    };
    void compactIfWasteful();
    void splitLines();

    ByteBuffer arena_;
    std::vector<Ref> refs_;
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
