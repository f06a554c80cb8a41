/*
 * Checks reading text line by line through input handles: how bytes are cut into lines, how a byte
 * order mark is dropped, and which errors the handle states give. A test writes bytes to a
 * temporary file, opens it on a handle, makes that handle the current input with setinput, and
 * then calls readline until it returns nothing. The current input and the open handles are state
 * shared by the whole process, so the fixture closes both file handles after each test.
 */
#include "textio/lineinput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testhelpers.h"
#include "textio/filesystem.h"
#include "textio/memoryfs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// HandleStateErrors expects the loader handle to be closed when it starts, which holds in any test
// order only because TearDown closes both. Closing a closed handle does nothing, so tests may also
// close their own.
class lineinputtest : public ::testing::Test {
 protected:
  void TearDown() override {
    closefile(inputhandle::loader);
    closefile(inputhandle::reader);
  }
  // Calls without a name share "in.txt"; a test that needs two files at once has to give them
  // different names.
  std::string file(std::string_view bytes, std::string_view name = "in.txt") {
    return folder.file(name, bytes);
  }

  // The lines as a loader reads them: readline until it finds nothing,
  // checking that it goes on finding nothing.
  std::vector<std::string> linesof(std::string_view bytes) {
    openinput(inputhandle::loader, file(bytes));
    setinput(inputhandle::loader);
    std::vector<std::string> lines;
    while (auto line = readline()) lines.push_back(*line);
    EXPECT_FALSE(readline().has_value());
    closefile(inputhandle::loader);
    return lines;
  }

  tempfolder folder{"lines"};
  // Initialised from folder, so it must stay declared after it: members are built in the order of
  // declaration.
  fs::path dir = folder.path();
};

using lines = std::vector<std::string>;

