#include "textio/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vantrel {
namespace {

// The fatal report's message: the table's text, a system number's generic
// text, or the run-time text for a number without one.
TEST(errormessagefor, TheTableThenTheGenericTexts) {
  struct row {
    int number;
    const char* message;
  } rows[] = {
      {errnum::outofmemory, "Out of memory"},
      {errnum::toomanyblanks, "Too many blanks for an indentation"},
      {errnum::readfieldsep, "A comma or ) was expected after a record field"},
      {errnum::system, "Operating system error"},
      {errnum::diskfull, "The disk is full"},
      {errnum::systemnametoolong, "File name too long"},
      {7017, "Operating system error 17"},
      {7999, "Operating system error 999"},
      {8000, "Run-time error 8000"},
      {1102, "Run-time error 1102"},
      {42, "Run-time error 42"},
  };
  for (const row& r : rows) EXPECT_EQ(errormessagefor(r.number), r.message) << r.number;
}

TEST(errormessages, EachNumberOnceAndEveryTextItsOwn) {
  std::set<int> numbers;
  std::set<std::string> texts;
  for (const errormessage& m : errormessages) {
    EXPECT_TRUE(numbers.insert(m.number).second) << m.number;
    EXPECT_TRUE(texts.insert(m.text).second) << m.text;
  }
}

// The error carries the position of the call that raised it, and the
// last-error record says the same until the next error.
TEST(raise, ThePositionTravelsWithTheErrorAndStaysInTheRecord) {
  callsite here = callsite::current();
  callsite there = callsite::current(here.file_name(), here.line() + 7);
  std::uint32_t position = 0;
  try {
    raise(errnum::nametoolong, here);
  } catch (const vantrelerror& e) {
    EXPECT_EQ(e.number(), errnum::nametoolong);
    EXPECT_EQ(e.position(), positionof(here));
    position = e.position();
  }
  EXPECT_EQ(lasterror().number, errnum::nametoolong);
  EXPECT_EQ(lasterror().position, position);
  EXPECT_EQ(lasterror().module, "VANTREL");
  EXPECT_EQ(positionof(there), position + 7);
  EXPECT_EQ(position % 10000, here.line());
}

// A position depends on the file's own name, not the folder it is in.
TEST(positionof, TheFilesNameAndTheLine) {
  EXPECT_EQ(positionof({"/a/b/loaders.cpp", 12}), positionof({"C:\\x\\loaders.cpp", 12}));
  EXPECT_NE(positionof({"loaders.cpp", 12}), positionof({"driver.cpp", 12}));
  std::uint32_t p = positionof({"format.cpp", 345});
  EXPECT_EQ(p % 10000, 345u);
  EXPECT_GE(p / 10000, 100u);
  EXPECT_LE(p / 10000, 999u);
}

}  // namespace
}  // namespace vantrel
