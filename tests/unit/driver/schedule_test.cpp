// Ordered parallel building: statements rendered side by side come out as if
// one ran after another.
#include "driver/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "driver/orderkey.h"
#include "testhelpers.h"
#include "textio/error.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/memoryfs.h"
#include "textio/threads.h"

namespace vantrel {
namespace {

std::vector<buildrec> statementsfor(const std::vector<std::string>& outputs) {
  std::vector<buildrec> statements;
  for (const std::string& output : outputs) statements.push_back({output, "", "", "", ""});
  return statements;
}

std::vector<std::string> numberednames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(numbered("p", i) + ".html");
  return names;
}

// What the fake steps saw: the pages in the order they were written, and
// how many renders ran at once.
struct steplog {
  std::mutex m;
  std::vector<std::string> written;
  std::atomic<int> rendering{0};

  void wrote(std::string_view page) {
    std::lock_guard<std::mutex> lock(m);
    written.emplace_back(page);
  }
  std::vector<std::string> writes() {
    std::lock_guard<std::mutex> lock(m);
    return written;
  }
};

// Earlier statements take longer, so that later ones finish first.
void stagger(const std::vector<buildrec>& statements, const buildrec& statement) {
  auto at = std::find(statements.begin(), statements.end(), statement) - statements.begin();
  std::this_thread::sleep_for(
      std::chrono::microseconds(300 * (statements.end() - statements.begin() - at)));
}

// Steps that write nothing to disk: each page is "output@number", each
// statement says "render" and "Wrote".
buildsteps fakesteps(const std::vector<buildrec>& statements, steplog& log) {
  return {
      .render =
          [&](std::size_t, const buildrec& statement) {
            ++log.rendering;
            writef("render %\n", statement.output);
            stagger(statements, statement);
            --log.rendering;
            renderedpage r;
            r.page = statement.output + "@" +
                     std::to_string(std::find(statements.begin(), statements.end(), statement) -
                                    statements.begin());
            return r;
          },
      .write =
          [&](const buildrec& statement, std::string_view page) {
            log.wrote(page);
            writef("Wrote %\n", statement.output);
            return 0;
          },
  };
}

class pools : public testing::TestWithParam<poolsize> {};

INSTANTIATE_TEST_SUITE_P(sizes, pools,
                         testing::Values(poolsize{0, 1, 1}, poolsize{1, 1, 4}, poolsize{2, 2, 3},
                                         poolsize{8, 4, 40}));

// Console text and writes come in statement order whatever order the
// renders finish in; two writes of one name keep their order.
TEST_P(pools, printsandwritesinstatementorder) {
  std::vector<std::string> names = numberednames(16);
  names[3] = names[11] = "same.html";
  std::vector<buildrec> statements = statementsfor(names);
  steplog log;
  testing::internal::CaptureStdout();
  buildinorder(statements, fakesteps(statements, log), GetParam());
  std::string console = testing::internal::GetCapturedStdout();
  std::string expected;
  for (const std::string& name : names) expected += "render " + name + "\nWrote " + name + "\n";
  EXPECT_EQ(console, expected);
  std::vector<std::string> written = log.writes();
  ASSERT_EQ(written.size(), names.size());
  EXPECT_LT(std::find(written.begin(), written.end(), "same.html@3"),
            std::find(written.begin(), written.end(), "same.html@11"));
}

// The first write of a name is slow, and its later write is ready long
// before it ends: the later one still waits for it, with writers to spare.
TEST(buildinorder, aslowwritekeepsalaterwriteofitsnamewaiting) {
  std::vector<std::string> names = numberednames(12);
  names[2] = names[9] = "same.html";
  std::vector<buildrec> statements = statementsfor(names);
  statements[9].tree = "later";  // the fake page names the first equal statement
  steplog log;
  buildsteps steps = fakesteps(statements, log);
  auto write = steps.write;
  steps.write = [&](const buildrec& statement, std::string_view page) {
    if (page == "same.html@2") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return write(statement, page);
  };
  testing::internal::CaptureStdout();
  buildinorder(statements, steps, poolsize{8, 4, 40});
  testing::internal::GetCapturedStdout();
  std::vector<std::string> written = log.writes();
  std::vector<std::string> same;
  std::copy_if(written.begin(), written.end(), std::back_inserter(same),
               [](const std::string& page) { return page.starts_with("same.html@"); });
  EXPECT_EQ(same, (std::vector<std::string>{"same.html@2", "same.html@9"}));
}

// A write that finds the disk full beside other writes is done again alone,
// once every earlier write is done; the first attempt's text is not printed.
TEST(buildinorder, awritethatfoundashortageisdoneagainalone) {
  std::vector<buildrec> statements = statementsfor(numberednames(16));
  steplog log;
  buildsteps steps = fakesteps(statements, log);
  auto write = steps.write;
  std::atomic<int> writing{0};
  int attempts = 0;
  steps.write = [&](const buildrec& statement, std::string_view page) {
    ++writing;
    int failed = 0;
    if (statement.output == "p5.html" && attempts++ == 0) {
      writef("Error 7112: The disk is full\n");
      failed = errnum::diskfull;
    } else {
      // The write before it is still under way when it fails.
      if (statement.output == "p4.html") std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (statement.output == "p5.html") {
        EXPECT_EQ(writing, 1);
        std::vector<std::string> before = log.writes();
        for (int i = 0; i < 5; ++i) {
          std::string page = numbered("p", i) + ".html@" + std::to_string(i);
          EXPECT_NE(std::find(before.begin(), before.end(), page), before.end()) << page;
        }
      }
      failed = write(statement, page);
    }
    --writing;
    return failed;
  };
  testing::internal::CaptureStdout();
  buildinorder(statements, steps, poolsize{8, 4, 40});
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(attempts, 2);
  std::string expected;
  for (const buildrec& statement : statements)
    expected += "render " + statement.output + "\nWrote " + statement.output + "\n";
  EXPECT_EQ(console, expected);
  EXPECT_EQ(log.writes().size(), 16u);
}

// A fatal error: everything before its statement is written and printed,
// then its own text; nothing after it, and the error comes out.
TEST_P(pools, afatalerrorendstherunatitsstatement) {
  std::vector<buildrec> statements = statementsfor(numberednames(20));
  steplog log;
  buildsteps steps = fakesteps(statements, log);
  auto render = steps.render;
  steps.render = [&](std::size_t worker, const buildrec& statement) {
    if (statement.output == "p5.html") {
      writef("half of p5\n");
      raise(errnum::toomanyblanks, callsite::current());
    }
    return render(worker, statement);
  };
  testing::internal::CaptureStdout();
  int number = errornumberof([&] { buildinorder(statements, steps, GetParam()); });
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(number, errnum::toomanyblanks);
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    std::string name = numbered("p", i) + ".html";
    expected += "render " + name + "\nWrote " + name + "\n";
  }
  EXPECT_EQ(console, expected + "half of p5\n");
  // Pages of different names may be written in any order.
  std::vector<std::string> written = log.writes();
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"p0.html@0", "p1.html@1", "p2.html@2", "p3.html@3",
                                               "p4.html@4"}));
}

