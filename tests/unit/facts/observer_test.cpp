// The onlooker of a run: where the loaders say each line went and where the
// reader stopped, and what the assembly and the passes tell it.
#include "facts/observer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "assembly/assembly.h"
#include "driver/loaders.h"
#include "postpass/bindings.h"
#include "testhelpers.h"
#include "textio/console.h"

namespace vantrel {
namespace {

// The pieces joined with blanks.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view p : pieces) {
    if (!text.empty()) text += ' ';
    text += p;
  }
  return text;
}

// Records every call as one line of text.
class recorder : public observer {
 public:
  std::vector<std::string> calls;
  void lineread(std::string_view source, std::size_t offset, int code) override {
    calls.push_back(
        joined({"line", std::to_string(offset), std::to_string(code), source.substr(offset, 3)}));
  }
  void unresolved(std::string_view name, std::string_view parent) override {
    calls.push_back(joined({"unresolved", name, "in", parent}));
  }
  void textnodeused(std::string_view name) override { calls.push_back(joined({"text", name})); }
  void includemissing(std::string_view name) override {
    calls.push_back(joined({"include", name}));
  }
  void unbound(std::string_view name) override { calls.push_back(joined({"unbound", name})); }
};

void quiet(std::string_view) {}

class observertest : public ::testing::Test {
 protected:
  void SetUp() override {
    setconsolesink(quiet);
    loading.watch = &seen;
  }
  void TearDown() override { setconsolesink(nullptr); }
  tempfolder dir{"observer"};
  factstore facts;
  loadstate loading;
  recorder seen;
};

// The offset of a bad line is the byte the reader stopped at, in each form a
// line takes into its record text: whole, first field quoted, wholly quoted.
// The parenthesis the loader adds stands at the end of the line.
TEST_F(observertest, BadLinesAreReportedWhereTheReaderStopped) {
  struct row {
    const char* kind;
    std::string text;
    std::vector<std::string> calls;
  } rows[] = {
      {"el", "box, div, []\n", {"line 5 1403 div"}},
      {"el", "a, \"p\", []\nbox, \"p\",\t[]\n", {"line 0 0 a, ", "line 20 1405 \t[]"}},
      {"el", "\"q\", \"p\", [v(\"x\"),]\n", {"line 18 1407 ]\n"}},
      {"el", "na\"v, \"p\", []\n", {"line 3 1409 v, "}},
      {"el", "p, \"p\", [])\n", {"line 11 1047 \n"}},
      {"singleton", "br\nx\"y\n", {"line 0 0 br\n", "line 5 1409 y\n"}},
  };
  for (const auto& r : rows) {
    seen.calls.clear();
    std::string file = dir.file("f.txt", r.text);
    if (std::string(r.kind) == "el")
      consultelems(facts, loading, file);
    else
      consultsing(facts, loading, file);
    EXPECT_EQ(seen.calls, r.calls) << r.text;
  }
}

TEST_F(observertest, NamesWithoutElementRecordsAreToldWithTheirParent) {
  consultfrag(facts, loading,
              dir.file("t.txt", "~, [\"mian\", \"nav\", \"hi\"]\nnav, [\"li_a\"]\n"));
  consultelems(facts, loading, dir.file("e.txt", "hi, \"t\", [v(\"@gone.html\")]\n"));
  seen.calls.clear();
  pagecontext page(facts, &seen);
  ASSERT_TRUE(assemble(page));
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"unresolved ! in ", "unresolved ~ in ",
                                                  "unresolved mian in ~", "unresolved nav in ~",
                                                  "text hi", "include gone.html"}));
}

TEST_F(observertest, BindingsWithoutTheirIdAreTold) {
  for (std::size_t count : {1, 6}) {  // one at a time, and in one rebuild of the page
    seen.calls.clear();
    std::string lines;
    for (std::size_t k = 0; k < count; ++k) {
      lines += 'b';
      lines += std::to_string(k);
      lines += ", []\n";
    }
    consultalpine(facts, loading, dir.file("a.txt", lines + "x, []\n"));
    seen.calls.clear();
    pagecontext page(facts, &seen);
    processalpine(page, "<p id=\"b0\">");
    EXPECT_EQ(seen.calls.back(), "unbound x");
    EXPECT_EQ(seen.calls.size(), count) << count;
  }
}

}  // namespace
}  // namespace vantrel
