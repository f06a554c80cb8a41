// The 256-entry byte class table and the case mappings, built once at start-up.
#pragma once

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

byteclass classof(unsigned char b);
unsigned char toupperbyte(unsigned char b);
unsigned char tolowerbyte(unsigned char b);

// Letters of either case, by the class table.
inline bool isletter(unsigned char b) {
  auto c = classof(b);
  return c == byteclass::lower || c == byteclass::upper;
}

}  // namespace vantrel
