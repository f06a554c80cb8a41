// The build loop, through the real build-file loader.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/loaders.h"
#include "testhelpers.h"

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

}  // namespace
}  // namespace vantrel
