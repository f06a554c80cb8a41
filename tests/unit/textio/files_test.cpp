#include "textio/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testhelpers.h"
#include "textio/charclass.h"
#include "textio/filesystem.h"
#include "textio/lineinput.h"
#include "textio/memoryfs.h"
#include "textio/paths.h"
#include "textio/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool onwindows = true;
constexpr char sep = '\\';
#else
constexpr bool onwindows = false;
constexpr char sep = '/';
#endif

std::vector<std::string> entriesof(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test works in a fresh folder of its own.
class filestest : public ::testing::Test {
 protected:
  void SetUp() override { initcharclasses(); }
  std::string at(std::string_view name) const { return folder.at(name); }

  tempfolder folder{"files"};
  fs::path dir = folder.path();
};

TEST_F(filestest, ReadfileDropsEveryCrAndEndsAtNul) {
  struct row {
    std::string bytes, text;
  } rows[] = {
      {"", ""},
      {std::string("a\r\nb\rc"), "a\nbc"},
      {"\r\r\r", ""},
      {"ctrl\x1Az\n", "ctrl\x1Az\n"},
      {std::string("ab\0cd\n", 6), "ab"},
      {std::string("\0tail", 5), ""},
  };
  for (const row& r : rows) {
    putbytes(at("f.txt"), r.bytes);
    EXPECT_EQ(readfile(at("f.txt")), r.text) << "bytes: " << r.bytes;
  }
}

TEST_F(filestest, ReadfileOfALargeFileDropsCrsAcrossEveryChunk) {
  std::string bytes, text;
  for (int i = 0; i < 200000; ++i) {
    std::string line = "line " + std::to_string(i);
    bytes += line + "\r\n";
    text += line + "\n";
  }
  putbytes(at("big.txt"), bytes);
  EXPECT_EQ(readfile(at("big.txt")), text);
}

TEST_F(filestest, ReadfileErrors) {
  fs::create_directory(dir / "folder");
  EXPECT_EQ(errornumberof([&] { readfile(at("missing.txt")); }), errnum::filenotfound);
  EXPECT_EQ(errornumberof([&] { readfile(at("nofolder/x.txt")); }), errnum::foldernotfound);
  EXPECT_EQ(errornumberof([&] { readfile(at("folder")); }), errnum::accessdenied);
}

#ifdef _WIN32
TEST_F(filestest, AFileLockedByAnotherOpenerGives7032) {
  putbytes(dir / "locked.txt", "x");
  HANDLE h = CreateFileA(at("locked.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(errornumberof([&] { readfile(at("locked.txt")); }), errnum::filelocked);
  CloseHandle(h);
  EXPECT_EQ(readfile(at("locked.txt")), "x");
}
#endif

TEST_F(filestest, WritefileWritesCrLfForEveryLineFeed) {
  struct row {
    std::string text, bytes;
  } rows[] = {
      {"a\nb", "a\r\nb"},     {"\n\n", "\r\n\r\n"}, {"", ""}, {"no line end", "no line end"},
      {"a\r\nb", "a\r\r\nb"},
  };
  for (const row& r : rows) {
    fs::remove(dir / "out.txt");
    writefile(at("out.txt"), r.text);
    EXPECT_EQ(bytesof(dir / "out.txt"), r.bytes) << "text: " << r.text;
  }
  // Long runs without a line feed and line feeds on every block border.
  std::string text(200000, 'x'), bytes(200000, 'x');
  for (int i = 0; i < 50000; ++i) text += "ab\n", bytes += "ab\r\n";
  writefile(at("long.txt"), text);
  EXPECT_EQ(bytesof(dir / "long.txt"), bytes);
}

TEST_F(filestest, WritingAgainKeepsThePreviousPageAsTheBackup) {
  writefile(at("page.html"), "one");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.html"}));
  writefile(at("page.html"), "two");
  writefile(at("page.html"), "three");
  EXPECT_EQ(bytesof(dir / "page.html"), "three");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "two");
  // No temporary file is left behind.
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));

  fs::create_directory(dir / "out.d");
  std::string page = at("out.d") + sep + "page";
  writefile(page, "a");
  writefile(page, "b");
  EXPECT_EQ(entriesof(dir / "out.d"), (std::vector<std::string>{"page", "page.BAK"}));
  EXPECT_EQ(bytesof(dir / "out.d" / "page.BAK"), "a");
}

// A page named like a backup is its own backup name: it is replaced whole,
// and the page is never deleted before the new text is in place.
// Writer threads write their own pages side by side during a run, each page
// three times (new, then over the page, then over page and backup): every
// page and backup ends whole, and once the run ends nothing else is left.
TEST_F(filestest, PagesWrittenFromSeveralThreadsAtOnceEndWithTheirBackups) {
  constexpr int threads = 8;
  constexpr int pages = 40;
  auto name = [&](int t, int p) {
    std::string n = numbered("p", t);
    n += numbered("-", p);
    n += ".html";
    return at(n);
  };
  auto text = [](int t, int p, int round) {
    // Long enough to take several write blocks with many line feeds.
    std::string line = numbered("page ", t);
    line += numbered("/", p);
    line += numbered(" round ", round);
    line += "\n";
    std::string whole;
    while (whole.size() < 100000) whole += line;
    return whole;
  };
  auto crlf = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  {
    runlock run;
    run.take(at("build.vant.txt"));
    std::vector<std::thread> writers;
    writers.reserve(threads);
    std::atomic<int> failures = 0;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) {
          for (int p = 0; p < pages; ++p) {
            try {
              writefile(name(t, p), text(t, p, round));
            } catch (const vantrelerror&) {
              ++failures;
            }
          }
        }
      });
    }
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failures, 0);
  }
  std::vector<std::string> want;
  for (int t = 0; t < threads; ++t) {
    for (int p = 0; p < pages; ++p) {
      std::string page = name(t, p);
      EXPECT_EQ(bytesof(page), crlf(text(t, p, 2))) << page;
      std::string backup = page.substr(0, page.size() - 5) + ".BAK";
      EXPECT_EQ(bytesof(backup), crlf(text(t, p, 1))) << backup;
      want.push_back(fs::path(page).filename().string());
      want.push_back(fs::path(backup).filename().string());
    }
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entriesof(dir), want);
}

