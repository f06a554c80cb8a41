/*
 * Checks the rules for file names: which ones stand for devices, how wildcards match, and how a
 * folder and a name join into an absolute path. Each test walks a table and prints the row's input
 * on failure. The joining tests supply the current folders through callbacks and choose the name
 * style by a flag, so no row depends on the real folder or on the platform the tests run on.
 */
#include "textio/paths.h"

#include <gtest/gtest.h>

#include <string>

#include "textio/charclass.h"

namespace vantrel {
namespace {

// The whole name has to be the device, in either case, with at most one colon and one digit from 1
// to 9. An extension, a second digit or a second colon makes it an ordinary name.
TEST(isdevicename, PrnLptAndComWithAnOptionalColon) {
  for (const char* name : {"PRN", "prn", "PRN:", "LPT1", "lpt9:", "COM1", "Com5:"}) {
    EXPECT_TRUE(isdevicename(name)) << name;
  }
  for (const char* name : {"PRN.txt", "LPT0", "COM10", "COM", "LPT1::", "xPRN", "CON", ""}) {
    EXPECT_FALSE(isdevicename(name)) << name;
  }
}

// Here only the part of the last path component before its first dot counts, without trailing
// blanks: "nul. .txt" is reserved, while "nul\x" is not because its last component is x. Both
// slashes separate components. The digit 0 and the byte B9 are accepted after COM.
TEST(isreservedname, TheOtherDeviceNamesOfWindows) {
  for (const char* name :
       {"CON", "con", "NUL", "nul.txt", "Aux.tar.gz", "COM0", "com9.html", "LPT1.x", "PRN.txt",
        "nul ", "nul. .txt", "CON:", "CONIN$", "sub\\nul", "sub/aux.html", "COM\xB9"}) {
    EXPECT_TRUE(isreservedname(name)) << name;
  }
  for (const char* name :
       {"CONX", "console.html", "nul\\x", "COM10", "LPTA", "index.html", "xnul", "", ".", "NUL_"}) {
    EXPECT_FALSE(isreservedname(name)) << name;
  }
}

// The system also matches the short alternative names of long names; only a
// long name that matches counts.
TEST(namematches, ComparesLongNamesWithWildcards) {
  initcharclasses();
  // The pattern must cover the entire name, so "*.htm" does not match "page.html". Two patterns
  // are special: "*.*" also matches a name without a dot, and "*." matches only such names. For
  // "*b*c" on "abxbxc" the stars have to stretch until the final c is the last byte.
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

// Absolute forms, with fixed current folders.
folderquery fixedfolders() {
  // The first callback gives the current folder, the second the current folder of one drive. Only
  // E has a folder of its own here; another letter gets its root, so "F:rel" becomes "F:\rel".
  return {[] { return std::string("C:\\work\\site"); },
          [](char drive) {
            if (drive == 'E' || drive == 'e') return std::string("E:\\data");
            return std::string(1, drive) + ":\\";
          }};
}

// A ".." removes the component before it but stays when only the root is left: "C:\tools\" with
// "..\..\a" gives "C:\..\a". A drive letter without a backslash is relative to that drive's
// folder. The trailing backslash survives for "a\.." but not for ".", except at a root, where it
// is needed.
TEST(joinpath, WindowsForms) {
  struct row {
    std::string dir, name, full;
  } rows[] = {
      {"C:\\tools\\", "templates", "C:\\tools\\templates"},
      {"C:\\tools\\templates", "parts\\nav.html", "C:\\tools\\templates\\parts\\nav.html"},
      {"C:\\tools\\templates", "..\\shared\\nav.html", "C:\\tools\\shared\\nav.html"},
      {"C:\\tools\\", "D:\\x\\y.html", "D:\\x\\y.html"},
      {"", "D:\\x\\y.html", "D:\\x\\y.html"},
      {"C:\\tools\\", "x\\.\\y\\..\\z.txt", "C:\\tools\\x\\z.txt"},
      {"C:\\tools\\", "..\\..\\a", "C:\\..\\a"},
      {"C:\\tools\\", "\\\\server\\share\\a\\..\\b", "\\\\server\\share\\b"},
      {"C:\\tools\\", "\\abs\\x", "C:\\abs\\x"},
      {"C:\\tools\\", "E:rel\\x", "E:\\data\\rel\\x"},
      {"C:\\tools\\", "F:rel", "F:\\rel"},
      {"", "build.vant.txt", "C:\\work\\site\\build.vant.txt"},
      {"sub", "x.txt", "C:\\work\\site\\sub\\x.txt"},
      {"\\top", "x.txt", "C:\\top\\x.txt"},
      {"E:", "x.txt", "E:\\data\\x.txt"},
      {"C:\\tools\\", "a\\\\b", "C:\\tools\\a\\b"},
      {"C:\\tools\\", ".", "C:\\tools"},
      {"C:\\", ".", "C:\\"},
      {"C:\\tools\\", "a\\..", "C:\\tools\\"},
      {"C:\\tools\\", "..foo\\.bar", "C:\\tools\\..foo\\.bar"},
      {"C:\\tools\\", "a/../b", "C:\\tools\\a/../b"},
      {"\\\\server\\share", "x", "\\\\server\\share\\x"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(joinpath(r.dir, r.name, namestyle{true}, fixedfolders()), r.full)
        << r.dir << " + " << r.name;
  }
}

// An absolute name replaces the folder, and runs of slashes shrink to one, even at the start.
// Backslashes and drive letters mean nothing here, so "C:\tools" is a relative folder placed below
// the current one.
TEST(joinpath, PosixForms) {
  folderquery folders{[] { return std::string("/home/u/site"); },
                      [](char) { return std::string("/home/u/site"); }};
  struct row {
    std::string dir, name, full;
  } rows[] = {
      {"/usr/lib/vantrel/", "templates", "/usr/lib/vantrel/templates"},
      {"/usr/lib/vantrel/templates", "parts/nav.html", "/usr/lib/vantrel/templates/parts/nav.html"},
      {"/usr/lib/vantrel/templates", "../shared/nav.html", "/usr/lib/vantrel/shared/nav.html"},
      {"/a/", "/x/y.html", "/x/y.html"},
      {"/tools/", "x/./y/../z.txt", "/tools/x/z.txt"},
      {"/tools/", "../../a", "/../a"},
      {"", "build.vant.txt", "/home/u/site/build.vant.txt"},
      {"sub", "x.txt", "/home/u/site/sub/x.txt"},
      {"/a//b/", "c", "/a/b/c"},
      {"//a/", "b", "/a/b"},
      {"/a", ".", "/a"},
      {"/", ".", "/"},
      {"/a/", "b\\..\\c", "/a/b\\..\\c"},
      {"C:\\tools", "x", "/home/u/site/C:\\tools/x"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(joinpath(r.dir, r.name, namestyle{false}, folders), r.full)
        << r.dir << " + " << r.name;
  }
}

// On Windows "/" is an ordinary byte of a joined name: an include `/tpl.txt`
// is looked for inside the templates folder.
TEST(joinpath, ForwardSlashesAreOrdinaryBytesOnWindows) {
  // "C:/x/y.html" has no backslash after the colon, so it is taken as relative to drive C: the
  // callback gives "C:\d", and "/x/y.html" is appended as one component. A folder ending in "/"
  // still gets a backslash, since that byte does not separate anything.
  folderquery folders{[] { return std::string("C:\\work\\site"); },
                      [](char drive) { return std::string(1, drive) + ":\\d"; }};
  struct row {
    std::string dir, name, full;
  } rows[] = {
      {"C:\\prog\\templates", "/tpl.txt", "C:\\prog\\templates\\/tpl.txt"},
      {"C:\\prog\\templates", "//srv/share/x", "C:\\prog\\templates\\//srv/share/x"},
      {"C:\\prog\\templates", "C:/x/y.html", "C:\\d\\/x/y.html"},
      {"C:\\prog\\templates/", "x", "C:\\prog\\templates/\\x"},
      {"C:\\prog\\templates", "\\x", "C:\\x"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(joinpath(r.dir, r.name, namestyle{true}, folders), r.full) << r.name;
  }
}

}  // namespace
}  // namespace vantrel
