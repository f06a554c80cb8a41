/*
 * Checks the in-memory disk in two ways: first through the text services while it stands in for
 * the real file system, then by calling it directly. The direct tests share one pattern: a call
 * reports failure by its result, systemerror() then gives the reason, and the contents are read
 * back to see what the call left behind. Each test builds its own disk, so limits, planned faults
 * and open handles don't carry over.
 */
#include "textio/filesystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testhelpers.h"
#include "textio/charclass.h"
#include "textio/files.h"
#include "textio/lineinput.h"
#include "textio/memoryfs.h"

namespace vantrel {
namespace {

// The file services reach the file system put in place, and the real one
// is back when it goes.
TEST(usefilesystem, TheServicesUseTheFileSystemInPlace) {
  initcharclasses();
  memoryfs disk;
  disk.makefolder("in");
  disk.putfile("in/a.txt", "one\r\ntwo\n");
  {
    // The block sets the order of the ends: run goes first, while disk is still in place, then use
    // puts the real file system back. The checks below the block rely on that.
    usefilesystem use(disk);
    // A run of its own, so that what it learns about the folder goes with it.
    runlock run;
    run.take("in/build.vant.txt");
    EXPECT_EQ(&fs(), &disk);
    // Reading turns "\r\n" into "\n" and leaves a bare "\n" alone, so mixed line ends come out
    // alike.
    EXPECT_EQ(readfile("in/a.txt"), "one\ntwo\n");
    EXPECT_TRUE(fileexists("in/a.txt"));
    EXPECT_TRUE(fileexists("in/*.txt"));
    EXPECT_TRUE(fileexists("in"));
    EXPECT_FALSE(fileexists("in/b.txt"));
    EXPECT_FALSE(fileexists("out/b.txt"));
    openinput(inputhandle::loader, "in/a.txt");
    setinput(inputhandle::loader);
    EXPECT_EQ(readline(), "one");
    closefile(inputhandle::loader);
    writefile("in/a.txt", "three\n");
    // Writing turns "\n" into "\r\n", while the old contents move to the .BAK name byte for byte,
    // mixed line ends included.
    EXPECT_EQ(disk.file("in/a.txt"), "three\r\n");
    EXPECT_EQ(disk.file("in/a.BAK"), "one\r\ntwo\n");
  }
  EXPECT_EQ(&fs(), &realfilesystem());
  EXPECT_EQ(disk.openfiles(), 0u);
}

TEST(memoryfs, ErrorsOfMissingNamesFoldersAndTakenNames) {
  memoryfs disk;
  disk.makefolder("d");
  disk.putfile("d/f", "x");
  struct row {
    const char* what;
    std::function<bool()> call;  // false when it failed
    int number;
  } rows[] = {
      {"open a missing file", [&] { return disk.openread("d/g") != nofile; }, errnum::filenotfound},
      {"open in a missing folder", [&] { return disk.openread("e/g") != nofile; },
       errnum::foldernotfound},
      {"open a folder", [&] { return disk.openread("d") != nofile; }, errnum::accessdenied},
      {"create a taken name", [&] { return disk.createnew("d/f") != nofile; }, errnum::nametaken},
      {"create in a missing folder", [&] { return disk.createnew("e/f") != nofile; },
       errnum::foldernotfound},
      {"move to a taken name", [&] { return disk.movetonew("d/f", "d/f"); }, errnum::nametaken},
      {"link to a taken name", [&] { return disk.linkfile("d/f", "d/f"); }, errnum::nametaken},
      {"remove a missing file", [&] { return disk.removefile("d/g"); }, errnum::filenotfound},
      {"swap with a missing file", [&] { return disk.exchangefiles("d/f", "d/g"); },
       errnum::filenotfound},
  };
  for (const row& r : rows) {
    EXPECT_FALSE(r.call()) << r.what;
    // The number is read straight after the failed call, before the next row can set another.
    EXPECT_EQ(disk.systemerror(), r.number) << r.what;
  }
  EXPECT_EQ(disk.file("d/f"), "x");
  EXPECT_EQ(disk.openfiles(), 0u);
}

TEST(memoryfs, LinksSwapsAndUnnamedFiles) {
  memoryfs disk;
  disk.putfile("a", "A");
  disk.putfile("b", "B");
  ASSERT_TRUE(disk.linkfile("a", "a2"));
  entryinfo info;
  ASSERT_TRUE(disk.queryentry("a", info));
  EXPECT_TRUE(info.manynames);
  ASSERT_TRUE(disk.exchangefiles("a", "b"));
  EXPECT_EQ(disk.file("a"), "B");
  EXPECT_EQ(disk.file("b"), "A");
  // The swap exchanges what the two names stand for. a2 was linked to the file and not to the name
  // "a", so it still reads "A".
  EXPECT_EQ(disk.file("a2"), "A");
  // An unnamed file vanishes when closed without a name; a named one stays.
  filehandle f = disk.createunnamed("");
  ASSERT_NE(f, nofile);
  ASSERT_TRUE(disk.writeall(f, "gone"));
  ASSERT_TRUE(disk.closehandle(f));
  filehandle g = disk.createunnamed("");
  ASSERT_TRUE(disk.writeall(g, "kept"));
  ASSERT_TRUE(disk.nameunnamed(g, "c"));
  ASSERT_TRUE(disk.closehandle(g));
  EXPECT_EQ(disk.files(), (std::vector<std::string>{"a", "a2", "b", "c"}));
  EXPECT_EQ(disk.file("c"), "kept");
}

TEST(memoryfs, FaultsAFullDiskShortReadsAndTheKill) {
  memoryfs disk;
  disk.capacity = 5;
  filehandle f = disk.createnew("f");
  EXPECT_FALSE(disk.writeall(f, "1234567"));
  EXPECT_EQ(disk.systemerror(), errnum::diskfull);
  EXPECT_EQ(disk.file("f"), "12345");  // what fitted
  disk.closehandle(f);

  disk.readlimit = 2;
  char buffer[8];
  filehandle r = disk.openread("f");
  EXPECT_EQ(disk.readsome(r, buffer, sizeof buffer), 2);
  // The count starts here, not at the first read above: the next read passes and the one after
  // fails. The failed read takes no bytes, so the five arrive as 2, 2 and 1.
  disk.failon(memoryfs::op::read, 2, errnum::system + 23);
  EXPECT_EQ(disk.readsome(r, buffer, sizeof buffer), 2);
  EXPECT_EQ(disk.readsome(r, buffer, sizeof buffer), -1);
  EXPECT_EQ(disk.systemerror(), errnum::system + 23);
  EXPECT_EQ(disk.readsome(r, buffer, sizeof buffer), 1);
  disk.closehandle(r);

  // After the kill nothing changes any more.
  disk.killafter(disk.steps() + 1);
  EXPECT_TRUE(disk.removefile("f"));
  EXPECT_FALSE(disk.killed());
  disk.putfile("g", "G");
  EXPECT_FALSE(disk.removefile("g"));
  EXPECT_TRUE(disk.killed());
  EXPECT_EQ(disk.systemerror(), errnum::system);
  EXPECT_EQ(disk.file("g"), "G");
  disk.restart();
  EXPECT_TRUE(disk.removefile("g"));
}

}  // namespace
}  // namespace vantrel
