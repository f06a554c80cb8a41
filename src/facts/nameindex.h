// The name index under every record kind: an open-addressing hash table from
// names to record numbers. The table holds numbers only; the names stay with
// their owner, which is asked for the name of a number when two hashes match.
// One flat array and no allocation per name: a million names cost eight bytes
// a slot, and a lookup touches one cache line before it compares a name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/largepages.h"

namespace vantrel {

// A hash of a name, eight bytes at a time (names are mostly short).
inline std::uint64_t hashname(std::string_view name) {
  constexpr std::uint64_t mul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = name.size() * mul;
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * mul;
    h ^= h >> 32;
  }
  // The last bytes by fixed-size loads, which need no library call: two
  // overlapping halves for 4 to 7 bytes, first, middle and last below that,
  // so that every byte counts.
  std::uint64_t tail = 0;
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    tail = first | (std::uint64_t{last} << 32);
  } else if (n > 0) {
    tail = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[n / 2]) << 8) |
           (static_cast<unsigned char>(p[n - 1]) << 16);
  }
  h = (h ^ tail) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 33);
}

class nameindex {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // The number stored for the name, or none. nameof(n) gives the name of number n.
  template <class nameof>
  std::uint32_t find(std::string_view name, const nameof& nameofnumber) const {
    if (used_ == 0) return none;
    auto h = static_cast<std::uint32_t>(hashname(name));
    for (std::size_t at = h & mask();; at = (at + 1) & mask()) {
      const slot& s = slots_[at];
      if (s.number == none) return none;
      if (s.hash == h && nameofnumber(s.number) == name) return s.number;
    }
  }

  // Asks the processor to fetch the slot where a lookup of the name starts,
  // so that the lookup itself, a little later, need not wait for memory: in
  // a table of a million names that slot is almost never in the cache.
  void prefetch(std::string_view name) const {
#if defined(__GNUC__)
    if (slots_.empty()) return;
    const slot* start = &slots_[static_cast<std::uint32_t>(hashname(name)) & mask()];
    __builtin_prefetch(start);
    // GCC drops a prefetch from a function it finds free of side effects, as
    // this one is; an empty statement that uses the address keeps it.
    asm volatile("" : : "r"(start));
#else
    (void)name;
#endif
  }

  // Stores the number for the name unless the name is there already. Returns
  // the number the name has afterwards and whether it was added.
  template <class nameof>
  std::pair<std::uint32_t, bool> insert(std::string_view name, std::uint32_t number,
                                        const nameof& nameofnumber) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    auto h = static_cast<std::uint32_t>(hashname(name));
    for (std::size_t at = h & mask();; at = (at + 1) & mask()) {
      slot& s = slots_[at];
      if (s.number == none) {
        s = {h, number};
        ++used_;
        return {number, true};
      }
      if (s.hash == h && nameofnumber(s.number) == name) return {s.number, false};
    }
  }

  // Makes room for this many names at once, so that filling the table with
  // them never moves what it holds.
  void reserve(std::size_t names) {
    std::size_t want = 16;
    while (want < names * 2) want *= 2;
    if (want > slots_.size()) resize(want);
  }

  // Empties the table; a small one keeps its room for the next page's names.
  void clear() {
    if (slots_.size() > keptslots) {
      slotlist().swap(slots_);
    } else {
      for (slot& s : slots_) s.number = none;
    }
    used_ = 0;
  }

  std::size_t size() const { return used_; }

 private:
  static constexpr std::size_t keptslots = 4096;
  struct slot {
    std::uint32_t hash = 0;  // the low half of the name's hash: most mismatches end here
    std::uint32_t number = none;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  // Doubles the table (at most half full keeps the probe runs short); the
  // stored hashes place every number again without asking for its name.
  void grow() { resize(slots_.empty() ? 16 : slots_.size() * 2); }

  void resize(std::size_t size) {
    slotlist old(size);
    old.swap(slots_);
    for (const slot& s : old) {
      if (s.number == none) continue;
      std::size_t at = s.hash & mask();
      while (slots_[at].number != none) at = (at + 1) & mask();
      slots_[at] = s;
    }
  }

  using slotlist = std::vector<slot, largepageallocator<slot>>;
  slotlist slots_;
  std::size_t used_ = 0;
};

}  // namespace vantrel
