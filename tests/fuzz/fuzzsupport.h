// Helpers shared by the fuzz targets: a scratch folder, whole files, the
// console captured into a file, and a loud stop when a property fails.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::fuzz {

// Stops the run with a message; libFuzzer saves the input as a crash.
[[noreturn]] inline void fault(const char* what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

inline void require(bool ok, const char* what) {
  if (!ok) fault(what);
}

// Stops the run because the target's surroundings broke (its scratch folder
// removed by another process, say): no input is to blame, so none is saved as
// a crash, and the message says what happened instead of failing a property.
[[noreturn]] inline void environmentfault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz environment failed: %s: %s\n", what, detail.c_str());
  std::_Exit(3);
}

struct folderidentity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline folderidentity identityof(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return {st.st_dev, st.st_ino};
}

// A fresh folder under the system's temporary folder (TMPDIR; tests/fuzz/run
// gives each target a private one), made once per process and removed at its
// normal end (a crash leaves it for a look). The name is never freed, so that
// the removal at exit can still read it.
struct scratch {
  std::string name;
  folderidentity made;
};

inline const scratch& thescratch() {
  static const scratch* folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fault("cannot make a scratch folder");
    auto* made = new scratch{pattern, identityof(pattern)};
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder->name, ignored);
    });
    return made;
  }();
  return *folder;
}

inline const std::string& scratchfolder() { return thescratch().name; }

// Stops the run when the scratch folder is no longer the one this process
// made: another process removed it (a tidy-up of temporary folders, say), and
// what the checks would read from it means nothing.
inline void checkscratch() {
  const scratch& s = thescratch();
  folderidentity now = identityof(s.name);
  if (now.inode == 0 || now.device != s.made.device || now.inode != s.made.inode)
    environmentfault("the scratch folder was removed or replaced by another process", s.name);
}

// Writes a whole file; false when it cannot be created or written.
inline bool trywritebytes(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes.empty();
}

inline void writebytes(const std::string& path, std::string_view bytes) {
  if (!trywritebytes(path, bytes)) fault("cannot write a scratch file");
}

inline std::string readbytes(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// Standard output goes to /dev/null while nothing captures it: the program's
// console lines would only drown libFuzzer's own report, which is on stderr.
inline void quietconsole() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) fault("cannot open /dev/null");
  // Started with standard output closed, the open itself gives descriptor 1.
  if (null != 1) {
    ::dup2(null, 1);
    ::close(null);
  }
}

// Everything written to standard output between start and finish. The text
// is read back through standard output's own descriptor, so it is what the
// program wrote even if the file's name is gone by then.
class consolecapture {
 public:
  consolecapture() : path_(scratchfolder() + "/console.txt") {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fault("cannot capture the console");
    if (fd != 1) {
      if (::dup2(fd, 1) != 1) fault("cannot capture the console");
      ::close(fd);
    }
  }
  consolecapture(const consolecapture&) = delete;
  consolecapture& operator=(const consolecapture&) = delete;
  ~consolecapture() { quietconsole(); }

  std::string finish() {
    std::string bytes;
    char buffer[1 << 16];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(1, buffer, sizeof buffer, at)) > 0; at += n)
      bytes.append(buffer, n);
    quietconsole();
    return bytes;
  }

 private:
  std::string path_;
};

}  // namespace vantrel::fuzz
