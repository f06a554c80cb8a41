/*
 * Checks reading, writing, finding and naming of files, largely against real folders on disk. Text
 * has bare line feeds in memory and CR LF on disk, so the two directions are tested apart:
 * putbytes lays down raw bytes for readfile, and bytesof shows what writefile left. entriesof
 * lists a folder to prove that no stray file remains after a write or a failure. Failures are
 * compared by the error number that errornumberof gets from the call it is given. Device names,
 * backup names and wildcard matching are tested on plain strings.
 */
#include "textio/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testhelpers.h"
#include "textio/charclass.h"
#include "textio/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Lets one table hold the expectations of both systems where case folding or the backslash makes
// them differ.
constexpr bool onwindows = true;
constexpr char sep = '\\';
#else
constexpr bool onwindows = false;
constexpr char sep = '/';
#endif

// Sorts the names because a directory iterator gives them in no specified order. The comparison is
// by byte, so page.BAK comes before page.html: B is 66 and h is 104.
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
  // Initialised from folder, so it must stay declared after it; members are initialised in order
  // of declaration.
  fs::path dir = folder.path();
};

TEST_F(filestest, ReadfileDropsEveryCrAndEndsAtNul) {
  // Rows with a NUL inside give the length explicitly, since a string built from a bare literal
  // would end at the NUL. Of the six bytes ab, NUL, cd and line feed, only ab is read back.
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
  // The file comes to about 2.5 million bytes. The numbers grow from one digit to six, so the CRs
  // fall at shifting offsets instead of keeping one distance from a chunk border.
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
  // Three failures are told apart: no such file in a folder that exists, no such folder, and a
  // folder opened as if it were a file.
  EXPECT_EQ(errornumberof([&] { readfile(at("missing.txt")); }), errnum::filenotfound);
  EXPECT_EQ(errornumberof([&] { readfile(at("nofolder/x.txt")); }), errnum::foldernotfound);
  EXPECT_EQ(errornumberof([&] { readfile(at("folder")); }), errnum::accessdenied);
}

#ifdef _WIN32
TEST_F(filestest, AFileLockedByAnotherOpenerGives7032) {
  putbytes(dir / "locked.txt", "x");
  // The share mode of 0 refuses other opens for as long as this handle is open, which is why the
  // same read succeeds after CloseHandle.
  HANDLE h = CreateFileA(at("locked.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(errornumberof([&] { readfile(at("locked.txt")); }), errnum::filelocked);
  CloseHandle(h);
  EXPECT_EQ(readfile(at("locked.txt")), "x");
}
#endif

TEST(isdevicename, PrnLptAndComWithAnOptionalColon) {
  // Case does not matter and one trailing colon is allowed. The second list shows the limits: the
  // digit 0, two digits, no digit, two colons, an extension or a prefix all make it an ordinary
  // name, and CON does not count either.
  for (const char* name : {"PRN", "prn", "PRN:", "LPT1", "lpt9:", "COM1", "Com5:"}) {
    EXPECT_TRUE(isdevicename(name)) << name;
  }
  for (const char* name : {"PRN.txt", "LPT0", "COM10", "COM", "LPT1::", "xPRN", "CON", ""}) {
    EXPECT_FALSE(isdevicename(name)) << name;
  }
}

TEST_F(filestest, WritefileWritesCrLfForEveryLineFeed) {
  // A CR already in the text is kept and the line feed still gets its own, so the last row ends up
  // with two CRs before the line feed.
  struct row {
    std::string text, bytes;
  } rows[] = {
      {"a\nb", "a\r\nb"},     {"\n\n", "\r\n\r\n"}, {"", ""}, {"no line end", "no line end"},
      {"a\r\nb", "a\r\r\nb"},
  };
  for (const row& r : rows) {
    // Starts each row without an old page, so no row writes over the result of the one before.
    fs::remove(dir / "out.txt");
    writefile(at("out.txt"), r.text);
    EXPECT_EQ(bytesof(dir / "out.txt"), r.bytes) << "text: " << r.text;
  }
  // Long runs without a line feed and line feeds on every block border.
  std::string text(200000, 'x'), bytes(200000, 'x');
  // Adds 150000 bytes of text that become 200000 on disk, so the whole file should be 400000 bytes
  // long.
  for (int i = 0; i < 50000; ++i) text += "ab\n", bytes += "ab\r\n";
  writefile(at("long.txt"), text);
  EXPECT_EQ(bytesof(dir / "long.txt"), bytes);
}

TEST_F(filestest, WritingAgainKeepsThePreviousPageAsTheBackup) {
  writefile(at("page.html"), "one");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.html"}));
  writefile(at("page.html"), "two");
  // Only one earlier page is kept: this write moves "two" into the backup, and "one" is gone.
  writefile(at("page.html"), "three");
  EXPECT_EQ(bytesof(dir / "page.html"), "three");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "two");
  // No temporary file is left behind.
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));

  fs::create_directory(dir / "out.d");
  // The folder name has a dot and the page name has none. Looking for the extension in the whole
  // path would cut at the folder's dot and put the backup outside the folder.
  std::string page = at("out.d") + sep + "page";
  writefile(page, "a");
  writefile(page, "b");
  EXPECT_EQ(entriesof(dir / "out.d"), (std::vector<std::string>{"page", "page.BAK"}));
  EXPECT_EQ(bytesof(dir / "out.d" / "page.BAK"), "a");
}

// A page named like a backup is its own backup name: it is replaced whole,
// and the page is never deleted before the new text is in place.
TEST_F(filestest, APageNamedLikeItsBackupIsReplaced) {
  writefile(at("page.BAK"), "one");
  writefile(at("page.BAK"), "two");
  EXPECT_EQ(bytesof(dir / "page.BAK"), "two");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK"}));
}

