// The 256-entry byte class table and the case mappings, built once at start-up.
#pragma once

#include <array>

namespace vantrel {

enum class byteclass : unsigned char {
  digit = 0,
  lower = 1,
  upper = 2,
  punctuation = 3,
  terminator = 4,
  other = 5,
  linespace = 6,
  blank = 7,
};

// Builds the class table and the case mappings from the system's letter rules.
// Called once at start-up before any other text operation; calling it again
// rebuilds the same tables.
void initcharclasses();

namespace charclasstables {
struct chartables {
  std::array<byteclass, 256> classes{};
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};
chartables buildtables();
// Built on first use, so that no caller depends on the start-up order; inline
// because the reader and the token scan ask for every byte.
inline chartables& tables() {
  static chartables t = buildtables();
  return t;
}
}  // namespace charclasstables

inline byteclass classof(unsigned char b) { return charclasstables::tables().classes[b]; }
inline unsigned char toupperbyte(unsigned char b) { return charclasstables::tables().upper[b]; }
inline unsigned char tolowerbyte(unsigned char b) { return charclasstables::tables().lower[b]; }

// Whether b is a blank or line space (space, tab, LF, VT, FF, CR, Ctrl-Z):
// what the tokeniser skips before a token and what may trail a record.
inline bool isfillerbyte(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::blank || c == byteclass::linespace;
}

// Letters of either case, by the class table.
inline bool isletter(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::lower || c == byteclass::upper;
}

}  // namespace vantrel