TEST_F(filestest, APageNamedLikeItsBackupIsReplaced) {
  writefile(at("page.BAK"), "one");
  writefile(at("page.BAK"), "two");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "two");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK"}));
}

TEST(backupname, ReplacesTheExtensionOfTheLastComponent) {
  struct row {
    std::string name, backup;
  } rows[] = {
      {"page.html", "page.BAK"},
      {"out.d/page", "out.d/page.BAK"},
      {"site/index.html", "site/index.BAK"},
      {"noext", "noext.BAK"},
      {"x.tar.gz", "x.tar.BAK"},
      {"a..b", "a..b.BAK"},
      {"a.b..c", "a.b..c.BAK"},
      {"a.", "a.BAK"},
      {"a..", "a...BAK"},
      {".profile", ".BAK"},
      {"../page", "../page.BAK"},
      {"./x.y/page", "./x.y/page.BAK"},
      {"page.BAK", "page.BAK"},
  };
  for (const row& r : rows) EXPECT_EQ(backupname(r.name), r.backup) << r.name;
  // Backslashes separate components only where the system says so.
  EXPECT_EQ(backupname("out.d\\page"), onwindows ? "out.d\\page.BAK" : "out.BAK");
  EXPECT_EQ(backupname("site\\index.html"), "site\\index.BAK");
}

TEST_F(filestest, AReadOnlyPageIsLeftAsItWasWithItsBackup) {
  writefile(at("page.html"), "old");
  writefile(at("page.html"), "current");
  fs::permissions(dir / "page.html",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "new"); }), errnum::accessdenied);
  EXPECT_EQ(bytesof(dir / "page.html"), "current");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "old");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
}

TEST_F(filestest, AFolderIsNotWrittenOver) {
  fs::create_directories(dir / "page.html" / "inner");
  EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "x"); }), errnum::accessdenied);
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.html"}));
  EXPECT_TRUE(fs::is_directory(dir / "page.html" / "inner"));
}

TEST_F(filestest, WritefileIntoAMissingFolderGives7003) {
  EXPECT_EQ(errornumberof([&] { writefile(at("nofolder/page.html"), "x"); }),
            errnum::foldernotfound);
  EXPECT_EQ(entriesof(dir), std::vector<std::string>{});
}

TEST_F(filestest, ABackupNameOver255BytesGives1135AndTouchesNothing) {
  // "." components make a long name for a file with a short path.
  std::string name = at("");
  if (name.back() != sep) name += sep;
  while (name.size() + 2 + 4 <= 255) name += std::string(".") + sep;
  name += "page";
  ASSERT_GE(name.size(), 252u);  // so that its backup name is over 255 bytes
  ASSERT_LE(name.size(), 255u);
  putbytes(dir / "page", "first");
  EXPECT_EQ(errornumberof([&] { writefile(name, "second"); }), errnum::nametoolong);
  EXPECT_EQ(bytesof(dir / "page"), "first");
  EXPECT_EQ(entriesof(dir), std::vector<std::string>{"page"});
}

#ifdef __linux__
// A full disk: the new text does not fit, and the page and its backup stay.
TEST_F(filestest, AFullDiskGives7112AndKeepsPageAndBackup) {
  fs::path small = dir / "small";
  fs::create_directory(small);
  bool mounted =
      geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  if (!mounted) {
    if (std::getenv("CI")) FAIL() << "a 64k tmpfs could not be mounted (needs root)";
    GTEST_SKIP() << "a 64k tmpfs needs root";
  }
  struct unmount {
    const fs::path& at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmountlater{small};
  std::string page = (small / "page.html").string();
  writefile(page, "old\n");
  writefile(page, "current\n");
  EXPECT_EQ(errornumberof([&] { writefile(page, std::string(200000, 'x')); }), errnum::diskfull);
  EXPECT_EQ(bytesof(small / "page.html"), "current\r\n");
  EXPECT_EQ(bytesof(small / "page.BAK"), "old\r\n");
  EXPECT_EQ(entriesof(small), (std::vector<std::string>{"page.BAK", "page.html"}));
}
#endif

TEST_F(filestest, AReadOnlyBackupGives7005AndLeavesPageAndBackup) {
  putbytes(dir / "page.html", "current");
  putbytes(dir / "page.BAK", "old");
  fs::permissions(dir / "page.BAK",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "new"); }), errnum::accessdenied);
  EXPECT_EQ(bytesof(dir / "page.html"), "current");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "old");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
  fs::permissions(dir / "page.BAK", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(filestest, AnEmptyPageNameGives7003) {
  EXPECT_EQ(errornumberof([&] { writefile("", "x"); }), errnum::foldernotfound);
}

// Temporary files of killed runs go with the next write into their folder;
// those of runs that still hold their file there (whatever their process
// number says) and other files stay.
TEST_F(filestest, LeftoversOfRunsThatAreGoneAreRemoved) {
  fs::create_directory(dir / "out");
  // No run holds the file of 7ffffff0 or 7ffffff1, nor of 1 (a number that
  // some process always has).
  std::vector<std::string> gone = {".~vt7ffffff0-1.tmp", ".~vt7ffffff1-22.tmp", ".~vt1-5.tmp",
                                   ".~vt7ffffff1-0.tmp"};
  std::vector<std::string> kept = {".~vtzz-1.tmp", ".~vt7ffffff0-1.tmp.html", "x.tmp",
                                   ".~vt7ffffff0.tmp", ".~vt2a-3.tmp"};
  for (const auto& n : gone) putbytes(dir / "out" / n, "half");
  for (const auto& n : kept) putbytes(dir / "out" / n, "keep");
  // Run 2a lives: it holds its file.
  filehandle alive = realfilesystem().holdalive((dir / "out" / ".~vt2a-0.tmp").string());
  ASSERT_NE(alive, nofile);
  writefile(at("out") + sep + "page.html", "new");
  std::vector<std::string> left = kept;
  left.push_back("page.html");
  left.push_back(".~vt2a-0.tmp");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entriesof(dir / "out"), left);
  realfilesystem().removefile((dir / "out" / ".~vt2a-0.tmp").string());
  realfilesystem().closehandle(alive);
}

