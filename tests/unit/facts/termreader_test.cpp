/*
 * Checks how text becomes records at two levels: readtyped turns one term into a typed record, and
 * loadrecords takes a settings file line by line into a factstore. The first tests compare error
 * numbers and fields for strings in memory. The loadrecordstest ones write each content to a file
 * of its own, load it and look at the error number and at the facts left behind, where 0 means
 * that no error was raised. Facts carry over between the loads of one test, so the order of those
 * loads matters.
 */
#include "facts/termreader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "testhelpers.h"
#include "textio/lineinput.h"

namespace vantrel {
namespace {

using namespace std::string_literals;

// A record of the type read from text as the loaders read it: into a record
// whose every field the read sets.
template <class record>
record read(std::string_view text, const callsite& where = callsite::current()) {
  record into;
  readtyped(text, into, where);
  return into;
}

enum class recordtype { singleton, build, frag, el, on, al };

// A template argument must be known at compile time, so the switch leads from the type in a table
// row to the matching read. The record is dropped, as the table asks for the error alone.
void readas(recordtype type, std::string_view text) {
  switch (type) {
    case recordtype::singleton: read<singletonrec>(text); return;
    case recordtype::build: read<buildrec>(text); return;
    case recordtype::frag: read<fragrec>(text); return;
    case recordtype::el: read<elrec>(text); return;
    case recordtype::on: read<onrec>(text); return;
    case recordtype::al: read<alrec>(text); return;
  }
}

struct errorcase {
  recordtype type;
  std::string text;
  int code;  // 0: the text reads without error
};

TEST(readtyped, raisesthecodeofthefirstsyntaxerror) {
  using enum recordtype;
  // The number tells what was expected where reading stopped. In these rows 1403 comes where a
  // text should begin, 1405 where a list should open, 1406 after a list item without a comma or
  // bracket, and 1409 where a field lacks its comma or closing parenthesis. A wrong name gives
  // 1407, also with a blank before its parenthesis, while a right name without one gives 1408.
  // Blanks may stand around fields, but a tab there is an error; after the whole term tabs, line
  // ends and \x1a pass, and anything else gives 1047.
  const errorcase cases[] = {
      {singleton, R"(singleton("br"))", 0},
      {singleton, R"(   singleton("br"))", 0},
      {singleton, "singleton(\"br\") \t\n\v\f\r\x1a", 0},
      {singleton, R"(singleton(br))", 1403},
      {singleton, R"(singleton('br'))", 1403},
      {singleton, R"(singleton())", 1403},
      {singleton, R"(singleton( "br" ))", 0},
      {singleton, "singleton(\t\"br\")", 1403},
      {singleton, "singleton(\"br\"\t)", 1409},
      {singleton, R"(singleton("br")))", 1047},
      {singleton, R"(singleton("br") x)", 1047},
      {singleton, "singleton(\"br\")\x1b", 1047},
      {singleton, R"(singleton("br)", 1409},  // the text takes the ")"
      {singleton, R"(singleton("a","b"))", 1409},
      {singleton, R"(singleton("a"x))", 1409},
      {singleton, "\tsingleton(\"br\")", 1407},
      {singleton, "", 1407},
      {singleton, "   ", 1407},
      {singleton, R"(Singleton("br"))", 1407},
      {singleton, R"(singleton ("br"))", 1407},
      {singleton, R"(el("br"))", 1407},
      {singleton, "singleton", 1408},
      {singleton, R"(singleton,"br")", 1408},
      {singleton, R"(singleton]"br")", 1408},
      {el, R"(el( "a" , "div" , [ ] ))", 0},
      {el, R"(el("a","div",[nv("class","x"),v("hidden"),n("y")]))", 0},
      {el, R"(el("a","div",[ nv( "class" , "x" ) , n("y") ]))", 0},
      {el, R"(el("a","div",[nv ("class","x")]))", 1407},
      {el, R"(el("a","div",[NV("class","x")]))", 1407},
      {el, R"(el("a","div",[x("y")]))", 1407},
      {el, R"(el("a","div",["y"]))", 1407},
      {el, R"(el("a","div",[n]))", 1408},
      {el, R"(el("a","div",[nv("class")]))", 1409},
      {el, R"(el("a","div",[v("a","b")]))", 1409},
      {el, R"(el("a","div",[n("y"))", 1406},
      {el, R"(el("a","div"))", 1409},
      {el, R"(el("a","div",))", 1405},
      {el, "el(\"a\",\t\"div\",[])", 1403},
      {el, "el(\"a\",\"div\",[]\t)", 1409},
      {el, "el(\"a\",\"div\",\t[])", 1405},
      {frag, R"(frag("x",[]))", 0},
      {frag, R"(frag("x",[ "a" , "b" ]))", 0},
      {frag, R"(frag("x",["a","b",]))", 1403},
      {frag, R"(frag("x",[,"a"]))", 1403},
      {frag, R"(frag("x","a"))", 1405},
      {frag, R"(frag("x",["a" "b"]))", 1406},
      {frag, R"(frag("x",["a"))", 1406},
      {frag, R"(frag("x",["a]))", 1406},  // the text takes "])"
      {frag, R"(frag("x",["a"]])", 1409},
      {build, R"(build("a","b","c","d","e"))", 0},
      {build, R"(build("a","b","c","d"))", 1409},
      {build, R"(build("a","b","c","d","e","f"))", 1409},
      {on, R"(on("n","t","ra","rv","tg","sw",[]))", 0},
      {on, R"(on("n","t","ra","rv","tg","sw"))", 1409},
      {al, R"(al("x",[v("t")]))", 0},
      {al, R"(al("x"))", 1409},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errornumberof([&] { readas(c.type, c.text); }), c.code) << c.text;
}

