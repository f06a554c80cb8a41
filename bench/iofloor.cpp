// The file operations of a vantrel run and nothing else: for each build
// statement, look up, open, read and close each named input file and each
// include file, then look up the output name, create it and write a page of
// the given size, and write one console line. No parsing, no rendering.
// bench/run times it beside the program to show what the input's files cost.
//
//   iofloor BUILDFILE PAGEBYTES [INCLUDE...]   (run in the site's folder)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<char> buffer(1 << 16);

void readwhole(const std::string& name) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: iofloor BUILDFILE PAGEBYTES [INCLUDE...]\n");
    return 2;
  }
  std::ifstream build(argv[1]);
  std::string page(std::strtoul(argv[2], nullptr, 10), 'x');
  std::vector<std::string> includes(argv + 3, argv + argc);
  std::string line;
  while (std::getline(build, line)) {
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    std::vector<std::string> f = fields(line);
    struct stat st;
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (f[i].empty() || ::lstat(f[i].c_str(), &st) != 0) continue;
      readwhole(f[i]);
    }
    for (const auto& inc : includes) readwhole(inc);
    ::lstat(f[0].c_str(), &st);
    int fd = ::open(f[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    if (::write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) return 1;
    ::close(fd);
    std::string wrote = "Wrote " + f[0] + "\n";
    if (::write(1, wrote.data(), wrote.size()) < 0) return 1;
  }
  return 0;
}
