/*
 * Checks the command line, fatal error reports and program paths, partly by running a helper
 * program as a child process. runhelper picks the helper's behaviour through an environment
 * variable, collects its output over a pipe and returns that together with the exit status. The
 * other tests call the path functions directly in the test process and compare them with the real
 * current folder and program name.
 */
#include "textio/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testhelpers.h"
#include "textio/charclass.h"
#include "textio/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves the declaration of environ to the program; posix_spawn needs it to pass the
// environment on to the child.
extern char** environ;
#endif

namespace vantrel {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool onwindows = true;
#else
constexpr bool onwindows = false;
#endif

// What a child process wrote to standard output, and its exit status (on
// POSIX only the low 8 bits of it survive).
struct childresult {
  std::string output;
  // Stays -1 if the child could not be started or, on POSIX, was ended by a signal; no exit status
  // there can equal it.
  int status = -1;
};

// The helper must lie in the same folder as the test program. The folder from syspath ends with a
// separator, so the name can be appended directly.
std::string helperpath() {
  return syspath().dir + (onwindows ? "servicehelper.exe" : "servicehelper");
}

#ifdef _WIN32
// Runs the helper with exactly this command line.
childresult runhelper(const std::string& mode, const std::string& commandline) {
  // The mode travels in the environment so that the command line stays exactly what the test wants
  // to examine. The child inherits the variable, and it is removed again once the child has been
  // created.
  SetEnvironmentVariableA("VANTREL_HELPER", mode.empty() ? nullptr : mode.c_str());
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE readend, writeend;
  childresult r;
  if (!CreatePipe(&readend, &writeend, &sa, 0)) return r;
  // Both pipe ends were created inheritable; the child needs only the writing one, so the reading
  // end is taken out of inheritance.
  SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeend;
  si.hStdError = writeend;
  PROCESS_INFORMATION pi;
  // CreateProcessA takes a writable buffer, hence the copy. The program is named separately by
  // exe, so the line may begin with a name such as "prog.exe" that does not exist.
  std::string line = commandline;
  std::string exe = helperpath();
  BOOL started = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &si, &pi);
  // This process must give up its own writing end before reading, or the loop below would never
  // see the end of the pipe.
  CloseHandle(writeend);
  SetEnvironmentVariableA("VANTREL_HELPER", nullptr);
  if (!started) {
    CloseHandle(readend);
    return r;
  }
  char buffer[4096];
  DWORD got;
  while (ReadFile(readend, buffer, sizeof buffer, &got, nullptr) && got > 0)
    r.output.append(buffer, got);
  CloseHandle(readend);
  // Waiting comes after the pipe has been read to its end: a child blocked on a full pipe would
  // otherwise never finish.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  r.status = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return r;
}
#else
// Runs the helper with these arguments after its name.
childresult runhelper(const std::string& mode, const std::vector<std::string>& args) {
  if (mode.empty()) {
    unsetenv("VANTREL_HELPER");
  } else {
    setenv("VANTREL_HELPER", mode.c_str(), 1);
  }
  childresult r;
  std::string exe = helperpath();
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in all, so that vector must not change until the child has
  // been started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: the writing end first becomes standard output, and
  // only then are both original descriptors closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without this close, read would wait for ever, because this process would still hold a writing
  // end.
  close(fds[1]);
  unsetenv("VANTREL_HELPER");
  if (failed == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, n);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  }
  close(fds[0]);
  return r;
}
#endif

