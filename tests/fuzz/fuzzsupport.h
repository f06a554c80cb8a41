// Helpers shared by the fuzz targets: a scratch folder, whole files, the
// console captured into a file, and a loud stop when a property fails.
#pragma once

#include <fcntl.h>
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

// A fresh folder under the system's temporary folder, made once per process
// and removed at its normal end (a crash leaves it for a look). The name is
// never freed, so that the removal at exit can still read it.
inline const std::string& scratchfolder() {
  static const std::string* folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) fault("cannot make a scratch folder");
    auto* name = new std::string(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return name;
  }();
  return *folder;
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
  ::dup2(null, 1);
  ::close(null);
}

// Everything written to standard output between start and finish.
class consolecapture {
 public:
  consolecapture() : path_(scratchfolder() + "/console.txt") {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fault("cannot capture the console");
    ::dup2(fd, 1);
    ::close(fd);
  }
  consolecapture(const consolecapture&) = delete;
  consolecapture& operator=(const consolecapture&) = delete;
  ~consolecapture() { quietconsole(); }

  std::string finish() {
    quietconsole();
    return readbytes(path_);
  }

 private:
  std::string path_;
};

}  // namespace vantrel::fuzz
