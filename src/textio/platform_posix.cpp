// The platform layer on Linux and macOS.
#include <dirent.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX sigaction and kill
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "textio/error.h"
#include "textio/platform.h"

namespace vantrel::platform {

namespace {

// Each thread's own: a writer thread reads the error of its own failed call.
thread_local int lastnumber = errnum::system;
std::vector<std::string> arguments;

// What is fixed for the whole run is asked of the system once, before main
// (one thread then): the process number, the effective user and group, and
// the umask, whose reading sets it for a moment and so must not happen while
// other threads create files.
struct fixedfacts {
  unsigned long process = static_cast<unsigned long>(::getpid());
  uid_t user = ::geteuid();
  gid_t group = ::getegid();
  mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
};
const fixedfacts fixed;

bool isfolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds path ("." for a bare name).
std::string parentof(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The Windows error of the same meaning as a POSIX errno, 0 when there is
// none. A missing entry is a missing file (2) when its folder exists and a
// missing folder on the way (3) otherwise, as Windows tells them apart.
int maperrno(int e, const std::string* path) {
  switch (e) {
    // An empty name has no folder either, as on Windows.
    case ENOENT: return path && (path->empty() || !isfolder(parentof(*path))) ? 3 : 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case EBUSY:
    case ETXTBSY: return 32;
    case EEXIST: return 80;
    case EINVAL: return 87;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case ENOTEMPTY: return 145;
    case ENAMETOOLONG: return 206;
    default: return 0;
  }
}

// Records the failure of the call just made; always false, for returning.
bool failed(const std::string* path = nullptr) {
  int w = maperrno(errno, path);
  lastnumber = errnum::system + w;
  return false;
}

bool failedwith(int number) {
  lastnumber = number;
  return false;
}

int descriptor(filehandle f) { return static_cast<int>(f); }

}  // namespace

// A fixed Windows-1252 letter classification for the bytes 0x80-0xFF.
bytecase classifybyte(unsigned char b) {
  bytecase c;
  c.toupper = c.tolower = b;
  if (b < 0x80) {
    if (b >= 'A' && b <= 'Z') c.upper = true, c.tolower = b + 32;
    if (b >= 'a' && b <= 'z') c.lower = true, c.toupper = b - 32;
    return c;
  }
  switch (b) {
    case 0x8A:
    case 0x8C:
    case 0x8E: c.upper = true, c.tolower = b + 0x10; return c;
    case 0x9A:
    case 0x9C:
    case 0x9E: c.lower = true, c.toupper = b - 0x10; return c;
    case 0x9F: c.upper = true, c.tolower = 0xFF; return c;
    case 0xFF: c.lower = true, c.toupper = 0x9F; return c;
    case 0x83:
    case 0xAA:
    case 0xB5:
    case 0xBA:
    case 0xDF: c.lower = true; return c;
    default: break;
  }
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) c.upper = true, c.tolower = b + 0x20;
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c.lower = true, c.toupper = b - 0x20;
  return c;
}

void start(int argc, char** argv) {
  arguments.clear();
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
}

bool consolecrlf() { return false; }

bool consolewrite(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int systemerror() { return lastnumber; }

namestyle names() { return namestyle{false}; }

filehandle openread(const std::string& name) {
  // Opening a FIFO without a writer, or a device, would wait: nothing but a
  // file is read, and the open itself never waits.
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    failed(&name);
    return nofile;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    failedwith(errnum::accessdenied);
    return nofile;
  }
  return fd;  // a folder opens, and its first read fails with EISDIR
}

filehandle standardinput() { return 0; }

filehandle createnew(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    failed(&name);
    return nofile;
  }
  return fd;
}

#ifdef __linux__
bool takewritelease(int fd) {
  // The lease's break is signalled by SIGIO unless another signal is named;
  // SIGIO's default ends the process, SIGURG's is to ignore it.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  return ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
}

void letgowritelease(int fd) { ::fcntl(fd, F_SETLEASE, F_UNLCK); }
#endif

