/*
 * Pins down the text helpers with literal inputs and expected results, mostly at the edges: empty
 * text, a match at either end, numerals around the 32-bit limit. The token cases are tables that
 * feed one parameterized body, which splits an input once and compares both halves. The search
 * helpers count positions from one and answer with nothing when there is no match. For long texts
 * the search is also compared with std::string::find on generated input.
 */
#include "textio/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "testhelpers.h"
#include "textio/charclass.h"

namespace vantrel {
namespace {

using namespace std::string_view_literals;

// The views point into string literals, which live for the whole program, so the table rows can be
// copied and kept by the test framework without owning any text.
struct tokencase {
  std::string_view input;
  std::optional<std::string_view> token;  // nothing: firsttoken finds nothing
  std::string_view rest;
};

class firsttokentest : public ::testing::TestWithParam<tokencase> {};

TEST_P(firsttokentest, splitsTokenFromRest) {
  const tokencase& c = GetParam();
  SCOPED_TRACE("input: " + std::string(c.input));
  auto got = firsttoken(c.input);
  // Checked before the early return, so hastoken has to agree with firsttoken for inputs with a
  // token and for those without.
  EXPECT_EQ(hastoken(c.input), c.token.has_value());
  if (!c.token) {
    // The message is evaluated when the check fails, which means got holds a value, so the
    // dereference is valid there.
    EXPECT_FALSE(got) << "token: " << got->token;
    return;
  }
  // ASSERT rather than EXPECT: the lines below dereference got, so the test must stop here if it
  // is empty.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->token, *c.token);
  EXPECT_EQ(got->rest, c.rest);
}

// Bytes 0x0B, 0x0C and 0x1A are skipped like blanks, so text made up of them holds no token. The
// third field is not compared in these rows.
INSTANTIATE_TEST_SUITE_P(nothing, firsttokentest,
                         ::testing::Values(tokencase{"", std::nullopt, ""},
                                           tokencase{" \t\r\n", std::nullopt, ""},
                                           tokencase{"\x0B\x0C\x1A  ", std::nullopt, ""}));

// A name starts with a letter or underscore and may go on with digits, but a hyphen ends it:
// "my-frag" gives "my" and leaves "-frag".
INSTANTIATE_TEST_SUITE_P(
    names, firsttokentest,
    ::testing::Values(tokencase{"header more", "header", " more"},
                      tokencase{"_main2-x", "_main2", "-x"}, tokencase{"my-frag", "my", "-frag"},
                      tokencase{"\x1A\x0B\tfrag(", "frag", "("}, tokencase{"a_b_9 ", "a_b_9", " "},
                      tokencase{"_", "_", ""}, tokencase{"x", "x", ""},
                      // 0xE9 and 0xC9 are letters of the code page, 0xD7 is not
                      tokencase{"\xE9t x", "\xE9t", " x"}, tokencase{"\xC9t", "\xC9t", ""},
                      tokencase{"\xD7t", "\xD7", "t"}, tokencase{"a\xD7", "a", "\xD7"}));

// A byte that starts neither a name nor a number is a token by itself, so "// x" gives "/" and
// leaves "/ x", and a sign or point is not joined to the digits after it. The last row needs the
// sv suffix: built from a plain char pointer, the view would end at the zero byte and be empty.
INSTANTIATE_TEST_SUITE_P(
    singlebytes, firsttokentest,
    ::testing::Values(tokencase{"  // x", "/", "/ x"}, tokencase{"\"abc\"", "\"", "abc\""},
                      tokencase{"#id", "#", "id"}, tokencase{"@file", "@", "file"},
                      tokencase{"-5", "-", "5"}, tokencase{".5", ".", "5"},
                      tokencase{"{x}", "{", "x}"}, tokencase{"\x7F", "\x7F", ""},
                      tokencase{"\x01\x02", "\x01", "\x02"}, tokencase{"\0a"sv, "\0"sv, "a"}));

// The exponent sign depends on what comes before it: a minus is taken in "1e-5" and "1.5e-3", but
// a plus is taken after a fraction ("12.5E+3") and not after a bare integer, where "1e+5" leaves
// "e+5". A hex numeral past 32 bits falls back to its leading "0". Leading zeros do not count
// towards the limit, so twenty digits can still fit.
INSTANTIATE_TEST_SUITE_P(
    numbers, firsttokentest,
    ::testing::Values(
        tokencase{"123abc", "123", "abc"}, tokencase{"12.5px", "12.5", "px"},
        tokencase{"1.5.3", "1.5", ".3"}, tokencase{"3e8m", "3e8", "m"},
        tokencase{"2.5e", "2.5e", ""}, tokencase{"7.x", "7", ".x"}, tokencase{"0x1Fz", "0x1F", "z"},
        tokencase{"0o17", "0o17", ""}, tokencase{"08", "08", ""},
        tokencase{"99999999999a", "99999999999", "a"}, tokencase{"1e-5", "1e-5", ""},
        tokencase{"1e+5", "1", "e+5"}, tokencase{"1.-5", "1.", "-5"},
        tokencase{"0x1F.5", "0", "x1F.5"},
        // prefixes in either case, and prefixes without a digit of their base
        tokencase{"0XffG", "0Xff", "G"}, tokencase{"0O7", "0O7", ""}, tokencase{"0x", "0", "x"},
        tokencase{"0xg", "0", "xg"}, tokencase{"0o8", "0", "o8"}, tokencase{"0o178", "0o17", "8"},
        // the 32-bit limit decides whether the integer numeral stands alone
        tokencase{"4294967295.x", "4294967295", ".x"},
        tokencase{"4294967296.x", "4294967296.", "x"}, tokencase{"4294967295e", "4294967295", "e"},
        tokencase{"4294967296e", "4294967296e", ""}, tokencase{"0xFFFFFFFF,", "0xFFFFFFFF", ","},
        tokencase{"0x100000000", "0", "x100000000"},
        tokencase{"00000000004294967295.", "00000000004294967295", "."},
        // fraction and exponent forms
        tokencase{"1.5e-3;", "1.5e-3", ";"}, tokencase{"12.5E+3x", "12.5E+3", "x"},
        tokencase{"1E5", "1E5", ""}, tokencase{"1e5.3", "1e5", ".3"}, tokencase{"1.e5", "1", ".e5"},
        tokencase{"1e-x", "1", "e-x"}, tokencase{"1.-x", "1", ".-x"}, tokencase{"0e5", "0e5", ""},
        tokencase{"5", "5", ""}, tokencase{"  42 rest", "42", " rest"}));

// The integer numerals of tokens and records: the length they take, the
// value, whether a digit follows the prefix, whether the value fits 32 bits.
TEST(scaninteger, DecimalHexAndOctalNumerals) {
  // The length includes the prefix even when no digit follows, so "0x" has length 2 and hasdigit
  // false. Past the limit the value stays at 4294967296 while the length still covers all the
  // digits. Empty input reports fits as true, so fits alone does not show that a numeral was
  // found.
  struct row {
    std::string_view text;
    std::size_t length;
    std::uint64_t value;
    bool hasdigit, fits;
  } rows[] = {
      {"123x", 3, 123, true, true},
      {"0x1F,", 4, 31, true, true},
      {"0XfF", 4, 255, true, true},
      {"0o17", 4, 15, true, true},
      {"0O18", 3, 1, true, true},
      {"0x", 2, 0, false, true},
      {"0xg", 2, 0, false, true},
      {"4294967295", 10, 4294967295u, true, true},
      {"4294967296", 10, 4294967296u, true, false},
      {"99999999999999999999999", 23, 4294967296u, true, false},
      {"", 0, 0, false, true},
      {"-1", 0, 0, false, true},
  };
  for (const row& r : rows) {
    integerscan n = scaninteger(r.text);
    EXPECT_EQ(n.length, r.length) << r.text;
    EXPECT_EQ(n.value, r.value) << r.text;
    EXPECT_EQ(n.hasdigit, r.hasdigit) << r.text;
    EXPECT_EQ(n.fits, r.fits) << r.text;
  }
}

TEST(firstchar, takesOnlyTheGivenFirstByte) {
  EXPECT_EQ(firstchar("@file", '@'), "file");
  // An empty rest is still a success and differs from the nothing returned when the byte does not
  // match.
  EXPECT_EQ(firstchar("@", '@'), "");
  EXPECT_FALSE(firstchar("", '@'));
  EXPECT_FALSE(firstchar(" @x", '@'));
  EXPECT_FALSE(firstchar("x@", '@'));
}

TEST(splitat, splitsAnywhereUpToTheLength) {
  auto none = splitat(0, "abc");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->first, "");
  EXPECT_EQ(none->rest, "abc");
  auto one = splitat(1, "abc");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, "a");
  EXPECT_EQ(one->rest, "bc");
  auto all = splitat(3, "abc");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->first, "abc");
  EXPECT_EQ(all->rest, "");
  // A length equal to the text is allowed, one more gives nothing instead of a shortened piece.
  EXPECT_FALSE(splitat(4, "abc"));
  auto empty = splitat(0, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rest, "");
}

