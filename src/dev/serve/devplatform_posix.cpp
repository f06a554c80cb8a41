// The development server's system calls on POSIX: inotify on Linux (other
// systems fall back to polling), fork and exec, xdg-open.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "dev/serve/devplatform.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace vantrel::dev {

namespace {

void writeallfd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closes every descriptor from first on in a child about to exec, so that
// no socket or watch of the server lives on in it.
void closefrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  long most = ::sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = first; fd < most; ++fd) ::close(fd);
}

std::vector<char*> argvof(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

#ifdef __linux__
class inotifywatch final : public folderwatch {
 public:
  inotifywatch(int fd, int wake0, int wake1) : fd_(fd), wake_{wake0, wake1} {}
  ~inotifywatch() override {
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  bool add(const std::string& folder, bool deep) override {
    std::vector<std::string> ignored;
    return addtree(folder, deep, ignored);
  }

  std::vector<std::string> wait(int ms) override {
    std::vector<std::string> changed;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(fds, 2, ms);
    if (ready <= 0 || (fds[1].revents & POLLIN)) return changed;
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      take(*e, changed);
    }
    return changed;
  }

  void interrupt() override {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
  }

 private:
  struct watched {
    std::string folder;
    bool deep = false;
  };

  static constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                          IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                          IN_ONLYDIR;

  // Watches folder and, when deep, its folders; every file already there
  // when a folder is first watched is reported, for files made in a folder
  // before its watch began.
  bool addtree(const std::string& folder, bool deep, std::vector<std::string>& found) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), events);
    if (wd < 0) return false;
    watches_[wd] = {folder, deep};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string path = it->path().string();
      if (deep && it->is_directory(ec) && !it->is_symlink(ec)) {
        addtree(path, true, found);
      } else {
        found.push_back(path);
      }
    }
    return true;
  }

  void take(const inotify_event& e, std::vector<std::string>& changed) {
    if (e.mask & IN_Q_OVERFLOW) {
      changed.emplace_back();
      return;
    }
    auto w = watches_.find(e.wd);
    if (w == watches_.end()) return;
    if (e.mask & IN_IGNORED) {
      watches_.erase(w);
      return;
    }
    if (e.len == 0) return;
    std::string path = w->second.folder + "/" + e.name;
    changed.push_back(path);
    if ((e.mask & IN_ISDIR) && (e.mask & (IN_CREATE | IN_MOVED_TO)) && w->second.deep) {
      addtree(path, true, changed);
    }
  }

  int fd_;
  int wake_[2];
  std::map<int, watched> watches_;
};
#endif

}  // namespace

std::unique_ptr<folderwatch> makefolderwatch() {
#ifdef __linux__
  int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return nullptr;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<inotifywatch>(fd, wake[0], wake[1]);
#else
  return nullptr;
#endif
}

childresult runchild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder) {
  childresult result;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = argvof(words);
  int out[2];
  int failed[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    result.whynot = std::strerror(errno);
    return result;
  }
  if (::pipe2(failed, O_CLOEXEC) != 0) {
    result.whynot = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  pid_t pid = ::fork();
  int forkerror = errno;
  if (pid == 0) {
    // Only calls that are safe after fork in a threaded process.
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::dup2(failed[1], 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    closefrom(4);
    int e = 0;
    if (::chdir(folder.c_str()) == 0) ::execv(argv[0], argv.data());
    e = errno;
    [[maybe_unused]] ssize_t n = ::write(3, &e, sizeof e);
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(failed[1]);
  if (pid < 0) {
    result.whynot = std::strerror(forkerror);
    ::close(out[0]);
    ::close(failed[0]);
    return result;
  }
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int e = 0;
  ssize_t gotfail = ::read(failed[0], &e, sizeof e);
  ::close(failed[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.started = gotfail <= 0;
  if (!result.started) result.whynot = std::strerror(e);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

bool openbrowser(const std::string& url) {
#ifdef __APPLE__
  std::vector<std::string> words{"open", url};
#else
  std::vector<std::string> words{"xdg-open", url};
#endif
  std::vector<char*> argv = argvof(words);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The opener runs on in a grandchild of its own, so nobody waits for it.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    closefrom(3);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

std::string programfilename(std::string_view base) { return std::string(base); }

void consolebytes(std::string_view bytes) { writeallfd(1, bytes); }

std::string longpathname(const std::string& path) { return path; }

namespace {

// The path of an open descriptor as the system knows it.
std::optional<std::string> pathoffd(int fd, const std::string& opened) {
#ifdef __linux__
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer && buffer[0] == '/') {
    return std::string(buffer, static_cast<std::size_t>(n));
  }
#endif
  char* real = ::realpath(opened.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string name(real);
  std::free(real);
  return name;
}

int opennowait(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<openedfile> openforserving(const std::string& path) {
  int fd = opennowait(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> real = pathoffd(fd, path);
  if (::fstat(fd, &st) != 0 || !real || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  openedfile f;
  f.file.native_handle(fd);
  f.realpath = std::move(*real);
  f.regular = S_ISREG(st.st_mode);
  f.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
  const timespec& changed = st.st_mtimespec;
#else
  const timespec& changed = st.st_mtim;
#endif
  f.mtime = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
  return f;
}

std::optional<std::string> realpathof(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string name(real);
  std::free(real);
  return name;
}

filestatus statusof(const std::string& path) {
  struct stat st {};
  filestatus s;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
  s.mtime =
      static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
  s.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  return s;
}

std::optional<std::string> readregularfile(const std::string& path) {
  int fd = opennowait(path);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool writenewfile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool whole = true;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) whole = false;
  if (!whole) ::unlink(path.c_str());
  return whole;
}

bool addressreuseallowed() { return true; }

std::string_view consolelineend() { return "\n"; }

}  // namespace vantrel::dev