namespace {

// Whether the file open at fd carries nothing that another page would take
// on with its bytes, and no other process has it open: no extended
// attributes (an ACL is one), no file flags set by chattr, and a write lease
// granted (Linux grants one only while no one else has the file open or
// mapped; it is let go at once, so that no later open waits for it).
bool unshared(int fd) {
#ifdef __linux__
  if (::flistxattr(fd, nullptr, 0) != 0) return false;
  unsigned int flags = 0;
  constexpr unsigned int chattrflags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL |
                                       FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL |
                                       FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL |
                                       FS_NOCOW_FL | FS_PROJINHERIT_FL;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & chattrflags) != 0) return false;
  if (!takewritelease(fd)) return false;
  letgowritelease(fd);
  return true;
#else
  (void)fd;
  return true;
#endif
}

}  // namespace

filehandle openrewrite(const std::string& name, std::uint64_t& size) {
  // A FIFO put at a spare's name would make the open wait for a reader.
  int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    failed(&name);
    return nofile;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || !unshared(fd)) {
    ::close(fd);
    failedwith(errnum::accessdenied);
    return nofile;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

bool cutfile(filehandle f, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return failedwith(errnum::system);
  }
  for (;;) {
    if (::ftruncate(descriptor(f), static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return failed();
  }
}

// There are no devices to write to by name.
filehandle opendevice(const std::string&) {
  failedwith(errnum::system);
  return nofile;
}

std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(descriptor(f), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      failed();
      return -1;
    }
  }
}

bool writeall(filehandle f, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(descriptor(f), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    if (n == 0) return failedwith(errnum::system);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void preferlargepages(void* at, std::size_t size) {
#ifdef MADV_HUGEPAGE
  ::madvise(at, size, MADV_HUGEPAGE);  // only a hint: a refusal changes nothing
#else
  (void)at;
  (void)size;
#endif
}

bool closehandle(filehandle f) { return ::close(descriptor(f)) == 0 || failed(); }

bool removefile(const std::string& name) { return ::unlink(name.c_str()) == 0 || failed(&name); }

bool renamefile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || failed(&to);
}

lookup findentry(const std::string& name) {
  if (!haswildcards(name, names())) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) return lookup::found;
    // No such entry, or a file where a folder should be: either way nothing
    // is there, and which one it is needs no further look at the folder.
    if (errno == ENOENT || errno == ENOTDIR) return lookup::none;
    failed(&name);
    return lookup::failed;
  }
  std::size_t start = lastcomponentstart(name, names());
  std::string folder = start == 0 ? std::string(".") : name.substr(0, start);
  std::string_view pattern = std::string_view(name).substr(start);
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    failed(&name);
    return lookup::failed;
  }
  lookup result = lookup::none;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(d);
    if (!entry) {
      if (errno != 0) {
        failed();
        result = lookup::failed;
      }
      break;
    }
    if (namematches(pattern, entry->d_name, false)) {
      result = lookup::found;
      break;
    }
  }
  ::closedir(d);
  return result;
}

bool movetonew(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return failed(&to);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0) return true;
  if (errno != ENOTSUP) return failed(&to);
#endif
  // Without a rename that refuses a taken name: a second name, then the
  // first one removed.
  if (::link(from.c_str(), to.c_str()) != 0) return failed(&to);
  ::unlink(from.c_str());
  return true;
}

bool exchangefiles(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return failed(&b);
#else
  (void)a;
  (void)b;
#endif
  return failedwith(errnum::nosuchoperation);
}

bool mayreplace(const std::string&) { return true; }

bool linkfile(const std::string& existing, const std::string& newname) {
  return ::link(existing.c_str(), newname.c_str()) == 0 || failed(&newname);
}