TEST(searchchar, givesTheFirstPositionCountedFromOne) {
  EXPECT_EQ(searchchar("a,b,c", ','), 2u);
  EXPECT_EQ(searchchar(",", ','), 1u);
  EXPECT_EQ(searchchar("abc", 'c'), 3u);
  EXPECT_FALSE(searchchar("abc", ','));
  EXPECT_FALSE(searchchar("", ','));
}

TEST(searchstr, givesTheLeftmostOccurrence) {
  EXPECT_EQ(searchstr("x!=!y!=!", "!=!"), 2u);
  EXPECT_EQ(searchstr("!=!", "!=!"), 1u);
  EXPECT_EQ(searchstr("a!=b!=!", "!=!"), 5u);
  // The match begins inside a failed attempt: the first "!" fits, the second byte does not, and
  // the search must resume at position 2 without skipping ahead.
  EXPECT_EQ(searchstr("!!=!", "!=!"), 2u);
  EXPECT_EQ(searchstr("aaab", "aab"), 2u);
  // The attribute at position 4 agrees up to the letter a and then differs. The first tag takes 11
  // bytes, so the real match starts at 12 + 3 = 15.
  EXPECT_EQ(searchstr("<p id=\"ab\"><p id=\"a\">", "id=\"a\""), 15u);
  EXPECT_FALSE(searchstr("ab", "abc"));
  EXPECT_FALSE(searchstr("x!=y", "!=!"));
  EXPECT_FALSE(searchstr("", "!=!"));
  EXPECT_EQ(searchstr("abc", ""), 1u);
  // Long texts take the search by a sign: the same leftmost answers.
  std::string lots(300, 'a');
  EXPECT_EQ(searchstr(lots + "aaab", "aaab"), 301u);
  EXPECT_EQ(searchstr("aaab" + lots, "aaab"), 1u);
  EXPECT_EQ(searchstr(lots + "id=\"ab\" id=\"a\"", "id=\"a\""), 309u);
  EXPECT_FALSE(searchstr(lots, "aaab"));
  EXPECT_EQ(searchstr(lots, "aaaa"), 1u);
  EXPECT_EQ(searchstr(lots + "x=y", "x=y"), 301u);
  EXPECT_EQ(searchstr("=y" + lots, "=y"), 1u);
  // The text ends in the middle of a candidate, which must count as no match.
  EXPECT_FALSE(searchstr(lots + "x=", "x=y"));
  // Texts of two letters hold many near misses: every answer must be the
  // plain search's.
  std::uint32_t seed = 12345;
  // A fixed seed makes a failing round repeatable. The unsigned product wraps by definition, and
  // the shift drops the low bits, which repeat quickly in such a generator.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 400; ++round) {
    // Letters only, and letters with signs (the search then looks for a sign).
    std::string_view letters = round % 2 ? "ab" : "a=\"";
    std::string text, pattern;
    // Gives texts of 256 to 455 bytes, and the next line patterns of 2 to 9.
    for (std::uint32_t n = 256 + next() % 200; n > 0; --n) text += letters[next() % letters.size()];
    for (std::uint32_t n = 2 + next() % 8; n > 0; --n) pattern += letters[next() % letters.size()];
    auto plain = text.find(pattern);
    // find counts from zero, searchstr from one. npos is tested first because adding one to it
    // would wrap to 0.
    auto expected = plain == std::string::npos ? std::nullopt : std::optional(plain + 1);
    EXPECT_EQ(searchstr(text, pattern), expected) << text << " / " << pattern;
  }
}

