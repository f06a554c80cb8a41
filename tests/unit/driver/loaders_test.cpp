// The line-file rules and the loaders' error lines.
#include "driver/loaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testhelpers.h"
#include "textio/error.h"
#include "textio/lineinput.h"
#include "textio/memoryfs.h"

namespace vantrel {
namespace {

TEST(linefiles, LineRules) {
  struct row {
    std::string kind, line;
    std::optional<std::string> ready;
  } rows[] = {
      {"frag", "~, [\"a\"]", "\"~\", [\"a\"]"},
      {"frag", "\"~\", [\"a\"]", "\"~\", [\"a\"]"},
      {"frag", " nav , [\"a\"]", "\" nav \", [\"a\"]"},
      {"frag", "nav", std::nullopt},
      {"frag", "// a, b", std::nullopt},
      {"frag", "   // a, b", "\"   // a\", b"},
      {"frag", "   // note", std::nullopt},
      {"frag", "", std::nullopt},
      {"frag", "\t \t", std::nullopt},
      {"el", "\"a,b\", \"div\", []", "\"a,b\", \"div\", []"},
      {"el", "x\"y, []", "\"x\"y\", []"},
      {"singleton", "br", "\"br\""},
      {"singleton", "\"hr\"", "\"hr\""},
      {"singleton", "img ", "\"img \""},
      {"singleton", "", "\"\""},
      {"singleton", "// c", "\"// c\""},
  };
  for (const auto& r : rows) {
    auto ready = putfrontq(putq(r.kind, r.line));
    EXPECT_EQ(ready ? std::optional(ready->text()) : std::nullopt, r.ready)
        << r.kind << ": " << r.line;
  }
}

struct loadertest : ::testing::Test {
  tempfolder temp{"loaders"};
  std::filesystem::path folder = temp.path();
  std::string file(const std::string& name, const std::string& bytes) {
    return temp.file(name, bytes);
  }
  factstore facts;
  loadstate loading;
};

TEST_F(loadertest, BadLinesGiveErrorLinesAfterTheWholeFileInLineOrder) {
  auto elems = file("e.txt",
                    "a, \"div\", []\n"
                    "b, div, []\n"
                    "c, \"p\", [v(\"x\")]\r\n"
                    "d, \"p\", [])\n"
                    "e, \"i\", []\t\n"
                    "f, \"i\", []");
  facts.el.add({"old", "div", {}});
  testing::internal::CaptureStdout();
  consultelems(facts, loading, elems);
  std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(facts.el.size(), 3u);
  EXPECT_EQ(facts.el.all()[0].name, "a");
  EXPECT_EQ(facts.el.all()[1].name, "c");
  EXPECT_EQ(facts.el.all()[2].name, "f");
  EXPECT_TRUE(loading.sl.empty());
  std::string_view text = console;
  for (auto code : {"1403", "1047", "1409"}) {
    auto line = "Error " + std::string(code) + " when processing elems (Source position: ";
    ASSERT_EQ(text.substr(0, line.size()), line) << console;
    text.remove_prefix(text.find('\n') + 1);
  }
  EXPECT_TRUE(text.empty()) << console;
}

TEST_F(loadertest, MissingOrUnnamedFilesEmptyTheKindSilently) {
  facts.on.add({"x", "", "", "", "", "", {}});
  testing::internal::CaptureStdout();
  consulthtmx(facts, loading, "");
  EXPECT_EQ(facts.on.size(), 0u);
  facts.on.add({"x", "", "", "", "", "", {}});
  consulthtmx(facts, loading, (folder / "missing.txt").string());
  EXPECT_EQ(facts.on.size(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(loadertest, AFileThatCannotBeReadPassesItsErrorOnWithNothingStaged) {
  std::filesystem::create_directories(folder / "tree.txt");
  myconsultfile(loading, file("stale.txt", "stale, []\n"), "frag");  // staged, never read
  ASSERT_EQ(loading.sl.size(), 1u);
  try {
    consultfrag(facts, loading, (folder / "tree.txt").string());
    FAIL() << "no error";
  } catch (const vantrelerror& e) {
    EXPECT_EQ(e.number(), 7005);
  }
  EXPECT_TRUE(loading.sl.empty());
  EXPECT_EQ(facts.frag.size(), 0u);
  // The loader's handle is closed again: a second load can open it.
  consultfrag(facts, loading, file("t.txt", "~, []\n"));
  EXPECT_EQ(facts.frag.size(), 1u);
}

// The pages of a site share files: a load of the same text keeps the records
// it gave last time. Anything else must read the file again.
TEST_F(loadertest, ASecondLoadGivesWhatAFirstLoadOfTheSameTextGives) {
  auto children = [&] {
    std::string names;
    for (const fragrec& f : facts.frag.all())
      for (const auto& child : f.children) names += f.name + ">" + child + " ";
    return names;
  };
  auto tree = file("t.txt", "~, [\"a\"]\n");
  consultfrag(facts, loading, tree);
  consultfrag(facts, loading, tree);
  EXPECT_EQ(children(), "~>a ");
  file("t.txt", "~, [\"b\"]\n");  // the same size, other bytes
  consultfrag(facts, loading, tree);
  EXPECT_EQ(children(), "~>b ");
  consultfrag(facts, loading, "");
  EXPECT_EQ(children(), "");
  consultfrag(facts, loading, tree);
  EXPECT_EQ(children(), "~>b ");

  // A load with an error line writes it again every time.
  auto bad = file("bad.txt", "x, [\n~, [\"c\"]\n");
  for (int load = 0; load < 2; ++load) {
    testing::internal::CaptureStdout();
    consultfrag(facts, loading, bad);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("Error 1403 when processing tree fragments (Source position: ", 0), 0u)
        << console;
    EXPECT_EQ(children(), "~>c ");
  }
}

// A tree file that every page names again is not read again while a status
// call finds it unchanged; a change (here other bytes of the same size) or a
// file changed a moment ago makes it read. A fault on the next open shows
// whether the file was opened.
TEST(loaderstatus, AnUnchangedFileIsNotReadAgainAChangedOneIs) {
  memoryfs disk;
  usefilesystem use(disk);
  factstore facts;
  loadstate loading;
  auto children = [&] {
    std::string names;
    for (const fragrec& f : facts.frag.all())
      for (const auto& child : f.children) names += f.name + ">" + child + " ";
    return names;
  };
  auto opened = [&] {
    disk.failon(memoryfs::op::openread, 1, errnum::system + 23);
    int number = errornumberof([&] { consultfrag(facts, loading, "t.txt"); });
    disk.restartfaults();
    return number == errnum::system + 23;
  };
  disk.putfile("t.txt", "~, [\"a\"]\n");
  consultfrag(facts, loading, "t.txt");
  EXPECT_FALSE(opened());
  EXPECT_EQ(children(), "~>a ");
  disk.putfile("t.txt", "~, [\"b\"]\n");
  EXPECT_TRUE(opened());
  consultfrag(facts, loading, "t.txt");
  EXPECT_EQ(children(), "~>b ");
  EXPECT_FALSE(opened());
  // Another file of the same text keeps the records, and is then the one
  // they came from.
  disk.putfile("u.txt", "~, [\"b\"]\n");
  consultfrag(facts, loading, "u.txt");
  EXPECT_EQ(children(), "~>b ");
  EXPECT_TRUE(opened());
  consultfrag(facts, loading, "t.txt");
  EXPECT_FALSE(opened());

  disk.unsettled = true;
  disk.putfile("t.txt", "~, [\"c\"]\n");
  consultfrag(facts, loading, "t.txt");
  EXPECT_EQ(children(), "~>c ");
  EXPECT_TRUE(opened());
}

// A page's elements are read into the records of the page before: nothing of
// an earlier record may show through, also after a line that failed half-way.
TEST_F(loadertest, RecordsReadIntoEarlierRecordsHoldOnlyTheirOwnFields) {
  std::string longtext(300, 'x');
  consultelems(facts, loading,
               file("first.txt", "a, \"" + longtext +
                                     "\", [nv(\"id\", \"one\"), n(\"hidden\"), v(\"x\")]\n"
                                     "b, \"div\", [nv(\"class\", \"" +
                                     longtext +
                                     "\")]\n"
                                     "c, \"p\", []\n"));
  ASSERT_EQ(facts.el.size(), 3u);
  testing::internal::CaptureStdout();
  consultelems(facts, loading,
               file("second.txt",
                    "z, \"i\", [n(\"k\")]\n"
                    "y, \"b\", [nv(\"p\", \"q\"), nv(\"bad\"]\n"  // fails in its list
                    "x, \"s\", [v(\"w\")]\n"));
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.rfind("Error 1409 when processing elems (Source position: ", 0), 0u) << console;
  ASSERT_EQ(facts.el.size(), 2u);
  EXPECT_EQ(facts.el.all()[0], (elrec{"z", "i", {{attritem::kind::n, "k", ""}}}));
  EXPECT_EQ(facts.el.all()[1], (elrec{"x", "s", {{attritem::kind::v, "", "w"}}}));
  EXPECT_EQ(&facts.el.lookup("x").front(), &facts.el.all()[1]);
  EXPECT_TRUE(facts.el.lookup("a").empty());
  EXPECT_TRUE(facts.el.lookup("y").empty());
}

}  // namespace
}  // namespace vantrel