filehandle createunnamed(const std::string& folder) {
#ifdef O_TMPFILE
  const char* at = folder.empty() ? "." : folder.c_str();
  int fd = ::open(at, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  failed(&folder);
#else
  (void)folder;
  failedwith(errnum::system);
#endif
  return nofile;
}

bool nameunnamed(filehandle f, const std::string& name) {
#ifdef O_TMPFILE
  // The file's own descriptor names it where the process may (root, or a
  // kernel that lets the opener); elsewhere its entry under /proc does.
  static std::atomic<bool> byproc = false;
  if (!byproc.load(std::memory_order_relaxed)) {
    if (::linkat(descriptor(f), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return failed(&name);
    byproc.store(true, std::memory_order_relaxed);
  }
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor(f));
  if (::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  return failed(&name);
#else
  (void)f;
  (void)name;
  return failedwith(errnum::system);
#endif
}

bool queryentry(const std::string& name, entryinfo& info) {
  info = entryinfo{};
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    return failed(&name);
  }
  info.manynames = st.st_nlink > 1;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  if (S_ISLNK(st.st_mode)) {
    // The link itself is what gets replaced; what it points to decides
    // whether it may be.
    struct stat target;
    st.st_mode = ::stat(name.c_str(), &target) == 0 ? target.st_mode : (S_IFREG | 0666);
  }
  info.mode = st.st_mode & 07777;
  if (S_ISDIR(st.st_mode)) {
    info.kind = entrykind::folder;
  } else if (S_ISREG(st.st_mode)) {
    info.kind = entrykind::file;
  } else {
    info.kind = entrykind::other;
  }
  // Read-only when nobody may write it, or this process may not. For the
  // owner and for root the mode says it all (what else forbids them, an
  // immutable file or a read-only file system, refuses the replacement
  // itself), so only others need to ask.
  bool nobody = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  uid_t self = fixed.user;
  info.readonly = nobody || (self != 0 && self != st.st_uid && ::access(name.c_str(), W_OK) != 0);
  return true;
}

bool statusof(const std::string& name, filestatus& status) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return failed(&name);
  if (!S_ISREG(st.st_mode)) return failedwith(errnum::accessdenied);
  status.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
  const timespec& m = st.st_mtimespec;
  const timespec& c = st.st_ctimespec;
#else
  const timespec& m = st.st_mtim;
  const timespec& c = st.st_ctim;
#endif
  status.modified = static_cast<std::int64_t>(m.tv_sec) * 1000000000 + m.tv_nsec;
  status.changed = static_cast<std::int64_t>(c.tv_sec) * 1000000000 + c.tv_nsec;
  status.device = static_cast<std::uint64_t>(st.st_dev);
  status.index = static_cast<std::uint64_t>(st.st_ino);
  status.mode = static_cast<std::uint32_t>(st.st_mode);
  // The clock is read without a system call (the vDSO on Linux).
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::int64_t settling = static_cast<std::int64_t>(now.tv_sec - 2) * 1000000000 + now.tv_nsec;
  status.settled = std::max(status.modified, status.changed) < settling;
  return true;
}

void keepaccess(const std::string& name, const entryinfo& of) {
  const char* n = name.c_str();
  if (of.owner != fixed.user || of.group != fixed.group) {
    // Only root may give a file away; anyone may give it a group of theirs.
    if (::chown(n, of.owner, of.group) != 0) (void)::chown(n, static_cast<uid_t>(-1), of.group);
  }
  // A new file has 0666 less the umask.
  if ((of.mode & 0777) != (0666 & ~fixed.mask)) (void)::chmod(n, of.mode & 0777);
}

bool listfolder(const std::string& folder, const std::function<void(std::string_view)>& each) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return failed(&folder);
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(d);
    if (!entry) break;
    std::string_view n = entry->d_name;
    if (n != "." && n != "..") each(n);
  }
  bool ok = errno == 0 || failed();
  ::closedir(d);
  return ok;
}

bool processalive(unsigned long number) {
  if (number == 0 || number > static_cast<unsigned long>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(number), 0) == 0 || errno != ESRCH;
}

filehandle lockexclusive(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failed(&name);
    return nofile;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) break;  // no locks here (some network file systems): run unlocked
  }
  return fd;
}