// A statement that ran out of memory beside the others runs again alone;
// only the text of that second run is printed.
TEST(buildinorder, runsastatementoutofmemoryagainalone) {
  std::vector<buildrec> statements = statementsfor(numberednames(12));
  steplog log;
  poolsize size{6, 2, 30};
  buildsteps steps = fakesteps(statements, log);
  auto render = steps.render;
  int alonerenders = 0;
  steps.render = [&](std::size_t worker, const buildrec& statement) {
    if (statement.output == "p4.html") {
      if (worker != size.workers) {
        writef("lost text\n");
        throw std::bad_alloc();
      }
      ++alonerenders;
      EXPECT_EQ(log.rendering, 0);
      EXPECT_EQ(log.writes().size(), 4u);
    }
    return render(worker, statement);
  };
  testing::internal::CaptureStdout();
  buildinorder(statements, steps, size);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(alonerenders, 1);
  EXPECT_EQ(console.find("lost text"), std::string::npos);
  EXPECT_NE(console.find("render p4.html\nWrote p4.html\nrender p5.html"), std::string::npos);
  EXPECT_EQ(log.writes().size(), 12u);
}

// A page named by a pattern runs alone: every earlier page is written when
// it renders, and no later one has started.
TEST(buildinorder, runsapatternnamealone) {
  std::vector<std::string> names = numberednames(10);
  names[6] = "p*.html";
  std::vector<buildrec> statements = statementsfor(names);
  steplog log;
  buildsteps steps = fakesteps(statements, log);
  auto render = steps.render;
  std::atomic<int> laterstarted{0};
  bool checked = false;
  steps.render = [&](std::size_t worker, const buildrec& statement) {
    if (statement.output == "p*.html") {
      checked = true;
      EXPECT_EQ(log.rendering, 0);
      EXPECT_EQ(log.writes().size(), 6u);
      EXPECT_EQ(laterstarted, 0);
    } else if (statement.output > "p6.html") {
      ++laterstarted;
    }
    return render(worker, statement);
  };
  testing::internal::CaptureStdout();
  buildinorder(statements, steps, poolsize{8, 2, 40});
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(checked);
}

