/*
 * Checks how single bytes are classified, case-mapped and recognised as filler, comparing each
 * result with values written out by hand. The tables behind these lookups are shared by the whole
 * process. The first two tests read them without calling initcharclasses, so they must already be
 * filled by then; the later tests rebuild them first.
 */
#include "textio/charclass.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel {
namespace {

struct classcase {
  unsigned char byte;
  byteclass cls;
};

TEST(charclass, classesOfChosenBytes) {
  const classcase cases[] = {
      {'0', byteclass::digit},       {'9', byteclass::digit},        {'a', byteclass::lower},
      {'Z', byteclass::upper},       {0x5F, byteclass::punctuation}, {'"', byteclass::punctuation},
      {'~', byteclass::punctuation}, {'.', byteclass::punctuation},  {0x00, byteclass::terminator},
      {0x7F, byteclass::other},      {'#', byteclass::other},        {'@', byteclass::other},
      {'{', byteclass::other},       {0x1B, byteclass::other},       {0x1A, byteclass::linespace},
      {'\r', byteclass::linespace},  {'\n', byteclass::linespace},   {'\t', byteclass::blank},
      {' ', byteclass::blank},       {0xE9, byteclass::lower},       {0xC9, byteclass::upper},
      {0xD7, byteclass::other},      {0xA0, byteclass::other},       {0x80, byteclass::other},
  };
  for (const classcase& c : cases) {
    // The cast makes a failure print the byte as a hex number; an unsigned char would be streamed
    // as a raw character.
    EXPECT_EQ(classof(c.byte), c.cls) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(charclass, caseMappingsFollowTheCodePage) {
  EXPECT_EQ(toupperbyte('a'), 'A');
  EXPECT_EQ(toupperbyte('A'), 'A');
  EXPECT_EQ(tolowerbyte('Q'), 'q');
  EXPECT_EQ(toupperbyte(0xE9), 0xC9);
  EXPECT_EQ(tolowerbyte(0xC9), 0xE9);
  EXPECT_EQ(toupperbyte('_'), '_');
  // Adding 0x20 turns 0xC9 into 0xE9, but would turn 0xD7 into 0xF7, another sign, so only letters
  // may be mapped.
  EXPECT_EQ(tolowerbyte(0xD7), 0xD7);
}

TEST(charclass, rebuildingGivesTheSameTables) {
  initcharclasses();
  EXPECT_EQ(classof(0xE9), byteclass::lower);
  EXPECT_EQ(classof('_'), byteclass::punctuation);
  EXPECT_EQ(toupperbyte(0xE9), 0xC9);
}

// Letters among 0x80-0xFF follow the ANSI code page (Windows-1252 here).
TEST(charclasses, LettersOfTheUpperHalf) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
#endif
  initcharclasses();
  struct row {
    unsigned char b;
    byteclass c;
    // Expected results of both mappings. No fixed offset fits: 0xFF pairs with 0x9F and 0x9A with
    // 0x8A, while 0xDF is lower case yet maps to itself both ways.
    unsigned char upper, lower;
  } rows[] = {
      {0xE9, byteclass::lower, 0xC9, 0xE9},                                        // e acute
      {0xC9, byteclass::upper, 0xC9, 0xE9}, {0x8A, byteclass::upper, 0x8A, 0x9A},  // S caron
      {0x9A, byteclass::lower, 0x8A, 0x9A}, {0xFF, byteclass::lower, 0x9F, 0xFF},  // y diaeresis
      {0xD7, byteclass::other, 0xD7, 0xD7},  // multiplication sign
      {0xF7, byteclass::other, 0xF7, 0xF7},  // division sign
      {0xA9, byteclass::other, 0xA9, 0xA9},  // copyright sign
      {0xDF, byteclass::lower, 0xDF, 0xDF},  // sharp s
  };
  for (const row& r : rows) {
    EXPECT_EQ(classof(r.b), r.c) << int(r.b);
    EXPECT_EQ(toupperbyte(r.b), r.upper) << int(r.b);
    EXPECT_EQ(tolowerbyte(r.b), r.lower) << int(r.b);
  }
}

// What the tokeniser skips and what may trail a record: blanks and line space.
TEST(charclass, fillerBytesAreBlanksAndLineSpace) {
  initcharclasses();
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    // NUL is not filler, although 0x1A is.
    bool filler = b == ' ' || b == '\t' || (b >= 0x0A && b <= 0x0D) || b == 0x1A;
    EXPECT_EQ(isfillerbyte(static_cast<unsigned char>(b)), filler) << "byte " << b;
  }
}

}  // namespace
}  // namespace vantrel