// A carriage return is dropped wherever it stands, so "a\rb" reads as "ab" and a lone "\r" yields
// no line at all. A zero byte hides the rest of its line, but the next line is read normally:
// "ab", zero, "cd" gives "ab". Those rows pass an explicit length because a string built from the
// bare literal would end at the zero byte. The byte 1A does not end the file.
TEST_F(lineinputtest, LineEndsAndCarriageReturns) {
  struct row {
    std::string bytes;
    lines expected;
  } rows[] = {
      {"", {}},
      {"x\r\ny", {"x", "y"}},
      {"x\n", {"x"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"\r", {}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\n", {"ab"}},
      {"last line\r", {"last line"}},
      {"ctrl\x1Az", {"ctrl\x1Az"}},
      {std::string("ab\0cd\nef", 8), {"ab", "ef"}},
      {std::string("\0\n\0", 3), {"", ""}},
  };
  for (const row& r : rows) EXPECT_EQ(linesof(r.bytes), r.expected) << "bytes: " << r.bytes;
}

// Only one complete mark at offset 0 is removed. A second mark right behind it, a mark on a later
// line and the first two bytes alone all stay in the text. A file holding just the mark counts as
// empty.
TEST_F(lineinputtest, AByteOrderMarkAtTheVeryStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  struct row {
    std::string bytes;
    lines expected;
  } rows[] = {
      {bom + "x\r\ny", {"x", "y"}},
      {bom, {}},
      {bom + "\n", {""}},
      {bom + bom + "x", {bom + "x"}},
      {"a\n" + bom + "b", {"a", bom + "b"}},
      {" " + bom + "x", {" " + bom + "x"}},
      {"\xEF\xBBx", {"\xEF\xBBx"}},
      {"\xEF\xBB", {"\xEF\xBB"}},
      {bom + std::string(70000, 'w'), {std::string(70000, 'w')}},
  };
  for (const row& r : rows) EXPECT_EQ(linesof(r.bytes), r.expected) << "bytes: " << r.bytes;

  // The loaders read the whole file at once: the same holds there.
  openinput(inputhandle::loader, file(bom + "a\r\nb"));
  setinput(inputhandle::loader);
  std::string text;
  // readrest drops the carriage return too but keeps the line feed, so the text stays one string
  // with plain line ends.
  readrest(text);
  EXPECT_EQ(text, "a\nb");
}

// A file whose reads hand over the mark a byte at a time (as a slow device
// or network file may): it is still told. (Inputs are files only: a FIFO
// gives 7005 at its open.)
TEST_F(lineinputtest, AByteOrderMarkInPiecesIsSkipped) {
  memoryfs disk;
  disk.putfile("pieces.txt", "\xEF\xBB\xBFx\n");
  disk.readlimit = 1;
  // Declared after disk, so it is destroyed first and never outlives the object it refers to.
  usefilesystem use(disk);
  openinput(inputhandle::loader, "pieces.txt");
  setinput(inputhandle::loader);
  EXPECT_EQ(readline(), "x");
  EXPECT_FALSE(readline().has_value());
  // Closed here and not left to TearDown, which runs after disk has gone out of scope.
  closefile(inputhandle::loader);
}

#ifndef _WIN32
// A FIFO named as an input is refused at once (no writer: opening it would
// wait for ever).
TEST_F(lineinputtest, AFifoIsRefusedAtOnce) {
  std::string name = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  EXPECT_EQ(errornumberof([&] { openinput(inputhandle::loader, name); }), errnum::accessdenied);
}
#endif

TEST_F(lineinputtest, NothingInAnEmptyFileNorAfterTheLastLineEnd) {
  openinput(inputhandle::loader, file(""));
  setinput(inputhandle::loader);
  EXPECT_FALSE(readline().has_value());
  // The handle has to be closed before it is opened on the second file, or openinput raises
  // handleopen.
  closefile(inputhandle::loader);

  openinput(inputhandle::loader, file("x\n"));
  setinput(inputhandle::loader);
  EXPECT_EQ(readline(), "x");
  EXPECT_FALSE(readline().has_value());
}

TEST_F(lineinputtest, LinesCrossingBufferBordersArriveWhole) {
  // The fixed seed gives the same lines in every run. Lengths go from 0 to 299, and every seventh
  // line gets 70000 bytes more, about 30 million in all. Alternating one-byte and two-byte line
  // ends shift the offsets, so that buffer borders can fall at many places in a line or its end.
  std::mt19937 random(7);
  std::string bytes;
  lines expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line(random() % 300, static_cast<char>('a' + i % 26));
    if (i % 7 == 0) line += std::string(70000, 'w');
    expected.push_back(line);
    bytes += line + (i % 2 ? "\r\n" : "\n");
  }
  EXPECT_EQ(linesof(bytes), expected);
}

TEST_F(lineinputtest, ALineOfOneHundredMegabytes) {
  std::string big(100 << 20, 'x');
  {
    // The inner block closes the stream, which flushes it before openinput reads the file. Binary
    // mode keeps "\r\n" as exactly two bytes on each platform.
    std::ofstream out(dir / "big.txt", std::ios::binary);
    out.write(big.data(), static_cast<std::streamsize>(big.size()));
    out << "\r\nend";
  }
  openinput(inputhandle::loader, (dir / "big.txt").string());
  setinput(inputhandle::loader);
  auto line = readline();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), big.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both hundred-megabyte strings
  // on a mismatch.
  EXPECT_TRUE(*line == big);
  EXPECT_EQ(readline(), "end");
  EXPECT_FALSE(readline().has_value());
}

// setinput only selects a handle and does not rewind it: after "r1" the loader goes on with "l2".
// Reaching the end of one input leaves the other's place alone.
TEST_F(lineinputtest, TwoHandlesKeepTheirOwnPlaces) {
  openinput(inputhandle::loader, file("l1\nl2\n", "loader.txt"));
  openinput(inputhandle::reader, file("r1\nr2\n", "reader.txt"));
  setinput(inputhandle::loader);
  EXPECT_EQ(readline(), "l1");
  setinput(inputhandle::reader);
  EXPECT_EQ(readline(), "r1");
  setinput(inputhandle::loader);
  EXPECT_EQ(readline(), "l2");
  setinput(inputhandle::reader);
  EXPECT_EQ(readline(), "r2");
  EXPECT_FALSE(readline().has_value());
  setinput(inputhandle::loader);
  EXPECT_FALSE(readline().has_value());
}