TEST(readtyped, errorscarrythecallerscallsite) {
  // Taken once and handed on explicitly, so the position expected below is that of this line and
  // not of the read call.
  auto here = callsite::current();
  try {
    read<singletonrec>("singleton(br)", here);
    // Reached when read returns normally. Without it a reader that raised nothing would pass,
    // since both checks stand in the handler.
    FAIL() << "no error raised";
  } catch (const vantrelerror& e) {
    EXPECT_EQ(e.number(), 1403);
    EXPECT_EQ(e.position(), positionof(here));
  }
}

TEST(readtyped, readsthefieldsofeachrecordtype) {
  EXPECT_EQ(read<singletonrec>(R"(singleton("br"))").name, "br");

  EXPECT_EQ(read<buildrec>(R"(build("index.html", "t.txt", "e.txt", "", "a"))"),
            (buildrec{"index.html", "t.txt", "e.txt", "", "a"}));

  // An empty text is an item of its own, so this list has three items and not two.
  EXPECT_EQ(read<fragrec>(R"(frag("~",["nav", "main",""]))"), (fragrec{"~", {"nav", "main", ""}}));

  using enum attritem::kind;
  // An nv item fills both text fields, v the last one and n the middle one; the field not written
  // stays empty.
  EXPECT_EQ(read<elrec>(R"(el("a","div",[nv("class","x"),v("hidden"),n("y")]))"),
            (elrec{"a", "div", {{nv, "class", "x"}, {v, "", "hidden"}, {n, "y", ""}}}));
  EXPECT_EQ(read<elrec>(R"(el( "a" , "div" , [ ] ))"), (elrec{"a", "div", {}}));

  EXPECT_EQ(
      read<onrec>(R"(on("btn","click","hx-get","/x","#out","innerHTML",[nv("hx-vals","{}")]))"),
      (onrec{"btn", "click", "hx-get", "/x", "#out", "innerHTML", {{nv, "hx-vals", "{}"}}}));

  EXPECT_EQ(read<alrec>(R"(al("box",[n("x-cloak")]))"), (alrec{"box", {{n, "x-cloak", ""}}}));
}

TEST(readtyped, textsknowfourescapesandcopyeverythingelse) {
  // Only the quote, the backslash, n and r form an escape; before another character the backslash
  // is kept, so \d and \x41 come through unchanged. Pairs are taken from the left: in \\n the two
  // backslashes make one and the n is a plain letter, and in "a\\" the last quote still closes the
  // text. The row with a zero byte needs the s suffix, as a plain literal would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\"b")", "a\"b"},
      {R"("c:\\dir")", "c:\\dir"},
      {R"("c:\dir\t")", "c:\\dir\\t"},
      {R"("line\nnext")", "line\nnext"},
      {R"("a\rb")", "a\rb"},
      {R"("\\\"")", "\\\""},
      {R"("\\n")", "\\n"},
      {R"("\x41\101")", "\\x41\\101"},
      {R"("a\\")", "a\\"},
      {R"("")", ""},
      {"\"\xe9\x80\xff\t\"", "\xe9\x80\xff\t"},
      {"\"a\0b\""s, "a\0b"s},
      {R"("(),[]")", "(),[]"},
  };
  for (const auto& [written, value] : cases) {
    EXPECT_EQ(read<singletonrec>("singleton(" + written + ")").name, value) << written;
  }
}

