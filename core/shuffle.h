// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/picture_list.h"

namespace murivex {

// "Без повторов": every entry of the list is shown once before any is shown twice, across
// runs. The round is the set of entries already shown in it, each by listEntryHash() of its
// bytes, so an entry added to the list joins the round at once and one removed leaves it
// (the set keeps only hashes of entries still listed).
//
// Files, in the state folder beside the history:
//   shuffle        "murivex shuffle 1" LF, then one hash a line, 16 lower-case hex digits LF;
//                  replaced atomically by every pick.
//   shuffle.lock   taken (flock) from the read of the round to its replacement, so runs at
//                  once never draw the same entry in one round nor lose each other's picks.
inline constexpr char kShuffleFileName[] = "shuffle";
inline constexpr char kShuffleLockFileName[] = "shuffle.lock";

// A set of entry hashes (never 0) in one flat table: a million of them are looked up and
// inserted in a few tens of milliseconds, where a node per hash costs ten times that.
class ShuffleSeen {
  public:
    ShuffleSeen() = default;
    ShuffleSeen(std::initializer_list<std::uint64_t> hashes) {
        for (std::uint64_t h : hashes) insert(h);
    }
    // True when `h` was not in the set before.
    bool insert(std::uint64_t h);
    bool contains(std::uint64_t h) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    void reserve(std::size_t n);
    // The hashes, in no order.
    template <typename F>
    void forEach(F&& f) const {
        for (std::uint64_t h : slots_)
            if (h != 0) f(h);
    }
    bool operator==(const ShuffleSeen& other) const;

  private:
    std::size_t slotOf(std::uint64_t h) const;
    std::vector<std::uint64_t> slots_;  // 0: empty; a power of two in size, at most half full
    std::size_t size_ = 0;
};

// `count` indexes of `list` (one a monitor) drawn from the entries not in `seen` and not
// with the bytes of entry `current` (-1 for none), uniformly, all different; `seen` gets
// them and the current entry, and loses every hash no entry of the list has. When too few
// are left, the round starts again: `seen` holds only the current entry and what this call
// drew so far. With fewer entries than `count`, the picks repeat in order. Empty when the
// list holds nothing but the current entry's bytes (the caller then picks as without
// the switch). One pass over the list hashes it; a second is made only when a round ends.
// With `allowed`, only the rows it accepts are drawn (a banned entry is skipped, not
// counted as shown): the round ends when every allowed entry was drawn.
using RowFilter = std::function<bool(std::size_t row)>;
std::vector<std::size_t> pickFromRound(const PictureList& list, long long current,
                                       std::size_t count, std::mt19937& engine, ShuffleSeen& seen,
                                       const RowFilter& allowed = {});

// The round kept in `folder` (the state folder).
class ShuffleRound {
  public:
    explicit ShuffleRound(std::string folder) : folder_(std::move(folder)) {}

    // pickFromRound() over the stored round, stored again, under the lock. A round that
    // cannot be read, stored or locked is logged (murivex.history) and the pick is made
    // from what could be read: a missing round is a new one.
    std::vector<std::size_t> pick(const PictureList& list, long long current, std::size_t count,
                                  std::mt19937& engine, const RowFilter& allowed = {});

  private:
    std::string folder_;
};

// The round file's bytes for `seen`, and `seen` from them (lines that are no hash are left out).
std::string shuffleFileBytes(const ShuffleSeen& seen);
ShuffleSeen parseShuffleFile(std::string_view bytes);

}  // namespace murivex
