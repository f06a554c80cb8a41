/*
 * Checks the text that format builds from a pattern and its arguments, the error raised for
 * arguments left over, and that writef sends the same text to standard output. The format tables
 * run every call while the array is being built and compare the stored results in a loop
 * afterwards. The writef tests go through a helper that captures standard output and joins it with
 * the error number, so one string shows both what was written and whether the call failed.
 */
#include "textio/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "testhelpers.h"

namespace vantrel {
namespace {

// got holds the finished result, so an error raised by format surfaces while the table is
// initialised and ends that test before the first comparison.
struct formatcase {
  std::string got;
  std::string expected;
  int line;
};

// Each case is formatted where the table is built; the line tells which one failed.
#define CASE(expected, ...) \
  formatcase { format(__VA_ARGS__), expected, __LINE__ }

// Output stops at the first placeholder that finds no argument: "a%sb%sc" with "1" gives "a1b",
// and the final c is dropped. A percent sign inside an argument is plain text, so "50%s" arrives
// unchanged and takes no further argument.
TEST(format, literalTextAndArgumentCount) {
  const formatcase cases[] = {
      CASE("a%b", "a%%b"),
      CASE("100% x", "100%% %", "x"),
      CASE("%x", "%%%s", "x"),
      CASE("x-", "%s-%s", "x"),
      CASE("a1b", "a%sb%sc", "1"),
      CASE("a", "a%sb"),
      CASE("x%y", "x%%y%z"),
      CASE("", "%s"),
      CASE("plain", "plain"),
      CASE("\"ab\"", "\"%\"", "ab"),
      CASE("</p>\ntail", "</%s>\n%", "p", "tail"),
      CASE("Error 7002 when processing tree (Source position: 12)\n",
           "Error % when processing % (Source position: %)\n", 7002, "tree", std::uint32_t{12}),
      CASE("[50%s]", "[%]", "50%s"),
      CASE("ab", "a%", "b"),
  };
  for (const formatcase& c : cases) EXPECT_EQ(c.got, c.expected) << "case on line " << c.line;
}

// For a string only s and X are taken as the placeholder's letter; another one stays as text, so
// "%d" with "ab" gives "abd". A width pads but never cuts, while a precision cuts: "%5.2s" with
// "abc" keeps "ab" and puts three blanks before it. A dot without digits is no precision and is
// written out, as in "%5.x".
TEST(format, placeholdersForStrings) {
  const formatcase cases[] = {
      CASE("ab", "%s", "ab"),          CASE("ab", "%", "ab"),
      CASE("ab", "%X", "ab"),          CASE("abx", "%x", "ab"),
      CASE("abS", "%S", "ab"),         CASE("abd", "%d", "ab"),
      CASE("x ", "% ", "x"),           CASE("x)", "%)", "x"),
      CASE("x\n", "%\n", "x"),         CASE("   ab", "%5", "ab"),
      CASE("ab   ", "%-5", "ab"),      CASE("000ab", "%05", "ab"),
      CASE("ab   ", "%-05", "ab"),     CASE("a", "%.1", "ab"),
      CASE("ab", "%1", "ab"),          CASE("ab", "%0", "ab"),
      CASE("ab", "%-", "ab"),          CASE("ab", "%.5", "ab"),
      CASE("", "%.0s", "ab"),          CASE("   ab|", "%5.2s|", "abc"),
      CASE("ab.", "%.", "ab"),         CASE("  abc.x", "%5.x", "abc"),
      CASE("ab   d", "%-5d", "ab"),    CASE("          ab", "%12s", "ab"),
      CASE("abcdef", "%3s", "abcdef"),
  };
  for (const formatcase& c : cases) EXPECT_EQ(c.got, c.expected) << "case on line " << c.line;
}

// Values are handled as 32 bits: 0x100000005 prints as 5, and a 16-bit -3 is sign-extended before
// %u shows 4294967293. Without a letter the argument's own type decides between signed, unsigned
// and character. Zero padding goes in front of the sign, so "%04" with -5 gives "00-5", and a
// precision does not shorten a number.
TEST(format, placeholdersForWholeNumbers) {
  const formatcase cases[] = {
      CASE("-1", "%", -1),
      CASE("4294967295", "%u", -1),
      CASE("FFFFFFFF", "%x", -1),
      CASE("4294967295", "%", std::uint32_t{4294967295u}),
      CASE("-1", "%d", std::uint32_t{4294967295u}),
      CASE("FF", "%x", 255),
      CASE("377", "%o", 255),
      CASE("5s", "%s", 5),
      CASE("0", "%", 0),
      CASE("0", "%x", 0),
      CASE("-2147483648", "%", INT_MIN),
      CASE("7", "%D", 7),
      CASE("4294967295", "%U", -1),
      CASE("BEEF", "%X", 48879),
      CASE("10", "%O", 8),
      CASE("A", "%c", 65),
      CASE("A", "%c", 0x141),
      CASE("65C", "%C", 65),
      CASE("z", "%", 'z'),
      CASE("122", "%d", 'z'),
      CASE("-3", "%", std::int16_t{-3}),
      CASE("4294967293", "%u", std::int16_t{-3}),
      CASE("12345", "%.3", 12345),
      CASE("12345", "%2", 12345),
      CASE("      FF", "%8x", 255),
      CASE("10      |", "%-8o|", 8),
      CASE("00-5", "%04", -5),
      CASE("00-42", "%05d", -42),
      CASE("-42  |", "%-05d|", -42),
      CASE("0042", "%04u", 42),
      CASE("5", "%", 0x100000005LL),
      CASE("7", "%", std::size_t{7}),
  };
  for (const formatcase& c : cases) EXPECT_EQ(c.got, c.expected) << "case on line " << c.line;
}

#undef CASE

// "%%" is literal text and uses up no argument, so even one argument is too many for it. The last
// check has as many arguments as placeholders and expects 0, the result for a call that raises
// nothing.
TEST(format, moreArgumentsThanPlaceholdersRaises1109) {
  EXPECT_EQ(errornumberof([] { format("x", "a"); }), errnum::toomanyargs);
  EXPECT_EQ(errornumberof([] { format("", 1); }), errnum::toomanyargs);
  EXPECT_EQ(errornumberof([] { format("%%", "a"); }), errnum::toomanyargs);
  EXPECT_EQ(errornumberof([] { format("%s-%s", "a", "b", "c"); }), errnum::toomanyargs);
  EXPECT_EQ(errornumberof([] { format("%s-%s", "a", "b"); }), 0);
}

TEST(format, errorCarriesThePositionOfTheCall) {
  // The position is taken here and handed over inside fmtstring, so the error has to carry this
  // stored place and not the line where format is called.
  callsite here = callsite::current();
  try {
    format(fmtstring("x", here), "a");
    FAIL() << "no error raised";
  } catch (const vantrelerror& e) {
    EXPECT_EQ(e.position(), positionof(here));
  }
}

TEST(format, longArgumentsArriveWhole) {
  // Each argument is 3145728 bytes, and the percent sign within it must not be read as a
  // placeholder. The two copies plus "<" and ">" make 6291458 bytes.
  std::string big(3 << 20, 'p');
  big[12345] = '%';
  std::string result = format("<%s>%", big, big);
  ASSERT_EQ(result.size(), 2 * big.size() + 2);
  EXPECT_EQ(result, "<" + big + ">" + big);
}

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything. A
// call that writes "lead " and then raises 1109 comes back as "1109:lead ".
std::string writefoutput(void (*call)()) {
  ::testing::internal::CaptureStdout();
  int number = errornumberof(call);
  std::string out = ::testing::internal::GetCapturedStdout();
  return std::to_string(number) + ":" + out;
}

TEST(writef, writesTheSameTextAsFormat) {
  EXPECT_EQ(writefoutput([] {
              writef("Error % when processing % (Source position: %)\n", 7002, "tree",
                     std::uint32_t{12});
            }),
            "0:Error 7002 when processing tree (Source position: 12)\n");
  EXPECT_EQ(writefoutput([] { writef("x%%y%z"); }), "0:x%y");
  EXPECT_EQ(writefoutput([] { writef("%5|%-3x|", "ab", 255); }), "0:   ab|FF |");
}

// The surplus is reported only after the text has gone out, so a caller that catches 1109 must
// expect output to be there already.
TEST(writef, writesEverythingBeforeTheSurplusArgument) {
  EXPECT_EQ(writefoutput([] { writef("a%sb%sc", "1", "2", "3"); }), "1109:a1b2c");
  EXPECT_EQ(writefoutput([] { writef("lead ", "x"); }), "1109:lead ");
}

}  // namespace
}  // namespace vantrel