TEST(backupname, ReplacesTheExtensionOfTheLastComponent) {
  // The last dot of the last component starts the extension, unless another dot stands right
  // before it. So "a." loses its dot and gives a.BAK, while "a.." is kept whole and gives
  // "a...BAK". A name that is all extension, such as .profile, becomes just .BAK.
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
  // The last dot comes after the backslash here, so both systems give the same name.
  EXPECT_EQ(backupname("site\\index.html"), "site\\index.BAK");
}

TEST_F(filestest, AReadOnlyPageIsLeftAsItWasWithItsBackup) {
  writefile(at("page.html"), "old");
  writefile(at("page.html"), "current");
  fs::permissions(dir / "page.html",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "new"); }), errnum::accessdenied);
  EXPECT_EQ(bytesof(dir / "page.html"), "current");
  // The failed write must not have moved the current page into the backup first, as that would
  // lose "old".
  EXPECT_EQ(bytesof(dir / "page.BAK"), "old");
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.BAK", "page.html"}));
}

TEST_F(filestest, AFolderIsNotWrittenOver) {
  // The inner folder gives page.html contents, so a write that replaced or emptied the folder
  // would show in the checks below.
  fs::create_directories(dir / "page.html" / "inner");
  EXPECT_EQ(errornumberof([&] { writefile(at("page.html"), "x"); }), errnum::accessdenied);
  EXPECT_EQ(entriesof(dir), (std::vector<std::string>{"page.html"}));
  EXPECT_TRUE(fs::is_directory(dir / "page.html" / "inner"));
}

TEST_F(filestest, WritefileIntoAMissingFolderGives7003) {
  EXPECT_EQ(errornumberof([&] { writefile(at("nofolder/page.html"), "x"); }),
            errnum::foldernotfound);
  // The failed write creates neither the missing folder nor a leftover file beside it.
  EXPECT_EQ(entriesof(dir), std::vector<std::string>{});
}

TEST_F(filestest, ABackupNameOver255BytesGives1135AndTouchesNothing) {
  // "." components make a long name for a file with a short path.
  std::string name = at("");
  if (name.back() != sep) name += sep;
  while (name.size() + 2 + 4 <= 255) name += std::string(".") + sep;
  // The loop adds two bytes at a time and stops at 250 or 251, so the name now has 254 or 255
  // bytes. It fits, but with .BAK added it would have 258 or 259.
  name += "page";
  ASSERT_GE(name.size(), 252u);  // so that its backup name is over 255 bytes
  ASSERT_LE(name.size(), 255u);
  // Written through the short path; the long name leads to this same file.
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
  // The user is checked first, so the mount is tried only as root.
  bool mounted =
      geteuid() == 0 && ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
  if (!mounted) {
    // In CI a missing mount fails the test, because a skip there could go unnoticed.
    if (std::getenv("CI")) FAIL() << "a 64k tmpfs could not be mounted (needs root)";
    GTEST_SKIP() << "a 64k tmpfs needs root";
  }
  // Unmounts on every way out of the test, also when writefile throws unexpectedly. As a local it
  // is destroyed before the fixture's folder, so the mount is gone by then. It holds a reference,
  // so the path must be declared before it.
  struct unmount {
    const fs::path& at;
    ~unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmountlater{small};
  std::string page = (small / "page.html").string();
  writefile(page, "old\n");
  writefile(page, "current\n");
  // 200000 bytes cannot fit in 64k, which is 65536 bytes.
  EXPECT_EQ(errornumberof([&] { writefile(page, std::string(200000, 'x')); }), errnum::diskfull);
  EXPECT_EQ(bytesof(small / "page.html"), "current\r\n");
  EXPECT_EQ(bytesof(small / "page.BAK"), "old\r\n");
  EXPECT_EQ(entriesof(small), (std::vector<std::string>{"page.BAK", "page.html"}));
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
  // A single component of 300 bytes is too long for the file system. That must be raised as an
  // error, not answered with false, and the number is the same on both systems.
  EXPECT_EQ(errornumberof([&] { fileexists(at(std::string(300, 'n'))); }), errnum::system + 206);
#ifdef _WIN32
  // Wildcards belong in the last component only.
  EXPECT_EQ(errornumberof([&] { fileexists(at("su*\\x")); }), errnum::system + 123);
#endif
}

// The system also matches the short alternative names of long names; only a
// long name that matches counts.
TEST(namematches, ComparesLongNamesWithWildcards) {
  // This test runs without the fixture, so it has to set up the character classes itself.
  initcharclasses();
  // *.* also matches a name without a dot, and *. matches only such names. A question mark stands
  // for exactly one character here. In *b*c against abxbxc the second star spans xbx, while the
  // extra d in abxbxcd is left unmatched.
  struct row {
    std::string pattern, entry;
    bool foldcase, matches;
  } rows[] = {
      {"index.html", "index.html", false, true},
      {"index.html", "INDEX.HTML", false, false},
      {"index.html", "INDEX.HTML", true, true},
      {"readme", "README", true, true},
      {"*.*", "readme", false, true},
      {"*.", "readme", false, true},
      {"*.", "readme.txt", false, false},
      {"a*", "a.txt", false, true},
      {"*.htm", "page.html", true, false},
      {"longfi~1.htm", "longfilename.html", true, false},
      {"?", "ab", false, false},
      {"??", "ab", false, true},
      {"*b*c", "abxbxc", false, true},
      {"*b*c", "abxbxcd", false, false},
      {"*", "", false, true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(namematches(r.pattern, r.entry, r.foldcase), r.matches)
        << r.pattern << " ~ " << r.entry;
  }
}

}  // namespace
}  // namespace vantrel