// While a run lasts it holds a file in each folder it writes into, which
// tells other runs that its temporary files there are live; it is gone
// with the run.
TEST_F(filestest, ARunHoldsItsFileInEachFolderItWritesInto) {
  char number[24];
  std::snprintf(number, sizeof number, "%lx", realfilesystem().processnumber());
  std::string alive = at(std::string(".~vt") + number + "-0.tmp");
  {
    runlock run;
    run.take(at("build.vant.txt"));
    writefile(at("a.html"), "new a");
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_EQ(realfilesystem().removeunheld(alive), lookup::found);
    EXPECT_TRUE(fs::exists(alive));
  }
  EXPECT_FALSE(fs::exists(alive));
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"a.html"}));
}

TEST_F(filestest, TheFolderIsLookedAtOnceAndEveryPageCheckedAgain) {
  // The folder's names are a hint only: a page made behind the run's back,
  // and one removed, are written as they are.
  writefile(at("a.html"), "one");
  putbytes(dir / "b.html", "made by someone else");
  fs::remove(dir / "a.html");
  writefile(at("a.html"), "two");
  writefile(at("b.html"), "mine");
  EXPECT_EQ(bytesof(dir / "a.html"), "two");
  EXPECT_EQ(bytesof(dir / "b.html"), "mine");
  EXPECT_EQ(bytesof(dir / "b.BAK"), "made by someone else");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"a.html", "b.BAK", "b.html"}));
}