std::string executablepath() {
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) == 0) {
    path.resize(path.find('\0'));
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
    return path;
  }
#else
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) break;
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
#endif
  // Without the system's answer, the name the program was started by.
  if (arguments.empty()) return {};
  if (char* real = ::realpath(arguments[0].c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  return arguments[0];
}

std::string currentfolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size())) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return ".";
    folder.resize(folder.size() * 2);
  }
}

std::string drivefolder(char) { return currentfolder(); }

std::string argumenttext() {
  std::string text;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) text += ' ';
    text += arguments[i];
  }
  return text;
}

unsigned long processnumber() { return fixed.process; }

namespace {

bool (*interrupttaker)(int) = nullptr;

extern "C" void oninterrupt(int signal) {
  int status = interruptstatus(signal);
  if (interrupttaker && interrupttaker(status)) endnow(status);
}

}  // namespace

void catchinterrupts(bool (*take)(int status)) {
  interrupttaker = take;
  struct sigaction action {};
  action.sa_handler = oninterrupt;
  // Calls under way go on: a page being written finishes its steps.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int interruptstatus(int signal) { return 128 + signal; }

void endnow(int status) { ::_exit(status); }

#ifdef __linux__
namespace {

// The processors the CPU quota of this process's cgroup gives (a quota of
// 150 ms per 100 ms is 2), 0 when there is none: cgroup v2's cpu.max
// ("max 100000" or "<quota> <period>") or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us, in the process's own group.
std::size_t cgroupprocessors() {
  std::string v2, v1;
  if (FILE* f = std::fopen("/proc/self/cgroup", "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      std::size_t first = text.find(':'), second = text.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      std::string controllers = text.substr(first + 1, second - first - 1);
      std::string path = text.substr(second + 1);
      if (controllers.empty()) v2 = path;
      for (std::size_t at = 0; at <= controllers.size();) {
        std::size_t end = std::min(controllers.find(',', at), controllers.size());
        if (controllers.compare(at, end - at, "cpu") == 0) v1 = path;
        at = end + 1;
      }
    }
    std::fclose(f);
  }
  auto numbers = [](const std::string& name, long long& a, long long* b) {
    FILE* f = std::fopen(name.c_str(), "r");
    if (!f) return false;
    bool read = b ? std::fscanf(f, "%lld %lld", &a, b) == 2 : std::fscanf(f, "%lld", &a) == 1;
    std::fclose(f);
    return read;
  };
  long long quota = 0, period = 0;
  bool found = numbers("/sys/fs/cgroup" + v2 + "/cpu.max", quota, &period) ||
               (numbers("/sys/fs/cgroup/cpu" + v1 + "/cpu.cfs_quota_us", quota, nullptr) &&
                numbers("/sys/fs/cgroup/cpu" + v1 + "/cpu.cfs_period_us", period, nullptr));
  // "max" reads as no number, and v1 says -1 for no quota.
  if (!found || quota <= 0 || period <= 0) return 0;
  return static_cast<std::size_t>((quota + period - 1) / period);
}

}  // namespace
#endif

std::size_t usableprocessors() {
  std::size_t count = 0;
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    count = static_cast<std::size_t>(CPU_COUNT(&set));
  std::size_t allowed = cgroupprocessors();
  if (allowed > 0 && (count == 0 || allowed < count)) count = allowed;
#endif
  return count;
}

filehandle holdalive(const std::string& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      failed(&name);
      return nofile;
    }
    // A run that takes it for a dead one's removes it while it holds the
    // lock: this waits for that, and then sees the file without a name.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  failedwith(errnum::system);
  return nofile;
}

lookup removeunheld(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return lookup::none;
    failed(&name);
    return lookup::failed;
  }
  int locked = 0;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  int error = errno;
  if (locked == 0) ::unlink(name.c_str());
  ::close(fd);
  if (locked == 0) return lookup::none;
  if (error == EWOULDBLOCK) return lookup::found;
  failedwith(errnum::system);
  return lookup::failed;
}

}  // namespace vantrel::platform
