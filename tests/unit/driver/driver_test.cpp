// The build loop, through the real build-file loader.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/loaders.h"
#include "testhelpers.h"
#include "textio/console.h"
#include "textio/memoryfs.h"

namespace vantrel {
namespace {

// Statements are built oldest first, each once, and the loop ends when none
// is left; a statement whose page fails gives way to the next one.
TEST(buildloop, takesthebuildstatementsoldestfirst) {
  tempfolder site{"driver"};
  // Names with "/" only: a quoted field reads "\r" and "\n" as escapes.
  auto at = [&](std::string_view name) {
    std::string full = site.path().generic_string();
    full += '/';
    full += name;
    return full;
  };
  site.file("t.txt", "~, [\"x\"]\n");
  std::string statements;
  for (auto page : {"c.html", "a.html", "missing/b.html", "d.html"})
    statements += at(page) + ", \"" + at("t.txt") + "\", \"\", \"\", \"\"\n";
  factstore facts;
  loadstate loading;
  consultbuild(facts, loading, site.file("build.vant.txt", statements));
  ASSERT_EQ(facts.build.size(), 4u);
  testing::internal::CaptureStdout();
  buildloop(facts, loading);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(facts.build.empty());
  // The position number is the build's own: only its place is compared.
  auto position = console.find("(Source position: ");
  ASSERT_NE(position, std::string::npos) << console;
  position += 18;
  console.erase(position, console.find(')', position) - position);
  EXPECT_EQ(console, "Wrote " + at("c.html") + "\nWrote " + at("a.html") +
                         "\nError 7003 when processing output (Source position: )\nWrote " +
                         at("d.html") + "\n");
}

// Writes down every step it is told of.
class steplog : public stepwatch {
 public:
  std::vector<std::string> seen;
  void beforeload(runstep step, const std::string& file) override {
    seen.push_back("load " + std::to_string(static_cast<int>(step)) + " " + file);
  }
  void afterload(runstep step, const std::string&, int failed) override {
    seen.push_back("loaded " + std::to_string(static_cast<int>(step)) + " " +
                   std::to_string(failed));
  }
  void pagebegins(pagecontext&) override { seen.emplace_back("page"); }
  void beforestep(runstep step) override {
    seen.push_back("step " + std::to_string(static_cast<int>(step)));
  }
  void refused(runstep step, magicresult) override {
    seen.push_back("refused " + std::to_string(static_cast<int>(step)));
  }
  void rendered(pagecontext&) override { seen.emplace_back("rendered"); }
};

void dropconsole(std::string_view) {}

// The steps of a statement in their order, each told once; a load that
// fails is told with its error number, and the statement ends there.
TEST(renderstatement, TellsItsWatchEveryStepInOrder) {
  memoryfs disk;
  usefilesystem use(disk);
  disk.putfile("t.txt", "~, [\"p_a\"]\n");
  disk.putfile("e.txt", "p_a, \"p\", [v(\"x\")]\n");
  disk.makefolder("locked");
  disk.putfile("bare.txt", "!, \"t\", [v(\"!\")]\n~, \"t\", [v(\"~\")]\n");
  setconsolesink(dropconsole);
  struct row {
    const char* what;
    buildrec statement;
    bool page;
    std::vector<std::string> seen;
  } rows[] = {
      {"a page",
       {"p.html", "t.txt", "e.txt", "", ""},
       true,
       {"load 2 t.txt", "loaded 2 0", "load 3 e.txt", "loaded 3 0", "load 4 ", "loaded 4 0",
        "load 5 ", "loaded 5 0", "page", "step 6", "step 7", "step 8", "step 9", "rendered"}},
      {"an elements file that is a folder",
       {"p.html", "t.txt", "locked", "", ""},
       false,
       {"load 2 t.txt", "loaded 2 0", "load 3 locked", "loaded 3 7005"}},
      {"roots that render as their bare names",
       {"p.html", "", "bare.txt", "", ""},
       false,
       {"load 2 ", "loaded 2 0", "load 3 bare.txt", "loaded 3 0", "load 4 ", "loaded 4 0",
        "load 5 ", "loaded 5 0", "page", "step 6", "refused 6"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    factstore facts;
    loadstate loading;
    steplog log;
    auto page = renderstatement(facts, loading, r.statement, log);
    EXPECT_EQ(page.has_value(), r.page);
    EXPECT_EQ(log.seen, r.seen);
  }
  setconsolesink(nullptr);
}

}  // namespace
}  // namespace vantrel