// The console's line end: the program writes CR LF on Windows only.
std::string lines(std::string text) {
  if (!onwindows) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Without quotes only a space ends the program name, not a tab: in the row with a tab before
// "arg", the name runs on through "arg" and the text is "rest". With quotes the name ends at the
// closing one, even if text follows at once. Trailing blanks of the arguments are kept.
TEST(comline, SkipsTheProgramNameAndTheBlanksAfterIt) {
  struct row {
    std::string commandline, text;
  } rows[] = {
      {"prog.exe   my site ", "my site "},
      {"\"C:\\My Tools\\prog.exe\" \"a b\"", "\"a b\""},
      {"prog.exe", ""},
      {"prog.exe   ", ""},
      {" \t prog.exe \t x\t", "x\t"},
      {"prog.exe\targ rest", "rest"},
      {"\"C:\\My Tools\\prog.exe\"x y", "x y"},
      {"\"unterminated name", ""},
      {"", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(skipblanks(afterprogramname(r.commandline)), r.text) << r.commandline;
  }
}

// The real command line of a process, as the helper reports it.
TEST(comline, OfAChildProcess) {
#ifdef _WIN32
  struct row {
    std::string commandline, text;
  } rows[] = {
      {"prog.exe   my site ", "my site "},
      {"\"C:\\My Tools\\prog.exe\" \"a b\"", "\"a b\""},
      {"prog.exe", ""},
      {"servicehelper.exe\t x", "x"},
  };
  for (const row& r : rows) {
    childresult c = runhelper("comline", r.commandline);
    // The brackets make leading and trailing blanks part of the comparison.
    EXPECT_EQ(c.output, "[" + r.text + "]") << r.commandline;
    EXPECT_EQ(c.status, 0);
  }
#else
  // The arguments are joined with one blank between them, then leading blanks and tabs are
  // dropped: "  " and " " leave nothing, while the blanks inside "a  b" stay.
  struct row {
    std::vector<std::string> args;
    std::string text;
  } rows[] = {
      {{"my", "site "}, "my site "},  {{"\"a b\""}, "\"a b\""}, {{}, ""}, {{"  ", " "}, ""},
      {{" \tbuild", "x"}, "build x"}, {{"a  b"}, "a  b"},
  };
  for (const row& r : rows) {
    childresult c = runhelper("comline", r.args);
    EXPECT_EQ(c.output, "[" + r.text + "]") << r.text;
    EXPECT_EQ(c.status, 0);
  }
#endif
}

TEST(fatalreport, WritesTheReportAndEndsWithTheNumber) {
  struct row {
    int number;
    std::string message;
  } rows[] = {
      {1602, "Too many blanks for an indentation"},
      {1001, "Out of memory"},
      {7002, "File not found"},
      {7087, "Operating system error 87"},
  };
  for (const row& r : rows) {
#ifdef _WIN32
    childresult c = runhelper("fatal:" + std::to_string(r.number), "servicehelper.exe");
    EXPECT_EQ(c.status, r.number);
#else
    childresult c = runhelper("fatal:" + std::to_string(r.number), {});
    // For example, 7002 arrives as 90, since 27 times 256 is 6912.
    EXPECT_EQ(c.status, r.number % 256);
#endif
    // The helper first names the position of the call that raises.
    std::string first = c.output.substr(0, c.output.find('\n') + 1);
    ASSERT_TRUE(first.starts_with("at:")) << c.output;
    // Skips the three bytes of "at:" and stops at either line end byte: "at:120" followed by a
    // line end gives "120".
    std::string position = first.substr(3, first.find_first_of("\r\n") - 3);
    // first already holds the line end the child wrote, so only the report itself goes through
    // lines.
    EXPECT_EQ(c.output, first + lines("\nPROGRAM ERROR. Module:VANTREL Pos:" + position +
                                      "\n Message:" + r.message + "\n"));
  }
}

TEST(fatalreport, ANormalRunEndsWithZeroAndWritesNothing) {
#ifdef _WIN32
  childresult c = runhelper("", "servicehelper.exe");
#else
  childresult c = runhelper("", {});
#endif
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.output, "");
}

TEST(filenamepath, ThePlatformsOwnForms) {
  std::string current = disk();
#ifdef _WIN32
  EXPECT_EQ(filenamepath("C:\\tools\\", "templates"), "C:\\tools\\templates");
  EXPECT_EQ(filenamepath("C:\\tools\\templates", "..\\shared\\nav.html"),
            "C:\\tools\\shared\\nav.html");
  EXPECT_EQ(filenamepath("C:\\tools\\", "x\\.\\y\\..\\z.txt"), "C:\\tools\\x\\z.txt");
  // At the root of a drive the current folder already ends with a separator, and a second one must
  // not be expected.
  EXPECT_EQ(filenamepath("", "build.vant.txt"),
            current + (current.ends_with('\\') ? "" : "\\") + "build.vant.txt");
  // A name starting with a backslash takes the drive of the current folder, not that of the folder
  // argument: from "D:\work" the result is "D:\x".
  EXPECT_EQ(filenamepath("C:\\tools\\", "\\x"), current.substr(0, 2) + "\\x");
#else
  EXPECT_EQ(filenamepath("/opt/vantrel/", "templates"), "/opt/vantrel/templates");
  EXPECT_EQ(filenamepath("/opt/vantrel/templates", "../shared/nav.html"),
            "/opt/vantrel/shared/nav.html");
  EXPECT_EQ(filenamepath("", "build.vant.txt"),
            current + (current.ends_with('/') ? "" : "/") + "build.vant.txt");
#endif
}

// The limit applies to the name, to the folder and to the joined result. 200 and 100 bytes pass
// singly but exceed it together, while the last case reaches only 253 bytes on Windows or 251 on
// POSIX.
TEST(filenamepath, NamesOf256BytesOrMoreGive1135) {
  std::string root = onwindows ? "C:\\" : "/";
  std::string name256(256, 'n');
  EXPECT_EQ(errornumberof([&] { filenamepath(root, name256); }), errnum::nametoolong);
  EXPECT_EQ(errornumberof([&] { filenamepath(root + name256, "x"); }), errnum::nametoolong);
  // Both short enough, the joined path too long.
  EXPECT_EQ(
      errornumberof([&] { filenamepath(root + std::string(200, 'd'), std::string(100, 'n')); }),
      errnum::nametoolong);
  EXPECT_EQ(filenamepath(root, std::string(250, 'n')), root + std::string(250, 'n'));
}

TEST(syspath, IsTheFolderAndNameOfTheRunningProgram) {
  syspathresult p = syspath();
  ASSERT_FALSE(p.dir.empty());
  EXPECT_EQ(p.dir.back(), onwindows ? '\\' : '/');
  // The program's file name is fixed here, so renaming the test binary breaks this check.
  EXPECT_EQ(p.name, onwindows ? "unittests.exe" : "unittests");
  EXPECT_TRUE(fs::exists(fs::path(p.dir + p.name)));
}

TEST(disk, IsTheCurrentFolder) {
  std::string d = disk();
  EXPECT_EQ(fs::path(d), fs::current_path());
  EXPECT_TRUE(fs::path(d).is_absolute());
}

}  // namespace
}  // namespace vantrel