// A read by one statement of a page an earlier statement writes waits for
// that write; a page a later statement writes is read as it was.
TEST(buildinorder, areadwaitsfortheearlierwriteofitsname) {
  tempfolder site{"schedule"};
  std::string shared = site.file("shared.html", "before");
  std::string late = site.file("late.html", "late before");
  std::vector<std::string> names{late + ".copy"};
  for (int i = 0; i < 6; ++i) names.push_back(site.at(numbered("f", i)));
  names.push_back(shared);
  for (int i = 0; i < 6; ++i) names.push_back(site.at(numbered("r", i)));
  names.push_back(late);
  std::vector<buildrec> statements = statementsfor(names);
  std::mutex m;
  std::vector<std::string> seen(names.size());
  buildsteps steps{
      .render =
          [&](std::size_t, const buildrec& statement) {
            stagger(statements, statement);
            auto at =
                std::find(statements.begin(), statements.end(), statement) - statements.begin();
            std::string text = readfile(at == 0 ? late : shared);
            std::lock_guard<std::mutex> lock(m);
            seen[at] = text;
            renderedpage r;
            r.page = "new " + statement.output.substr(statement.output.size() - 6);
            return r;
          },
      .write =
          [&](const buildrec& statement, std::string_view page) {
            writefile(statement.output, page);
            return 0;
          },
  };
  buildinorder(statements, steps, poolsize{8, 3, 40});
  EXPECT_EQ(seen[0], "late before");
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(seen[i], "before") << i;
  for (int i = 8; i <= 13; ++i) EXPECT_EQ(seen[i], "new d.html") << i;
}

// Spellings of one file in one folder share a key; other files do not.
TEST(orderkey, namesonefileinonefolderbyonekey) {
  tempfolder site{"orderkey"};
  std::filesystem::create_directories(site.path() / "sub");
  std::string page = site.at("page.html");
  EXPECT_EQ(orderkey(page), orderkey(site.at("sub/../page.html")));
  EXPECT_EQ(orderkey(page), orderkey(site.at("./page.html")));
  EXPECT_NE(orderkey(page), orderkey(site.at("sub/page.html")));
  EXPECT_NE(orderkey(page), orderkey(site.at("page.BAK")));
  std::error_code linked;
  std::filesystem::create_directory_symlink(site.path(), site.path() / "link", linked);
  if (!linked) {
    EXPECT_EQ(orderkey(page), orderkey(site.at("link/page.html")));
  }
}

// Through the seam: in memory, where there are no links, the spelling of a
// folder reduced is its identity.
TEST(orderkey, asksthecurrentfilesystemforthefolder) {
  memoryfs disk;
  usefilesystem in(disk);
  EXPECT_EQ(orderkey("out/a.html"), orderkey("out/./a.html"));
  EXPECT_EQ(orderkey("out/a.html"), orderkey("out/sub/../a.html"));
  EXPECT_EQ(orderkey("a.html"), orderkey("./a.html"));
  EXPECT_NE(orderkey("out/a.html"), orderkey("other/a.html"));
}

// An interrupt while statement 5 is written: that page is finished and
// printed, nothing later is started, and what is printed is exactly the
// pages written, in statement order. With one writer (or none) that is
// statements 0 to 5.
TEST_P(pools, aninterruptfinishesthewritesunderwayandstartsnomore) {
  std::vector<buildrec> statements = statementsfor(numberednames(40));
  steplog log;
  buildsteps steps = fakesteps(statements, log);
  auto write = steps.write;
  steps.write = [&](const buildrec& statement, std::string_view page) {
    if (statement.output == "p5.html") takeinterrupt(130);
    return write(statement, page);
  };
  forgetinterrupts();
  testing::internal::CaptureStdout();
  buildinorder(statements, steps, GetParam());
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(interrupted());
  EXPECT_EQ(interruptstatus(), 130);
  forgetinterrupts();
  std::vector<std::string> written = log.writes();
  std::sort(written.begin(), written.end());
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string name = numbered("p", i) + ".html";
    std::string page = name + "@" + std::to_string(i);
    if (std::binary_search(written.begin(), written.end(), page)) {
      expected += "render " + name + "\nWrote " + name + "\n";
    }
  }
  EXPECT_EQ(console, expected);
  EXPECT_TRUE(std::binary_search(written.begin(), written.end(), "p5.html@5"));
  if (GetParam().writers == 1) {
    EXPECT_EQ(written.size(), 6u);
  }
  EXPECT_LT(written.size(), 40u);
}

// The first interrupt only marks the run; the second one ends the process
// (what the POSIX signal handler and the Windows console handler do with
// each event).
TEST(interrupts, thefirstmarkstherunthesecondendsit) {
  forgetinterrupts();
  EXPECT_FALSE(interrupted());
  EXPECT_FALSE(takeinterrupt(143));
  EXPECT_TRUE(interrupted());
  EXPECT_EQ(interruptstatus(), 143);
  EXPECT_TRUE(takeinterrupt(130));
  EXPECT_EQ(interruptstatus(), 143);  // the first one's
  forgetinterrupts();
  EXPECT_FALSE(interrupted());
}

}  // namespace
}  // namespace vantrel
