// The file operations of a vantrel run and nothing else: for each build
// statement, look up, open, read and close each named input file and each
// include file, then look up the output name, create it and write a page of
// the given size, and write one console line. No parsing, no rendering.
// bench/run times it beside the program to show what the input's files cost.
// With --atomic each page is written as the program replaces one: a new page
// as an unnamed file given its name once complete; an existing one by its
// text under a temporary name (an older backup written over, where one was
// retired), a second name for the old page swapped with the backup, and a
// rename over the page (Linux only). With --threads N the statements are
// dealt round to N threads, each with its own older backups: the floor of a
// build that spreads its file operations over N cores with no other work.
// With --keep a file is read the first time only (the program keeps small
// files it read, checking their status for each later use; this does not).
//
//   iofloor [--atomic] [--keep] [--threads N] BUILDFILE PAGEBYTES [INCLUDE...]   (run in the site's folder)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

bool atomic = false;
bool keep = false;
std::mutex readguard;
std::set<std::string> readonce;  // with --keep, the files read so far
thread_local std::vector<std::string> spares;  // older backups under temporary names
std::atomic<unsigned long> named{0};

std::string temporaryname(const std::string& page) {
  std::size_t slash = page.rfind('/');
  std::string folder = slash == std::string::npos ? "" : page.substr(0, slash + 1);
  return folder + ".~vtf" + std::to_string(::getpid()) + "-" + std::to_string(++named) + ".tmp";
}

// The page written as the program writes it; false on a failure.
bool writeatomic(const std::string& page, const std::string& text) {
#if defined(__linux__) && defined(O_TMPFILE)
  struct stat st;
  std::size_t slash = page.rfind('/');
  std::string folder = slash == std::string::npos ? "." : page.substr(0, slash + 1);
  if (::lstat(page.c_str(), &st) != 0) {
    int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return false;
    bool placed = ::linkat(fd, "", AT_FDCWD, page.c_str(), AT_EMPTY_PATH) == 0;
    return ::close(fd) == 0 && placed;
  }
  std::string backup = page.substr(0, page.rfind('.')) + ".BAK";
  bool hasbackup = ::lstat(backup.c_str(), &st) == 0;
  std::string temporary;
  int fd = -1;
  if (!spares.empty()) {
    temporary = spares.back();
    spares.pop_back();
    fd = ::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    temporary = temporaryname(page);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  if (st.st_size > static_cast<off_t>(text.size()) && ::ftruncate(fd, text.size()) != 0)
    return false;
  if (::close(fd) != 0) return false;
  std::string keep = temporaryname(page);
  if (::link(page.c_str(), hasbackup ? keep.c_str() : backup.c_str()) != 0) return false;
  if (hasbackup &&
      ::renameat2(AT_FDCWD, keep.c_str(), AT_FDCWD, backup.c_str(), RENAME_EXCHANGE) != 0)
    return false;
  if (::rename(temporary.c_str(), page.c_str()) != 0) return false;
  if (hasbackup) spares.push_back(keep);
  return true;
#else
  (void)page;
  (void)text;
  return false;
#endif
}

thread_local std::vector<char> buffer(1 << 16);

void readwhole(const std::string& name) {
  if (keep) {
    std::lock_guard<std::mutex> hold(readguard);
    if (!readonce.insert(name).second) return;
  }
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
  ::close(fd);
}

// The quoted fields of a build line after its unquoted first field.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t comma = line.find(',');
  out.push_back(line.substr(0, comma));
  for (std::size_t at = line.find('"', comma); at != std::string::npos;) {
    std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(line.substr(at + 1, end - at - 1));
    at = line.find('"', end + 1);
  }
  return out;
}

// One statement's reads and page; false on a failure.
bool runstatement(const std::vector<std::string>& f, const std::string& page,
                  const std::vector<std::string>& includes) {
  struct stat st;
  for (std::size_t i = 1; i < f.size(); ++i) {
    if (f[i].empty() || (!keep && ::lstat(f[i].c_str(), &st) != 0)) continue;
    readwhole(f[i]);
  }
  for (const auto& inc : includes) readwhole(inc);
  if (atomic) {
    if (!writeatomic(f[0], page)) return false;
  } else {
    ::lstat(f[0].c_str(), &st);
    int fd = ::open(f[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) return false;
    ::close(fd);
  }
  std::string wrote = "Wrote " + f[0] + "\n";
  return ::write(1, wrote.data(), wrote.size()) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  while (argc > 1 && argv[1][0] == '-' && argv[1][1] == '-') {
    std::string option = argv[1];
    if (option == "--atomic") {
      atomic = true;
    } else if (option == "--keep") {
      keep = true;
    } else if (option == "--threads" && argc > 2) {
      threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
      --argc;
      ++argv;
    } else {
      break;
    }
    --argc;
    ++argv;
  }
  if (argc < 3 || threads == 0) {
    std::fprintf(stderr, "usage: iofloor [--atomic] [--keep] [--threads N] BUILDFILE PAGEBYTES [INCLUDE...]\n");
    return 2;
  }
  std::ifstream build(argv[1]);
  std::string page(std::strtoul(argv[2], nullptr, 10), 'x');
  std::vector<std::string> includes(argv + 3, argv + argc);
  std::vector<std::vector<std::string>> statements;
  std::string line;
  while (std::getline(build, line)) {
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    statements.push_back(fields(line));
  }
  std::atomic<bool> failed{false};
  auto work = [&](unsigned first) {
    for (std::size_t k = first; k < statements.size() && !failed; k += threads)
      if (!runstatement(statements[k], page, includes)) failed = true;
    for (const std::string& s : spares) ::unlink(s.c_str());
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (auto& t : pool) t.join();
  return failed ? 1 : 0;
}
