#include "facts/nameindex.h"

#include <chrono>
#include <exception>
#include <random>

namespace vantrel {

namespace {

// Spreads a value over all bits (the finaliser of SplitMix64).
std::uint64_t spread(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

hashkey drawhashkey() {
  hashkey key;
  try {
    std::random_device source;
    key.k0 = (std::uint64_t{source()} << 32) ^ source();
    key.k1 = (std::uint64_t{source()} << 32) ^ source();
  } catch (const std::exception&) {
    // No random source on this system: the clock and an address still
    // differ from run to run.
  }
  int local = 0;
  auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  key.k0 ^= spread(now);
  key.k1 ^= spread(reinterpret_cast<std::uintptr_t>(&local) ^ (now << 17));
  return key;
}

}  // namespace vantrel