#ifndef _WIN32
TEST_F(filestest, AReplacedPageKeepsItsPermissionBits) {
  putbytes(dir / "page.html", "old");
  ::chmod(at("page.html").c_str(), 0640);
  putbytes(dir / "other.html", "old");
  ::chmod(at("other.html").c_str(), 0755);
  writefile(at("page.html"), "new");
  writefile(at("other.html"), "new");
  struct stat st;
  ASSERT_EQ(::stat(at("page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(at("other.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(bytesof(dir / "page.BAK"), "old");
  if (::geteuid() != 0) return;
  // Root gives a replaced page its owner and group back.
  ASSERT_EQ(::chown(at("page.html").c_str(), 1234, 5678), 0);
  writefile(at("page.html"), "newer");
  ASSERT_EQ(::stat(at("page.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// During a run the older backup that a page's write retires is written over
// for the next page of its folder (where names are swapped): cut to the new
// text's length, and only where it has that page's permission bits and no
// other name. Once the run ends, no such file is left.
TEST_F(filestest, AnOlderBackupIsWrittenOverForTheNextPageOnlyWhereNothingElseNeedsIt) {
  auto spares = [&] {
    std::vector<std::string> found;
    for (const std::string& n : entriesof(dir))
      if (n.starts_with(".~vt") && !n.ends_with("-0.tmp")) found.push_back(n);
    return found;
  };
  auto inode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  };
  for (const char* p : {"a", "b", "c", "d", "e"}) {
    putbytes(dir / (std::string(p) + ".html"), std::string("old ") + p);
    putbytes(dir / (std::string(p) + ".BAK"), std::string(300, *p));
  }
  ::chmod(at("c.html").c_str(), 0600);
  {
    runlock run;
    run.take(at("build.vant.txt"));
    writefile(at("a.html"), "new a");
    // The old page's temporary name is dropped behind the write.
    realfilesystem().settle();
    std::vector<std::string> kept = spares();
    if (kept.empty()) GTEST_SKIP() << "this file system does not swap names";
    ASSERT_EQ(kept.size(), 1u);
    auto spare = inode(dir / kept[0]);
    EXPECT_EQ(bytesof(dir / kept[0]), std::string(300, 'a'));

    writefile(at("b.html"), "new b");
    EXPECT_EQ(inode(dir / "b.html"), spare);
    EXPECT_EQ(bytesof(dir / "b.html"), "new b");
    EXPECT_EQ(bytesof(dir / "b.BAK"), "old b");

    // Other permission bits: a file of its own.
    writefile(at("c.html"), "new c");
    EXPECT_EQ(bytesof(dir / "c.html"), "new c");
    struct stat st {};
    ASSERT_EQ(::stat(at("c.html").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A spare that got a second name is left to it.
    realfilesystem().settle();
    kept = spares();
    ASSERT_EQ(kept.size(), 1u);
    fs::create_hard_link(dir / kept[0], dir / "keep.txt");
    writefile(at("d.html"), "new d");
    EXPECT_EQ(bytesof(dir / "keep.txt"), std::string(300, 'c'));
    EXPECT_NE(inode(dir / "d.html"), inode(dir / "keep.txt"));
    writefile(at("e.html"), "another new text\nfor e\n");
    EXPECT_EQ(bytesof(dir / "e.html"), "another new text\r\nfor e\r\n");
  }
  EXPECT_EQ(entriesof(dir),
            (std::vector<std::string>{"a.BAK", "a.html", "b.BAK", "b.html", "c.BAK", "c.html",
                                      "d.BAK", "d.html", "e.BAK", "e.html", "keep.txt"}));
  for (const char* p : {"a", "b", "c", "d", "e"})
    EXPECT_EQ(bytesof(dir / (std::string(p) + ".BAK")), std::string("old ") + p) << p;
}

#ifdef __linux__
// An older backup that another program has mapped, or that carries an
// extended attribute (an ACL is one), is not written over for the next page:
// the program keeps reading its own bytes, and the next page takes on
// nothing of it.
TEST_F(filestest, AnOlderBackupInUseOrWithAttributesIsNotASpare) {
  for (const char* p : {"a", "b", "c", "d"}) {
    putbytes(dir / (std::string(p) + ".html"), std::string("old ") + p);
    putbytes(dir / (std::string(p) + ".BAK"), std::string(300, *p));
  }
  int fd = ::open(at("a.BAK").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, 300, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  bool tagged = ::setxattr(at("c.BAK").c_str(), "user.vantrel-test", "x", 1, 0) == 0;
  {
    runlock run;
    run.take(at("build.vant.txt"));
    writefile(at("a.html"), "new a");
    writefile(at("b.html"), "new b");
    writefile(at("c.html"), "new c");
    writefile(at("d.html"), "new d");
  }
  EXPECT_EQ(std::string(static_cast<const char*>(mapped), 300), std::string(300, 'a'));
  ::munmap(mapped, 300);
  EXPECT_EQ(bytesof(dir / "b.html"), "new b");
  if (tagged) {
    EXPECT_EQ(::getxattr(at("d.html").c_str(), "user.vantrel-test", nullptr, 0), -1);
  }
  for (const char* p : {"a", "b", "c", "d"})
    EXPECT_EQ(bytesof(dir / (std::string(p) + ".BAK")), std::string("old ") + p) << p;
}
#endif

// A FIFO put at a spare's name (no reader: opening it for writing would
// wait) is not written to: the next page gets a file of its own at once.
TEST_F(filestest, AFifoAtASparesNameIsNotWrittenTo) {
  for (const char* p : {"a", "b"}) {
    putbytes(dir / (std::string(p) + ".html"), std::string("old ") + p);
    putbytes(dir / (std::string(p) + ".BAK"), std::string(300, *p));
  }
  runlock run;
  run.take(at("build.vant.txt"));
  writefile(at("a.html"), "new a");
  realfilesystem().settle();
  std::vector<std::string> kept;
  for (const std::string& n : entriesof(dir))
    if (n.starts_with(".~vt") && !n.ends_with("-0.tmp")) kept.push_back(n);
  if (kept.empty()) GTEST_SKIP() << "this file system does not swap names";
  ASSERT_EQ(kept.size(), 1u);
  fs::remove(dir / kept[0]);
  ASSERT_EQ(::mkfifo((dir / kept[0]).c_str(), 0644), 0);
  writefile(at("b.html"), "new b");
  EXPECT_EQ(bytesof(dir / "b.html"), "new b");
  EXPECT_EQ(bytesof(dir / "b.BAK"), "old b");
  EXPECT_TRUE(fs::is_regular_file(dir / "b.html"));
}

// Only a file is replaced: a FIFO, a socket or a device node at a page's name
// gives 7005 and stays what it is.
TEST_F(filestest, AFifoOrDeviceNodeIsNotWrittenOver) {
  ASSERT_EQ(::mkfifo(at("fifo.html").c_str(), 0644), 0);
  EXPECT_EQ(errornumberof([&] { writefile(at("fifo.html"), "x"); }), errnum::accessdenied);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.html"));
  // A link to a folder is not written through either.
  fs::create_directory(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "link.html");
  EXPECT_EQ(errornumberof([&] { writefile(at("link.html"), "x"); }), errnum::accessdenied);
  EXPECT_TRUE(fs::is_symlink(dir / "link.html"));
  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(at("null.html").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(errornumberof([&] { writefile(at("null.html"), "x"); }), errnum::accessdenied);
    EXPECT_TRUE(fs::is_character_file(dir / "null.html"));
  }
  std::vector<std::string> left = {"fifo.html", "folder", "link.html"};
  if (::geteuid() == 0) left.push_back("null.html");
  EXPECT_EQ(entriesof(dir), left);
}

// A link to a file is replaced by the page; the link is the backup.
TEST_F(filestest, ALinkToAFileIsMovedToTheBackup) {
  putbytes(dir / "target.txt", "target");
  fs::create_symlink(dir / "target.txt", dir / "page.html");
  writefile(at("page.html"), "new");
  EXPECT_EQ(bytesof(dir / "page.html"), "new");
  EXPECT_TRUE(fs::is_symlink(dir / "page.BAK"));
  EXPECT_EQ(bytesof(dir / "target.txt"), "target");
}

// A page and its backup that are one file (two names) end as two.
TEST_F(filestest, APageWhoseBackupIsItsOtherNameEndsWithBoth) {
  putbytes(dir / "page.html", "old");
  fs::create_hard_link(dir / "page.html", dir / "page.BAK");
  writefile(at("page.html"), "new");
  EXPECT_EQ(bytesof(dir / "page.html"), "new");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "old");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
}
#endif

#ifdef _WIN32
// A page or backup that another program keeps open cannot be replaced, with
// delete sharing (a server sending the page) or without (editors, browsers):
// the write waits a moment for the program to let go, then gives up and
// keeps page and backup.
TEST_F(filestest, AFileHeldOpenKeepsPageAndBackup) {
  struct row {
    const char* held;
    DWORD sharing;
    int number;
  } rows[] = {
      {"page.html", FILE_SHARE_READ | FILE_SHARE_WRITE, errnum::filelocked},
      {"page.BAK", FILE_SHARE_READ | FILE_SHARE_WRITE, errnum::filelocked},
      {"page.html", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, errnum::filelocked},
      {"page.BAK", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, errnum::filelocked},
  };
  for (const row& r : rows) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    putbytes(dir / "page.html", "current");
    putbytes(dir / "page.BAK", "old");
    HANDLE h = CreateFileA(at(r.held).c_str(), GENERIC_READ, r.sharing, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "new"); }), r.number)
        << r.held << " " << r.sharing;
    CloseHandle(h);
    EXPECT_EQ(bytesof(dir / "page.html"), "current") << r.held << " " << r.sharing;
    EXPECT_EQ(bytesof(dir / "page.BAK"), "old") << r.held << " " << r.sharing;
    EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
  }
}

// A program that holds the page or its backup for a moment only (a server
// sending it, a scanner reading it) delays the write, which then replaces
// both as always.
TEST_F(filestest, AFileHeldForAMomentIsReplacedOnceLetGo) {
  for (const char* held : {"page.html", "page.BAK"}) {
    for (DWORD sharing : {DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE},
                          DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
      for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
      putbytes(dir / "page.html", "current");
      putbytes(dir / "page.BAK", "old");
      HANDLE h =
          CreateFileA(at(held).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      // Let go well after the write's first try, well within its wait.
      std::thread holder([h] {
        Sleep(100);
        CloseHandle(h);
      });
      int number = errornumberof([&] { writefile(at("page.html"), "new"); });
      holder.join();
      EXPECT_EQ(number, 0) << held << " " << sharing;
      EXPECT_EQ(bytesof(dir / "page.html"), "new") << held << " " << sharing;
      EXPECT_EQ(bytesof(dir / "page.BAK"), "current") << held << " " << sharing;
      EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
    }
  }
}

// A backup deleted while another program has it open stays, marked for
// deletion, until that program closes it: its name cannot be taken meanwhile.
// The page is written with no backup lost, or refused as it was.
TEST_F(filestest, ABackupMarkedForDeletionLosesNothing) {
  putbytes(dir / "page.html", "current");
  putbytes(dir / "page.BAK", "old");
  HANDLE h = CreateFileA(at("page.BAK").c_str(), GENERIC_READ | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileA(at("page.BAK").c_str()));
  int number = errornumberof([&] { writefile(at("page.html"), "new"); });
  CloseHandle(h);
  if (number == 0) {
    EXPECT_EQ(bytesof(dir / "page.html"), "new");
    EXPECT_EQ(bytesof(dir / "page.BAK"), "current");
  } else {
    EXPECT_EQ(bytesof(dir / "page.html"), "current");
  }
  for (const auto& n : entriesof(dir)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
}

// The system's view of a name decides whether it exists: a trailing dot or
// blank denotes the same file, which therefore gets its backup.
TEST_F(filestest, ANameTheSystemOpensExists) {
  putbytes(dir / "index.html", "old");
  EXPECT_TRUE(fileexists(at("index.html.")));
  EXPECT_TRUE(fileexists(at("index.html ")));
  writefile(at("index.html "), "new");
  EXPECT_EQ(bytesof(dir / "index.html"), "new");
  EXPECT_EQ(bytesof(dir / "index.BAK"), "old");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"index.BAK", "index.html"}));
}

TEST_F(filestest, ReservedDeviceNamesGive7123) {
  for (const char* name : {"CON", "nul", "nul.txt", "AUX.html", "com1.htm", "LPT2.txt", "prn.txt",
                           "CONOUT$", "nul "}) {
    EXPECT_EQ(errornumberof([&] { writefile(at(name), "x"); }), errnum::invalidname) << name;
  }
  EXPECT_EQ(entriesof(dir), std::vector<std::string>{});
}
#endif

TEST_F(filestest, FileexistsFindsFilesFoldersAndHiddenEntries) {
  putbytes(dir / "index.html", "x");
  putbytes(dir / "page.html", "x");
  fs::create_directory(dir / "sub");
  putbytes(dir / ".hidden", "x");
#ifdef _WIN32
  putbytes(dir / "secret.txt", "x");
  SetFileAttributesA(at("secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
#endif
  struct row {
    std::string name;
    bool found;
  } rows[] = {
      {"index.html", true},
      {"sub", true},
      {".hidden", true},
      {"missing.html", false},
      {"nofolder/index.html", false},
      {"*.html", true},
      {"*.css", false},
      {"pag?.html", true},
      {"p*e.h?ml", true},
      {"su*", true},
      {"sub/*", true},
      {"nofolder/*.html", false},
      {"*.htm", false},
      {"page", false},
      {"INDEX.HTML", onwindows},
      {"*.HTML", onwindows},
#ifndef _WIN32
      {"index.html/x", false},  // (wine calls this an invalid name)
#endif
#ifdef _WIN32
      {"secret.txt", true},
      {"sub\\..\\index.html", true},
#endif
  };
  for (const row& r : rows) EXPECT_EQ(fileexists(at(r.name)), r.found) << r.name;
}

TEST_F(filestest, FileexistsRaisesErrorsOtherThanNotFound) {
  EXPECT_EQ(errornumberof([&] { fileexists(at(std::string(300, 'n'))); }), errnum::system + 206);
#ifdef _WIN32
  // Wildcards belong in the last component only.
  EXPECT_EQ(errornumberof([&] { fileexists(at("su*\\x")); }), errnum::invalidname);
#endif
}

// Faults on a file system in memory: every step of writing and reading can
// fail or be the last one a killed run takes, without root and on every
// platform.
class memoryfilestest : public ::testing::Test {
 protected:
  void SetUp() override {
    initcharclasses();
    disk.makefolder("site");
    newrun();
  }
  // A run begins: what the last one learnt about folders is forgotten.
  void newrun() {
    disk.restart();
    lock.take("site/build.vant.txt");
  }
  // Every file of the disk but temporary ones of this program.
  std::vector<std::string> pagesandbackups() const {
    std::vector<std::string> names;
    for (const std::string& n : disk.files())
      if (!n.starts_with("site/.~vt")) names.push_back(n);
    return names;
  }
  // Every file of the disk but the one the run holds while it lasts.
  std::vector<std::string> runfiles() const {
    std::vector<std::string> names;
    for (const std::string& n : disk.files())
      if (!(n.starts_with("site/.~vt") && n.ends_with("-0.tmp"))) names.push_back(n);
    return names;
  }
  std::optional<std::string> page() const { return disk.file("site/index.html"); }
  std::optional<std::string> backup() const { return disk.file("site/index.BAK"); }

  memoryfs disk;
  usefilesystem use{disk};
  runlock lock;
};

using names = std::vector<std::string>;

// The ways a page is replaced: by swapping names (Linux), by a hard link and
// renames (Windows, and file systems without the swap), by a copy and
// renames (no hard links either), each with and without unnamed files.
struct variant {
  const char* name;
  bool noexchange, nolinks, nounnamed;
};
constexpr variant variants[] = {
    {"swap", false, false, false}, {"swap, named", false, false, true},
    {"link", true, false, false},  {"link, named", true, false, true},
    {"copy", true, true, false},   {"copy, named", true, true, true},
};

// What is on the disk before the page is written.
struct start {
  const char* name;
  std::optional<std::string> page, backup;
};
const start starts[] = {
    {"no page", std::nullopt, std::nullopt},
    {"a page", "old\r\n", std::nullopt},
    {"a page and a backup", "old\r\n", "older\r\n"},
};

// A run killed after each step in turn: the page holds its old or its new
// text, the backup a whole earlier page (changed only once the page has
// been), and the next complete run leaves page, backup and nothing else.
TEST(memoryfiles, AKillAtEveryStepLeavesWholePagesAndBackups) {
  initcharclasses();
  for (const variant& v : variants) {
    for (const start& s : starts) {
      bool finished = false;
      for (int kill = 0; !finished && kill < 200; ++kill) {
        std::string what =
            std::string(v.name) + ", " + s.name + ", kill after " + std::to_string(kill) + " steps";
        memoryfs disk;
        disk.noexchange = v.noexchange;
        disk.nolinks = v.nolinks;
        disk.nounnamed = v.nounnamed;
        disk.makefolder("site");
        if (s.page) disk.putfile("site/index.html", *s.page);
        if (s.backup) disk.putfile("site/index.BAK", *s.backup);
        usefilesystem use(disk);
        {
          runlock lock;
          lock.take("site/build.vant.txt");
          disk.killafter(disk.steps() + kill);
          int number = errornumberof([] { writefile("site/index.html", "new\n"); });
          finished = !disk.killed();
          // A kill at the last step (the older backup's delete) is not seen.
          EXPECT_TRUE(number == 0 || (!finished && number == errnum::system)) << what;
        }
        auto page = disk.file("site/index.html");
        auto backup = disk.file("site/index.BAK");
        // The page's old text is at the backup name before the page changes:
        // (old page, older backup), (old page, old backup) or (new page, old
        // backup), never the new page with the older backup.
        if (finished || page == "new\r\n") {
          EXPECT_EQ(page, "new\r\n") << what;
          EXPECT_EQ(backup, s.page ? s.page : s.backup) << what;
        } else {
          EXPECT_EQ(page, s.page) << what;
          EXPECT_TRUE(backup == s.backup || (s.page && backup == s.page)) << what;
        }
        // The next run, killed by nobody, ends with the two files alone.
        disk.restart();
        {
          runlock lock;
          lock.take("site/build.vant.txt");
          writefile("site/index.html", "newer\n");
        }
        EXPECT_EQ(disk.file("site/index.html"), "newer\r\n") << what;
        EXPECT_EQ(disk.file("site/index.BAK"), page ? page : backup) << what;
        names left = {"site/index.BAK", "site/index.html"};
        if (!page && !backup) left = {"site/index.html"};
        EXPECT_EQ(disk.files(), left) << what;
        EXPECT_EQ(disk.openfiles(), 0u) << what;
      }
      EXPECT_TRUE(finished) << v.name << ", " << s.name << ": no run got to its end";
    }
  }
}

// Two pages of one folder, each with a backup, in one run killed after each
// step in turn: the second page's text goes into the older backup the first
// retired. Each page holds its old or its new text, each backup a whole
// earlier page; the next complete run leaves pages and backups alone.
TEST(memoryfiles, AKillWhileAnOlderBackupIsWrittenOverLosesNothing) {
  initcharclasses();
  const std::string pages[] = {"site/a.html", "site/b.html"};
  for (const variant& v : variants) {
    bool finished = false;
    for (int kill = 0; !finished && kill < 200; ++kill) {
      std::string what = std::string(v.name) + ", kill after " + std::to_string(kill) + " steps";
      memoryfs disk;
      disk.noexchange = v.noexchange;
      disk.nolinks = v.nolinks;
      disk.nounnamed = v.nounnamed;
      disk.makefolder("site");
      for (const std::string& p : pages) {
        disk.putfile(p, "old " + p + "\r\n");
        disk.putfile(backupfor(p, {}), "an older text, longer than the new " + p + "\r\n");
      }
      usefilesystem use(disk);
      {
        runlock lock;
        lock.take("site/build.vant.txt");
        disk.killafter(disk.steps() + kill);
        for (const std::string& p : pages) {
          errornumberof([&] { writefile(p, "new " + p + "\n"); });
        }
        finished = !disk.killed();
      }
      for (const std::string& p : pages) {
        auto page = disk.file(p);
        auto backup = disk.file(backupfor(p, {}));
        std::string older = "an older text, longer than the new " + p + "\r\n";
        if (page == "new " + p + "\r\n") {
          EXPECT_EQ(backup, "old " + p + "\r\n") << what << " " << p;
        } else {
          EXPECT_EQ(page, "old " + p + "\r\n") << what << " " << p;
          EXPECT_TRUE(backup == older || backup == "old " + p + "\r\n") << what << " " << p;
        }
      }
      disk.restart();
      {
        runlock lock;
        lock.take("site/build.vant.txt");
        for (const std::string& p : pages) writefile(p, "newer\n");
      }
      EXPECT_EQ(disk.files(), (names{"site/a.BAK", "site/a.html", "site/b.BAK", "site/b.html"}))
          << what;
      EXPECT_EQ(disk.openfiles(), 0u) << what;
    }
    EXPECT_TRUE(finished) << v.name << ": no run got to its end";
  }
}

// The disk fills while the new text is written (after its first block):
// page and backup stay, and no temporary file is left.
TEST_F(memoryfilestest, ADiskFullMidWriteLeavesPageAndBackup) {
  for (const variant& v : variants) {
    disk.noexchange = v.noexchange;
    disk.nolinks = v.nolinks;
    disk.nounnamed = v.nounnamed;
    disk.putfile("site/index.html", "old\r\n");
    disk.putfile("site/index.BAK", "older\r\n");
    newrun();
    disk.capacity = 100000;
    EXPECT_EQ(errornumberof([] { writefile("site/index.html", std::string(200000, 'x')); }),
              errnum::diskfull)
        << v.name;
    EXPECT_EQ(page(), "old\r\n") << v.name;
    EXPECT_EQ(backup(), "older\r\n") << v.name;
    EXPECT_EQ(runfiles(), (names{"site/index.BAK", "site/index.html"})) << v.name;
    EXPECT_EQ(disk.openfiles(), 0u) << v.name;
    disk.capacity = std::numeric_limits<std::size_t>::max();
  }
}

// A step that fails: its error is raised, and the page and its backup are as
// they were, with no temporary file left and no file open.
TEST_F(memoryfilestest, AFailingStepLeavesPageAndBackup) {
  struct row {
    const char* what;
    variant v;
    memoryfs::op kind;
    int nth, number;
  } rows[] = {
      {"the first write", variants[0], memoryfs::op::write, 1, errnum::diskfull},
      {"closing the temporary file", variants[1], memoryfs::op::close, 1, errnum::system + 29},
      {"the page's second name", variants[0], memoryfs::op::link, 1, errnum::accessdenied},
      {"the swap with the backup", variants[0], memoryfs::op::exchange, 1, errnum::filelocked},
      {"the rename over the page", variants[0], memoryfs::op::rename, 1, errnum::accessdenied},
      {"the hard link", variants[2], memoryfs::op::link, 1, errnum::accessdenied},
      {"the rename over the backup", variants[2], memoryfs::op::rename, 1, errnum::filelocked},
      {"the rename over the page, linked", variants[2], memoryfs::op::rename, 2,
       errnum::filelocked},
      {"the copy of the old text", variants[4], memoryfs::op::write, 2, errnum::diskfull},
      {"a look at the page", variants[0], memoryfs::op::query, 1, errnum::system + 21},
  };
  for (const row& r : rows) {
    disk.noexchange = r.v.noexchange;
    disk.nolinks = r.v.nolinks;
    disk.nounnamed = r.v.nounnamed;
    disk.putfile("site/index.html", "old\r\n");
    disk.putfile("site/index.BAK", "older\r\n");
    newrun();
    disk.failon(r.kind, r.nth, r.number);
    EXPECT_EQ(errornumberof([] { writefile("site/index.html", "new\n"); }), r.number) << r.what;
    EXPECT_EQ(page(), "old\r\n") << r.what;
    EXPECT_EQ(backup(), "older\r\n") << r.what;
    EXPECT_EQ(runfiles(), (names{"site/index.BAK", "site/index.html"})) << r.what;
    EXPECT_EQ(disk.openfiles(), 0u) << r.what;
  }
}

// The run's own temporary files vanish (another process took them for a
// dead run's leftovers) before one step or another: the write ends, with its
// page new and the backup its previous text, or with an error and page and
// backup as they were; never in a loop, and nothing is left.
TEST_F(memoryfilestest, AVanishedTemporaryFileEndsTheWrite) {
  struct row {
    const char* what;
    variant v;
    memoryfs::op kind;
    int nth;
  } rows[] = {
      {"the swap with the backup", variants[0], memoryfs::op::exchange, 1},
      {"the rename over the page", variants[0], memoryfs::op::rename, 1},
      {"the rename over the page, named", variants[1], memoryfs::op::rename, 1},
      {"the rename over the backup", variants[2], memoryfs::op::rename, 1},
      {"the rename over the page, linked", variants[2], memoryfs::op::rename, 2},
      {"the rename over the page, copied", variants[4], memoryfs::op::rename, 2},
  };
  for (const row& r : rows) {
    disk.noexchange = r.v.noexchange;
    disk.nolinks = r.v.nolinks;
    disk.nounnamed = r.v.nounnamed;
    // Page and backup may be one file by now: each row starts afresh.
    for (const std::string& n : disk.files()) disk.removefile(n);
    disk.putfile("site/index.html", "old\r\n");
    disk.putfile("site/index.BAK", "older\r\n");
    newrun();
    disk.removeat(r.kind, r.nth, "site/.~vt");
    int steps = disk.steps();
    int number = errornumberof([] { writefile("site/index.html", "new\n"); });
    EXPECT_LT(disk.steps() - steps, 100) << r.what;
    if (number == 0) {
      EXPECT_EQ(page(), "new\r\n") << r.what;
      EXPECT_EQ(backup(), "old\r\n") << r.what;
    } else {
      EXPECT_EQ(page(), "old\r\n") << r.what;
      EXPECT_TRUE(backup() == "older\r\n" || backup() == "old\r\n") << r.what;
    }
    EXPECT_EQ(runfiles(), (names{"site/index.BAK", "site/index.html"})) << r.what;
    EXPECT_EQ(disk.openfiles(), 0u) << r.what;
  }
}

// A new page whose step to its name fails does not appear, not even in part.
TEST_F(memoryfilestest, ANewPageAppearsWholeOrNotAtAll) {
  struct row {
    const char* what;
    variant v;
    memoryfs::op kind;
    int number;
  } rows[] = {
      {"the link of the unnamed file", variants[0], memoryfs::op::nameunnamed,
       errnum::accessdenied},
      {"the rename to the free name", variants[1], memoryfs::op::movetonew, errnum::accessdenied},
      {"the write", variants[1], memoryfs::op::write, errnum::diskfull},
  };
  for (const row& r : rows) {
    disk.nounnamed = r.v.nounnamed;
    newrun();
    disk.failon(r.kind, 1, r.number);
    EXPECT_EQ(errornumberof([] { writefile("site/index.html", "new\n"); }), r.number) << r.what;
    EXPECT_EQ(runfiles(), names{}) << r.what;
    EXPECT_EQ(disk.openfiles(), 0u) << r.what;
  }
}

// During a run a file read whole is read again only when its status shows a
// change (here: other bytes of the same size); a file changed a moment ago
// (not settled) and any file in a new run are read every time. The fault on
// the next open shows whether the file was opened.
TEST_F(memoryfilestest, AFileIsReadAgainInARunOnlyWhenItHasChanged) {
  auto opened = [&](const std::string& name, const std::string& want) {
    disk.failon(memoryfs::op::openread, 1, errnum::system + 23);
    int number = errornumberof([&] { EXPECT_EQ(readfile(name), want) << name; });
    if (number == 0) disk.restartfaults();
    return number == errnum::system + 23;
  };
  disk.putfile("site/footer.html", "one\r\n");
  EXPECT_EQ(readfile("site/footer.html"), "one\n");
  EXPECT_FALSE(opened("site/footer.html", "one\n"));
  disk.putfile("site/footer.html", "two\r\n");
  EXPECT_TRUE(opened("site/footer.html", "two\n"));
  EXPECT_EQ(readfile("site/footer.html"), "two\n");
  EXPECT_FALSE(opened("site/footer.html", "two\n"));
  newrun();
  EXPECT_TRUE(opened("site/footer.html", "two\n"));

  disk.unsettled = true;
  disk.putfile("site/new.html", "fresh");
  EXPECT_EQ(readfile("site/new.html"), "fresh");
  EXPECT_TRUE(opened("site/new.html", "fresh"));
}

// A file whose size the status told is read without the read that would
// find its end: here each read gives 2 bytes, and a fourth read would fail.
TEST_F(memoryfilestest, AFileOfAKnownSizeIsNotReadPastItsEnd) {
  disk.putfile("site/six.txt", "ab\r\ncd");
  disk.readlimit = 2;
  disk.failon(memoryfs::op::read, 4, errnum::system + 23);
  EXPECT_EQ(readfile("site/six.txt"), "ab\ncd");
  disk.restartfaults();
  disk.failon(memoryfs::op::read, 4, errnum::system + 23);
  ASSERT_TRUE(openinputifexists(inputhandle::loader, "site/six.txt", 6));
  setinput(inputhandle::loader);
  std::string rest;
  readrest(rest);
  EXPECT_EQ(rest, "ab\ncd");
  closefile(inputhandle::loader);
  // A file longer than its size said (it grew) is read to its end.
  disk.restartfaults();
  ASSERT_TRUE(openinputifexists(inputhandle::loader, "site/six.txt", 3));
  setinput(inputhandle::loader);
  rest.clear();
  readrest(rest);
  EXPECT_EQ(rest, "ab\ncd");
  closefile(inputhandle::loader);
}

// Reads that give a few bytes at a time still give the whole file; a read
// that fails half way raises its error and leaves no file open.
TEST_F(memoryfilestest, ShortAndFailingReads) {
  std::string bytes;
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    bytes += "line " + std::to_string(i) + "\r\n";
    text += "line " + std::to_string(i) + "\n";
  }
  disk.putfile("site/big.txt", bytes);
  disk.putfile("site/bom.txt",
               "\xEF\xBB\xBF"
               "first\r\nsecond");
  for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{65535}}) {
    disk.readlimit = limit;
    EXPECT_EQ(readfile("site/big.txt"), text) << limit;
    openinput(inputhandle::loader, "site/bom.txt");
    setinput(inputhandle::loader);
    EXPECT_EQ(readline(), "first") << limit;
    EXPECT_EQ(readline(), "second") << limit;
    EXPECT_FALSE(readline().has_value()) << limit;
    closefile(inputhandle::loader);
  }
  // In a new run, which reads the file again rather than keep its text.
  newrun();
  disk.readlimit = 1000;
  disk.failon(memoryfs::op::read, 3, errnum::system + 23);
  EXPECT_EQ(errornumberof([] { readfile("site/big.txt"); }), errnum::system + 23);
  EXPECT_EQ(disk.openfiles(), 0u);
  // A failure at the first read of openinput leaves the handle closed.
  disk.failon(memoryfs::op::read, 1, errnum::system + 23);
  EXPECT_EQ(errornumberof([] { openinput(inputhandle::loader, "site/bom.txt"); }),
            errnum::system + 23);
  EXPECT_EQ(errornumberof([] { setinput(inputhandle::loader); }), errnum::handlenotopen);
  EXPECT_EQ(disk.openfiles(), 0u);
}

}  // namespace
}  // namespace vantrel