// A fresh folder per test for settings files.
class loadrecordstest : public ::testing::Test {
 protected:
  std::string settingsfile(const std::string& content) {
    // The counter gives each call a new name, so a later load does not overwrite an earlier file.
    auto path = (folder_ / ("settings" + std::to_string(files_++) + ".txt")).string();
    // Binary mode keeps \r\n and \n as the test wrote them on every platform. The stream is a
    // temporary, so the file is flushed and closed before its path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The error number of loading a file with this content into facts.
  int load(const std::string& content) {
    auto path = settingsfile(content);
    return errornumberof([&] { loadrecords(facts, path); });
  }
  // Whether the reader's handle was left closed: opening it again works.
  bool readerclosed() {
    auto path = settingsfile("");
    if (errornumberof([&] { openinput(inputhandle::reader, path); }) != 0) return false;
    // Closed again so that the probe does not itself leave the handle open for a later load.
    closefile(inputhandle::reader);
    return true;
  }

  // Each test gets a new fixture and with it the initial values; several loads in one test add up.
  factstore facts;

 private:
  // Must stay above folder_, which is initialised from it: members are set up in the order they
  // are declared.
  tempfolder temp_{"termreader"};
  std::filesystem::path folder_ = temp_.path();
  int files_ = 0;
};

TEST_F(loadrecordstest, numbersfollowtheshortfieldrules) {
  struct numbercase {
    std::string line;
    int code;
    std::int16_t value;  // the indentation afterwards
  };
  // The value must fit 16 signed bits: 32767 loads and 32768 gives 1031. Larger numbers must not
  // wrap into range, as 4294967296 would become 0 if cut to its low bits. A prefix sets the base,
  // so 0x1f is 31 and 0o17 is 8 + 7 = 15, but a leading zero alone does not: 08 is 8. A minus must
  // touch its digits and a plus is refused. In 2.5 the 2 is read as the number, and the point then
  // stands where the parenthesis should close, hence 1409.
  const numbercase cases[] = {
      {"indentation(2)", 0, 2},
      {"indentation(0x10)", 0, 16},
      {"indentation(0X1f)", 0, 31},
      {"indentation(0o17)", 0, 15},
      {"indentation(0O17)", 0, 15},
      {"indentation(007)", 0, 7},
      {"indentation(-3)", 0, -3},
      {"indentation(-0)", 0, 0},
      {"indentation(-0x10)", 0, -16},
      {"indentation( 5 )", 0, 5},
      {"indentation(32767)", 0, 32767},
      {"indentation(-32768)", 0, -32768},
      {"indentation(+3)", 1401, 4},
      {"indentation(- 3)", 1401, 4},
      {"indentation()", 1401, 4},
      {"indentation(0x)", 1401, 4},
      {"indentation(0o8)", 1401, 4},
      {"indentation(0xg)", 1401, 4},
      {"indentation(\"3\")", 1401, 4},
      {"indentation(32768)", 1031, 4},
      {"indentation(-32769)", 1031, 4},
      {"indentation(4294967295)", 1031, 4},
      {"indentation(4294967296)", 1031, 4},
      {"indentation(99999999999)", 1031, 4},
      {"indentation(-2147483648)", 1031, 4},
      {"indentation(-3000000000)", 1031, 4},
      {"indentation(0x100000000)", 1031, 4},
      {"indentation(2.5)", 1409, 4},
      {"indentation(12abc)", 1409, 4},
      {"indentation(08)", 0, 8},
  };
  for (const auto& c : cases) {
    // Set back for each row because facts outlives the load; a 4 in a failing row then shows that
    // the field was left alone.
    facts.indentation = 4;
    EXPECT_EQ(load(c.line + "\n"), c.code) << c.line;
    EXPECT_EQ(facts.indentation, c.value) << c.line;
  }
}

TEST_F(loadrecordstest, setseachvalueandignoreswhatfollowstherecord) {
  // The rest of a line after the closing parenthesis is skipped, so the extra one in autoid(0))
  // does no harm here, whereas readtyped answers it with 1047. A repeated setting replaces the
  // earlier value: indentation ends at 3.
  EXPECT_EQ(load("debug(1). anything\n"
                 "  htmlattrs(\"lang=\\\"en\\\"\") // the language\n"
                 "autoid(0))\n"
                 "indentation(2)\n"
                 "indentation(3)\n"),
            0);
  EXPECT_EQ(facts.debug, 1);
  EXPECT_EQ(facts.htmlattrs, "lang=\"en\"");
  EXPECT_EQ(facts.autoid, 0);
  EXPECT_EQ(facts.indentation, 3);
}

TEST_F(loadrecordstest, stopsatthefirstbadlineandkeepswhatcamebefore) {
  EXPECT_EQ(load("debug(1)\nindentation(x)\nautoid(0)\n"), 1401);
  EXPECT_EQ(facts.debug, 1);
  EXPECT_EQ(facts.indentation, 4);
  EXPECT_EQ(facts.autoid, 1);
  // The error ends the load in the middle of the file, so the handle has to be closed on that way
  // out too.
  EXPECT_TRUE(readerclosed());
}

TEST_F(loadrecordstest, anemptylinestopstheload) {
  EXPECT_EQ(load("debug(1)\n\nautoid(0)\n"), 1407);
  EXPECT_EQ(facts.debug, 1);
  EXPECT_EQ(facts.autoid, 1);

  // Starts from the debug 1 and autoid 1 that the first load left. Autoid turning 0 shows that the
  // line before the blank one was taken, and debug staying 1 that the line after it was not.
  EXPECT_EQ(load("autoid(0)\n   \ndebug(0)\n"), 1407);
  EXPECT_EQ(facts.autoid, 0);
  EXPECT_EQ(facts.debug, 1);
}

TEST_F(loadrecordstest, thelastlinecountswithorwithoutalinefeed) {
  EXPECT_EQ(load("debug(1)\nautoid(0)"), 0);
  EXPECT_EQ(facts.debug, 1);
  EXPECT_EQ(facts.autoid, 0);

  // The last line feed ends the second line and opens no third one, which would be empty and give
  // 1407.
  EXPECT_EQ(load("indentation(2)\r\nautoid(3)\r\n"), 0);
  EXPECT_EQ(facts.indentation, 2);
  EXPECT_EQ(facts.autoid, 3);

  // An empty line after the last record stops the load after that record.
  EXPECT_EQ(load("debug(0)\n\n"), 1407);
  EXPECT_EQ(facts.debug, 0);

  // A file without bytes has no line at all, rather than one empty line, so nothing is refused.
  EXPECT_EQ(load(""), 0);
}

TEST_F(loadrecordstest, atabonthefirstlinereadsnothing) {
  // Leading blanks are accepted before a record but a tab is not, and autoid keeps its 1 because
  // the load ends on the first line.
  EXPECT_EQ(load("\tdebug(1)\nautoid(0)\n"), 1407);
  EXPECT_EQ(facts.debug, 0);
  EXPECT_EQ(facts.autoid, 1);
}

TEST_F(loadrecordstest, abyteordermarkatthestartisskippedandnowhereelse) {
  // The literals are split after \xBF because a hex escape takes in every hex digit that follows,
  // and the d of debug and the a of autoid are such digits. The second mark counts as part of its
  // line, which therefore does not begin with a known name.
  EXPECT_EQ(load("\xEF\xBB\xBF"
                 "debug(1)\r\n\xEF\xBB\xBF"
                 "autoid(0)\n"),
            1407);
  EXPECT_EQ(facts.debug, 1);
  EXPECT_EQ(facts.autoid, 1);
}

TEST_F(loadrecordstest, amissingfileraisesthefileerrorbeforeanything) {
  auto missing = (std::filesystem::temp_directory_path() / "vantrel-no-such-settings.txt").string();
  EXPECT_EQ(errornumberof([&] { loadrecords(facts, missing); }), 7002);
  EXPECT_EQ(facts.debug, 0);
  // A failed open must not leave the handle taken either.
  EXPECT_TRUE(readerclosed());
}

}  // namespace
}  // namespace vantrel