// Standard input comes from a file for the length of one test.
class standardinputfrom {
 public:
  // On POSIX the old descriptor 0 is kept as a duplicate and the file is put in its place; the
  // file's first descriptor can then be closed, since 0 keeps it open. On Windows the process's
  // standard handle is swapped instead.
  explicit standardinputfrom(const std::string& name) {
#ifdef _WIN32
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    file_ = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    SetStdHandle(STD_INPUT_HANDLE, file_);
#else
    saved_ = ::dup(0);
    int fd = ::open(name.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    ::close(fd);
#endif
  }
  // The old input is put back before anything is closed, so standard input does not refer to a
  // closed handle in between. On POSIX dup2 itself closes the file held at 0.
  ~standardinputfrom() {
#ifdef _WIN32
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    CloseHandle(file_);
#else
    ::dup2(saved_, 0);
    ::close(saved_);
#endif
  }

 private:
#ifdef _WIN32
  // file_ is kept because SetStdHandle does not take ownership; the destructor has to close it.
  HANDLE saved_, file_;
#else
  int saved_;
#endif
};

// The redirection is set up before the loader is opened. The text of the line read at the end
// shows which source was current after the close.
TEST_F(lineinputtest, ClosingTheCurrentInputMakesStandardInputCurrent) {
  standardinputfrom input(file("from standard input\n", "stdin.txt"));
  openinput(inputhandle::loader, file("from the file\n"));
  setinput(inputhandle::loader);
  closefile(inputhandle::loader);
  EXPECT_EQ(readline(), "from standard input");
  EXPECT_FALSE(readline().has_value());
  // Closing standard input itself does nothing.
  closefile(inputhandle::standard);
  setinput(inputhandle::standard);
}

TEST_F(lineinputtest, HandleStateErrors) {
  std::string name = file("x\n");
  EXPECT_EQ(errornumberof([] { setinput(inputhandle::loader); }), errnum::handlenotopen);
  closefile(inputhandle::loader);  // closing a closed handle does nothing

  openinput(inputhandle::loader, name);
  EXPECT_EQ(errornumberof([&] { openinput(inputhandle::loader, name); }), errnum::handleopen);
  // Standard input counts as open at all times, so opening a file on it fails just as reopening
  // the loader does.
  EXPECT_EQ(errornumberof([&] { openinput(inputhandle::standard, name); }), errnum::handleopen);
  closefile(inputhandle::loader);
  EXPECT_EQ(errornumberof([] { setinput(inputhandle::loader); }), errnum::handlenotopen);
  // Reopening after a close starts at the beginning again.
  openinput(inputhandle::loader, name);
  setinput(inputhandle::loader);
  EXPECT_EQ(readline(), "x");
}

// The three rows separate a missing file in an existing folder, a missing folder, and a name that
// is itself a folder. The loop uses the same handle each time, which works only because a failed
// open leaves it closed.
TEST_F(lineinputtest, OpeningFailsAsReadfileDoesAndLeavesTheHandleClosed) {
  fs::create_directory(dir / "folder");
  struct row {
    std::string name;
    int number;
  } rows[] = {
      {"missing.txt", errnum::filenotfound},
      {"nofolder/x.txt", errnum::foldernotfound},
      {"folder", errnum::accessdenied},
  };
  for (const row& r : rows) {
    std::string name = (dir / r.name).string();
    EXPECT_EQ(errornumberof([&] { openinput(inputhandle::reader, name); }), r.number) << r.name;
    EXPECT_EQ(errornumberof([] { setinput(inputhandle::reader); }), errnum::handlenotopen);
  }
}

}  // namespace
}  // namespace vantrel
