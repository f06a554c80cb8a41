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
  std::string tree = site.file("t.txt", "~, [\"x\"]\n");
  std::string statements;
  for (auto page : {"c.html", "a.html", "missing/b.html", "d.html"})
    statements += site.at(page) + ", \"" + tree + "\", \"\", \"\", \"\"\n";
  factstore facts;
  loadstate loading;
  consultbuild(facts, loading, site.file("build.vant.txt", statements));
  ASSERT_EQ(facts.build.size(), 4u);
  testing::internal::CaptureStdout();
  buildloop(facts, loading);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(facts.build.empty());
  // The position number is the build's own: only its place is compared.
  auto at = console.find("(Source position: ");
  ASSERT_NE(at, std::string::npos) << console;
  at += 18;
  console.erase(at, console.find(')', at) - at);
  EXPECT_EQ(console, "Wrote " + site.at("c.html") + "\nWrote " + site.at("a.html") +
                         "\nError 7003 when processing output (Source position: )\nWrote " +
                         site.at("d.html") + "\n");
}

}  // namespace
}  // namespace vantrel
