// The rules of vantrel-dev check that need no executable: columns, page
// lists, reader hints, and the whole check on in-memory files.
#include "dev/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/findings.h"
#include "dev/readerhints.h"
#include "dev/sourcefiles.h"
#include "textio/charclass.h"
#include "textio/memoryfs.h"

namespace vantrel::dev {
namespace {

TEST(charcolumn, CountsCharactersOfUtf8AndBytesOfOtherText) {
  struct row {
    const char* line;
    std::size_t bytecolumn, column;
  } rows[] = {
      {"abc", 3, 3},
      {"", 1, 1},
      {"M\xC3\xBCller, x", 9, 8},  // one ü
      {"\xE2\x80\x9C"
       "12\xE2\x80\x9D x",
       10, 6},  // “12” x
      {"\xF0\x9F\x98\x80"
       "a",
       5, 2},                  // a four-byte character
      {"M\xFCller, x", 8, 8},  // Windows-1252: bytes are characters
      {"ab", 5, 5},            // past the end, one byte each
      {"\xC3\xBC", 4, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(charcolumn(r.line, r.bytecolumn), r.column);
  }
}

TEST(pagesummary, NamesUpToThreePagesElseTwoAndACount) {
  using pages = std::vector<std::string>;
  EXPECT_EQ(pagesummary(pages{"a.html"}), "a.html");
  EXPECT_EQ(pagesummary(pages{"a.html", "b.html"}), "a.html and b.html");
  EXPECT_EQ(pagesummary(pages{"a.html", "b.html", "c.html"}), "a.html, b.html and c.html");
  EXPECT_EQ(pagesummary(pages{"a.html", "b.html", "c.html", "d.html"}),
            "a.html, b.html and 2 more");
  EXPECT_EQ(pagesummary(pages{"a", "b", "c", "d", "e"}), "a, b and 3 more");
}

// Each line, where the reader stops in it, and the hint.
TEST(readerhint, SaysWhatToWriteInstead) {
  struct row {
    const char* what;
    std::string source;
    std::string stop;  // the text the reader stopped at (the first match)
    int code;
    filekind kind;
    std::string hint;
  } rows[] = {
      {"single quotes", "p_a, 'p', []\n", "'p'", 1403, filekind::elems,
       "write the text in double quotes: \"p\""},
      {"curly quotes",
       "a, \"p\", [v(\xE2\x80\x9C"
       "12 Mill Lane\xE2\x80\x9D)]\n",
       "\xE2\x80\x9C", 1403, filekind::elems,
       "write the text in straight double quotes: \"12 Mill Lane\""},
      {"a bare word", "box, div, []\n", "div", 1403, filekind::elems,
       "write the text in double quotes: \"div\""},
      {"an open quote", "p_b, \"p\", [v(\"open)]\n", "\n", 1409, filekind::elems,
       "a closing double quote is missing: the text runs to the end of the line"},
      {"a build line of four fields", "a.html, \"t.txt\", \"\", \"\"\n", "\n", 1409,
       filekind::build,
       "the line ends after 4 fields: a line of the build file has five, an empty one written "
       "\"\": page.html, \"tree file\", \"elements file\", \"HTMX file\", \"Alpine file\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(readerhint(r.code, r.source, r.source.find(r.stop), r.kind), r.hint);
  }
  EXPECT_EQ(readermeaning(1409, filekind::build), "a comma was expected after a field");
  EXPECT_EQ(readermeaning(1409, filekind::elems), "a comma or ) was expected after a record field");
}

// The whole check reads its files through the file system in place, so that
// an editor's unsaved texts are checked as they stand; findings carry their
// pages.
TEST(collectfindings, ChecksTheFilesOfTheFileSystemInPlace) {
  initcharclasses();
  memoryfs disk;
  // One statement: the pages of several are checked side by side, and
  // memoryfs is for one thread only.
  disk.putfile("site.vant.txt", "a.html, \"site.tree.txt\", \"site.elems.txt\", \"\", \"\"\n");
  disk.putfile("site.tree.txt", "~, [\"mian\"]\n");
  disk.putfile("site.elems.txt",
               "main, \"main\", [v(\"Gr\xC3\xBC\xC3\x9F"
               "e\")]\n");
  usefilesystem use(disk);
  checkoptions options;
  options.buildfile = {"site"};
  checkresult result = collectfindings(options);
  EXPECT_EQ(result.buildfile, "site.vant.txt");
  std::vector<std::string> seen;
  for (const auto* e : result.findings.ordered()) {
    if (e->f.code == "nosingletons") continue;  // the program's folder is not on this disk
    std::string pages;
    for (std::size_t n : e->pagenumbers)
      pages +=
          " " + result.findings.page(n).output + "@" + std::to_string(result.findings.page(n).line);
    seen.push_back(e->f.file + ":" + std::to_string(e->f.line) + ":" + std::to_string(e->f.column) +
                   " " + e->f.code + " " + e->f.hint + pages);
  }
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{"site.tree.txt:1:6 unknownname did you mean \"main\"? a.html@1"}));
  // An unsaved edit is what the next check sees: the elements line no longer
  // reads, so "main" is unknown now.
  disk.putfile("site.tree.txt", "~, [\"main\"]\n");
  disk.putfile("site.elems.txt",
               "main, \"main\", [v(\"Gr\xC3\xBC\xC3\x9F"
               "e\")], x\n");
  result = collectfindings(options);
  std::vector<std::string> codes;
  for (const auto* e : result.findings.ordered())
    if (e->f.code != "nosingletons")
      codes.push_back(e->f.code + " " + std::to_string(e->f.line) + ":" +
                      std::to_string(e->f.column));
  EXPECT_EQ(codes, (std::vector<std::string>{"badline 1:27", "unknownname 1:6"}));
}

}  // namespace
}  // namespace vantrel::dev
