// Temporary files beside the pages: names, the file object that removes
// itself, and the CR LF writer that fills it.
#include "textio/temporaries.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "textio/sitenames.h"

namespace vantrel {

namespace {

// The temporary names this process has used so far, on every thread. It
// belongs to the process, not to one run: a name is never used twice.
std::atomic<unsigned long> temporarycount{0};

}  // namespace

temporaryfile::temporaryfile(temporaryfile&& other) noexcept
    : name(std::exchange(other.name, {})),
      file(std::exchange(other.file, nofile)),
      overwritten(other.overwritten),
      oldsize(other.oldsize) {}

temporaryfile& temporaryfile::operator=(temporaryfile&& other) noexcept {
  discard();
  name = std::exchange(other.name, {});
  file = std::exchange(other.file, nofile);
  overwritten = other.overwritten;
  oldsize = other.oldsize;
  return *this;
}

void temporaryfile::discard() {
  if (file != nofile) fs().closehandle(std::exchange(file, nofile));
  if (!name.empty()) fs().removefile(std::exchange(name, {}));
}

void temporaryfile::forget() {
  name.clear();
  file = nofile;
}

void abandon(temporaryfile& t, int number, const callsite& where) {
  t.discard();
  raise(number, where);
}

unsigned long leftoverprocess(std::string_view entry) {
  if (!entry.starts_with(temporaryprefix) || !entry.ends_with(temporarysuffix)) return 0;
  entry.remove_prefix(temporaryprefix.size());
  entry.remove_suffix(temporarysuffix.size());
  std::size_t dash = entry.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 16 || dash + 1 == entry.size())
    return 0;
  unsigned long number = 0;
  for (char c : entry.substr(0, dash)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    number = number * 16 + static_cast<unsigned long>(digit);
  }
  for (char c : entry.substr(dash + 1)) {
    if (c < '0' || c > '9') return 0;
  }
  return number;
}

std::string alivename(const std::string& folder, unsigned long run) {
  char number[24];
  std::snprintf(number, sizeof number, "%lx", run);
  return folder + std::string(temporaryprefix) + number + "-0" + std::string(temporarysuffix);
}

std::string nexttemporaryname(const std::string& folder) {
  // Short, so that it fits beside any page name of ordinary length.
  char pid[24];
  std::snprintf(pid, sizeof pid, "%lx", fs().processnumber());
  return folder + std::string(temporaryprefix) + pid + "-" + std::to_string(++temporarycount) +
         std::string(temporarysuffix);
}

bool namedtemporaries() { return temporarycount != 0; }

// The block is filled by plain copies, one run of bytes up to each LF. It is
// the thread's own, made with the thread, so writing a page needs no memory
// and cannot stop half-way for the lack of it, and threads write pages side
// by side.
bool writecrlf(filehandle f, std::string_view text, std::uint64_t& written) {
  // A 76 MB page takes 0.078 s to write through it, 0.154 s through 4 KiB.
  constexpr std::size_t blocksize = 1 << 16;
  thread_local char block[blocksize + 2];
  std::size_t used = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end) {
    // Look no further than the room left, so a long run without LF is scanned once.
    std::size_t room = std::min(static_cast<std::size_t>(end - at), blocksize - used);
    auto lf = static_cast<const char*>(std::memchr(at, '\n', room));
    std::size_t take = lf ? static_cast<std::size_t>(lf - at) : room;
    std::memcpy(block + used, at, take);
    used += take;
    at += take;
    if (lf) {
      block[used++] = '\r';
      block[used++] = '\n';
      ++at;
    }
    if (used >= blocksize || at == end) {
      if (!fs().writeall(f, std::string_view(block, used))) return false;
      written += used;
      used = 0;
    }
  }
  return true;
}

}  // namespace vantrel