TEST(concat, joinsAndTestsPrefixesAndSuffixes) {
  EXPECT_EQ(concat("ab", "cd"), "abcd");
  EXPECT_EQ(concat("", ""), "");

  // Given the prefix and the whole, the answer is what remains after the prefix; concatsuffix
  // likewise gives what stands before the suffix. Matching is by exact case, and a whole shorter
  // than the affix gives nothing.
  EXPECT_EQ(concatprefix("//", "// note"), " note");
  EXPECT_FALSE(concatprefix("//", "/x"));
  EXPECT_FALSE(concatprefix("//", "/"));
  EXPECT_EQ(concatprefix("", "abc"), "abc");
  EXPECT_EQ(concatprefix("abc", "abc"), "");

  EXPECT_EQ(concatsuffix(".vant.txt", "site.vant.txt"), "site");
  EXPECT_EQ(concatsuffix(".vant.txt", ".vant.txt"), "");
  EXPECT_FALSE(concatsuffix(".vant.txt", "vant.txt"));
  EXPECT_FALSE(concatsuffix(".vant.txt", "site.vant.TXT"));
  EXPECT_EQ(concatsuffix("", "abc"), "abc");
}

TEST(textlen, measuresAndMakesBlanks) {
  EXPECT_EQ(textlen(""), 0u);
  EXPECT_EQ(textlen("a\xE9"), 2u);
  // The argument type picks the overload: text is measured in bytes, a 32-bit count produces that
  // many blanks.
  EXPECT_EQ(textlen(std::uint32_t{0}), "");
  EXPECT_EQ(textlen(std::uint32_t{12}), std::string(12, ' '));
}

TEST(textlen, tooManyBlanksRaises1602) {
  // The count is one above 2 to the power 30; the largest 32-bit value must be refused in the same
  // way.
  EXPECT_EQ(errornumberof([] { textlen(std::uint32_t{1073741825}); }), errnum::toomanyblanks);
  EXPECT_EQ(errornumberof([] { textlen(std::uint32_t{0xFFFFFFFFu}); }), errnum::toomanyblanks);
}

}  // namespace
}  // namespace vantrel
