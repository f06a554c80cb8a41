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

#include "textio/largepages.h"

namespace vantrel {

// The key of the name hash. Each run draws its own, so that names built to
// share a hash under one key do not share it under the next: no input can
// turn the index's lookups into a scan. Nothing the program writes depends on
// the key, because the index only finds names and is never walked in order.
struct hashkey {
  std::uint64_t k0 = 0, k1 = 0;
};

// A key from the system's random source (std::random_device), mixed with the
// clock and an address in case that source is weak.
hashkey drawhashkey();

// This run's key, drawn at its first use.
inline const hashkey& runhashkey() {
  static const hashkey key = drawhashkey();
  return key;
}

// A keyed hash of a name: SipHash-1-3, one round per eight bytes and three to
// finish. Without the key, collisions cannot be built, and at a few
// nanoseconds for a short name it costs little beside the slot it finds.
inline std::uint64_t hashname(std::string_view name, const hashkey& key) {
  std::uint64_t v0 = key.k0 ^ 0x736F6D6570736575ull;
  std::uint64_t v1 = key.k1 ^ 0x646F72616E646F6Dull;
  std::uint64_t v2 = key.k0 ^ 0x6C7967656E657261ull;
  std::uint64_t v3 = key.k1 ^ 0x7465646279746573ull;
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  auto sipround = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    v3 ^= word;
    sipround();
    v0 ^= word;
  }
  // The last bytes by fixed-size loads, which need no library call: two
  // overlapping halves for 4 to 7 bytes, first, middle and last below that.
  // With the length in the top byte, different names give different words.
  std::uint64_t tail = 0;
  if (n >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    tail = first | ((std::uint64_t{last} >> (8 * (8 - n))) << 32);
  } else if (n > 0) {
    tail = static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[n / 2]) << 8) |
           (static_cast<unsigned char>(p[n - 1]) << 16);
  }
  tail |= std::uint64_t{static_cast<unsigned char>(name.size())} << 56;
  v3 ^= tail;
  sipround();
  v0 ^= tail;
  v2 ^= 0xFF;
  sipround();
  sipround();
  sipround();
  return v0 ^ v1 ^ v2 ^ v3;
}

// A name with its hash under the run's key. Every index hashes under that
// key, so a name looked up in several kinds, or announced and then looked up,
// is hashed once.
struct hashedname {
  // A place for a name still to come, hashed by nothing: assign before use.
  hashedname() = default;
  explicit hashedname(std::string_view n)
      : name(n), hash(static_cast<std::uint32_t>(hashname(n, runhashkey()))) {}
  std::string_view name;
  std::uint32_t hash = 0;  // the low half, which the index keeps
};

class nameindex {
 public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // The number stored for the name, or none. nameof(n) gives the name of number n.
  template <class nameof>
  std::uint32_t find(const hashedname& name, const nameof& nameofnumber) const {
    if (used_ == 0) return none;
    const std::uint32_t h = name.hash;
    for (std::size_t at = h & mask();; at = (at + 1) & mask()) {
      const slot& s = slots_[at];
      if (s.number == none) return none;
      if (s.hash == h && nameofnumber(s.number) == name.name) return s.number;
    }
  }
  template <class nameof>
  std::uint32_t find(std::string_view name, const nameof& nameofnumber) const {
    return used_ == 0 ? none : find(hashedname(name), nameofnumber);
  }

  // Asks the processor to fetch the slot where a lookup of the name starts,
  // so that the lookup itself, a little later, need not wait for memory: in
  // a table of a million names that slot is almost never in the cache
  // (bigpage 10^6: 1.19 s with it, 1.57 s without).
  void prefetch(const hashedname& name) const {
#if defined(__GNUC__)
    if (slots_.empty()) return;
    const slot* start = &slots_[name.hash & mask()];
    __builtin_prefetch(start);
    // GCC drops a prefetch from a function it finds free of side effects, as
    // this one is; an empty statement that uses the address keeps it.
    asm volatile("" : : "r"(start));
#else
    (void)name;
#endif
  }
  void prefetch(std::string_view name) const {
    if (!slots_.empty()) prefetch(hashedname(name));
  }

  // Stores the number for the name unless the name is there already. Returns
  // the number the name has afterwards and whether it was added.
  template <class nameof>
  std::pair<std::uint32_t, bool> insert(std::string_view name, std::uint32_t number,
                                        const nameof& nameofnumber) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t h = hashedname(name).hash;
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
