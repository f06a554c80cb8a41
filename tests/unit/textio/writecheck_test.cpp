/*
 * Checks that whywritefails predicts what writefile then does. Each table row prepares a disk in
 * memory, asks for the answer, attempts the write and compares the raised error number with the
 * predicted one. A second test makes sure that asking leaves files and open handles untouched.
 */
#include "textio/writecheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "textio/charclass.h"
#include "textio/files.h"
#include "textio/memoryfs.h"

namespace vantrel {
namespace {

using stopper = writerefusal::stopper;

// Each situation asked about, then written: the answer names the error that
// the write raises, and the entry that stops it.
TEST(whywritefails, AnswersWhatWritefileDoes) {
  initcharclasses();
  // The number 0 stands for a write that succeeds, paired with stopper::none and an empty entry.
  // The setup gets a disk that already has folder d. In the long-name row the page name has 252 +
  // 2 = 254 bytes and fits, but its backup name has 252 + 4 = 256 and does not.
  struct row {
    const char* what;
    std::function<void(memoryfs&)> setup;
    std::string page;
    int number;
    stopper by;
    std::string entry;
  } rows[] = {
      {"a new page", [](memoryfs&) {}, "d/p.html", 0, stopper::none, ""},
      {"a page to replace", [](memoryfs& m) { m.putfile("d/p.html", "old"); }, "d/p.html", 0,
       stopper::none, ""},
      {"a page with its backup",
       [](memoryfs& m) {
         // The backup name replaces the page's extension, d/p.html becoming d/p.BAK. An older
         // backup that can be written does not stop the page.
         m.putfile("d/p.html", "old");
         m.putfile("d/p.BAK", "older");
       },
       "d/p.html", 0, stopper::none, ""},
      {"a missing folder", [](memoryfs&) {}, "e/p.html", errnum::foldernotfound, stopper::folder,
       "e/"},
      {"a folder that is a file", [](memoryfs& m) { m.putfile("f", "x"); }, "f/p.html",
       errnum::foldernotfound, stopper::folder, "f/"},
      {"a read-only page",
       [](memoryfs& m) {
         m.putfile("d/p.html", "old");
         m.setreadonly("d/p.html");
       },
       "d/p.html", errnum::accessdenied, stopper::page, "d/p.html"},
      {"a page that is a folder", [](memoryfs& m) { m.makefolder("d/p.html"); }, "d/p.html",
       errnum::accessdenied, stopper::page, "d/p.html"},
      {"a read-only backup",
       [](memoryfs& m) {
         m.putfile("d/p.html", "old");
         m.putfile("d/p.BAK", "older");
         m.setreadonly("d/p.BAK");
       },
       "d/p.html", errnum::accessdenied, stopper::backup, "d/p.BAK"},
      {"a read-only backup of a new page",
       [](memoryfs& m) {
         // With no page to back up, the read-only backup plays no part, unlike in the row before.
         m.putfile("d/p.BAK", "older");
         m.setreadonly("d/p.BAK");
       },
       "d/p.html", 0, stopper::none, ""},
      {"a backup that is a folder",
       [](memoryfs& m) {
         m.putfile("d/p.html", "old");
         m.makefolder("d/p.BAK");
       },
       "d/p.html", errnum::accessdenied, stopper::backup, "d/p.BAK"},
      {"a page named like its backup", [](memoryfs& m) { m.putfile("d/p.BAK", "old"); }, "d/p.BAK",
       0, stopper::none, ""},
      {"a backup name over 255 bytes",
       [](memoryfs& m) { m.putfile("d/" + std::string(252, 'x') + ".h", "old"); },
       "d/" + std::string(252, 'x') + ".h", errnum::nametoolong, stopper::backup,
       "d/" + std::string(252, 'x') + ".BAK"},
      {"an empty name", [](memoryfs&) {}, "", errnum::foldernotfound, stopper::folder, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    memoryfs disk;
    disk.makefolder("d");
    r.setup(disk);
    // Must be in place before the calls below, since neither of them is handed a disk.
    usefilesystem use(disk);
    // Asked before the write, which may itself create or replace files and so change the
    // situation.
    writerefusal answer = whywritefails(r.page);
    EXPECT_EQ(answer.number, r.number);
    EXPECT_EQ(answer.by, r.by);
    EXPECT_EQ(answer.entry, r.entry);
    // Stays 0 when nothing is thrown, which matches the rows that expect success.
    int raised = 0;
    try {
      writefile(r.page, "new\n");
    } catch (const vantrelerror& e) {
      raised = e.number();
    }
    EXPECT_EQ(raised, r.number);
  }
}

// The question asks the system and changes nothing.
TEST(whywritefails, LeavesTheDiskAsItWas) {
  memoryfs disk;
  disk.makefolder("d");
  disk.putfile("d/p.html", "old");
  disk.putfile("d/p.BAK", "older");
  // Makes the refusal come from the backup, so the question has to look beyond the page itself.
  disk.setreadonly("d/p.BAK");
  usefilesystem use(disk);
  EXPECT_EQ(whywritefails("d/p.html").number, errnum::accessdenied);
  EXPECT_EQ(disk.file("d/p.html"), "old");
  EXPECT_EQ(disk.file("d/p.BAK"), "older");
  EXPECT_EQ(disk.openfiles(), 0u);
}

}  // namespace
}  // namespace vantrel
