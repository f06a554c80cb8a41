#include "textio/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "textio/charclass.h"
#include "textio/fileio.h"
#include "textio/paths.h"
#include "textio/platform.h"

namespace vantrel {

namespace {

constexpr std::size_t maxnamelength = 255;

// The not-found family: a missing file, folder, network path or share.
bool isnotfound(int number) {
  return number == errnum::filenotfound || number == errnum::foldernotfound ||
         number == errnum::system + 53 || number == errnum::system + 67;
}

// Writes text with every LF as CR LF, a block at a time. The block is filled
// by plain copies, one run of bytes up to each LF. It is static, so writing a
// page needs no memory and cannot stop half-way for the lack of it.
bool writecrlf(platform::filehandle f, std::string_view text) {
  constexpr std::size_t blocksize = 1 << 16;
  static char block[blocksize + 2];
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
      if (!platform::writeall(f, std::string_view(block, used))) return false;
      used = 0;
    }
  }
  return true;
}

// The folder part of name, where a temporary file beside it goes.
std::string folderof(std::string_view name, namestyle style) {
  std::size_t start = lastcomponentstart(name, style);
  if (style.windows && start == 0 && name.size() >= 2 && name[1] == ':') start = 2;
  return std::string(name.substr(0, start));
}

// Whether two names denote the same file by their spelling: byte for byte on
// POSIX, without regard to case on Windows.
bool samename(std::string_view a, std::string_view b, namestyle style) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (style.windows ? tolowerbyte(x) != tolowerbyte(y) : x != y) return false;
  }
  return true;
}

struct temporaryfile {
  std::string name;
  platform::filehandle file = platform::nofile;
};

// A new file in the folder of name, under a name no other file has.
temporaryfile createtemporary(std::string_view name, const callsite& where) {
  static unsigned long counter = 0;
  std::string folder = folderof(name, platform::names());
  // Short, so that it fits beside any page name of ordinary length.
  char pid[24];
  std::snprintf(pid, sizeof pid, "%lx", platform::processnumber());
  std::string prefix = folder + ".~vt" + pid + "-";
  for (int attempt = 0;; ++attempt) {
    temporaryfile t;
    t.name = prefix + std::to_string(++counter) + ".tmp";
    t.file = platform::createnew(t.name);
    if (t.file != platform::nofile) return t;
    int number = platform::systemerror();
    if (number != errnum::system + 80 || attempt >= 100) raise(number, where);
  }
}

// Removes the temporary file and raises number.
[[noreturn]] void abandon(const temporaryfile& t, int number, const callsite& where) {
  platform::removefile(t.name);
  raise(number, where);
}

// Writes the whole text to the newly created file and closes it; on a failure
// the file is removed and the error raised.
void writewhole(const temporaryfile& t, std::string_view text, const callsite& where) {
  if (!writecrlf(t.file, text)) {
    int number = platform::systemerror();
    platform::closehandle(t.file);
    abandon(t, number, where);
  }
  if (!platform::closehandle(t.file)) abandon(t, platform::systemerror(), where);
}

void writedevice(const std::string& name, std::string_view text, const callsite& where) {
  platform::filehandle f = platform::opendevice(name);
  if (f == platform::nofile) raise(platform::systemerror(), where);
  bool written = writecrlf(f, text);
  int number = written ? 0 : platform::systemerror();
  bool closed = platform::closehandle(f);
  if (written && !closed) number = platform::systemerror();
  if (!written || !closed) raise(number, where);
}

}  // namespace

std::size_t dropcr(char* data, std::size_t size) {
  char* end = data + size;
  char* out = static_cast<char*>(std::memchr(data, '\r', size));
  if (!out) return size;
  for (const char* in = out; in != end; ++in) {
    if (*in != '\r') *out++ = *in;
  }
  return static_cast<std::size_t>(out - data);
}

platform::filehandle openforreading(const std::string& name, const callsite& where) {
  platform::filehandle f = platform::openread(name);
  if (f == platform::nofile) raise(platform::systemerror(), where);
  return f;
}

std::string readfile(const std::string& name, const callsite& where) {
  platform::filehandle f = openforreading(name, where);
  std::string text;
  // Read in blocks through one buffer that is never zero-filled; each block's
  // CRs are dropped before it is appended.
  constexpr std::size_t blocksize = 1 << 16;
  std::unique_ptr<char[]> block;
  try {
    block.reset(new char[blocksize]);
  } catch (...) {
    platform::closehandle(f);
    throw;
  }
  for (;;) {
    std::ptrdiff_t n = platform::readsome(f, block.get(), blocksize);
    if (n < 0) {
      int number = platform::systemerror();
      platform::closehandle(f);
      raise(number, where);
    }
    if (n == 0) break;
    std::size_t kept = dropcr(block.get(), static_cast<std::size_t>(n));
    // The text ends at a NUL byte; nothing after it can count.
    auto nul = static_cast<const char*>(std::memchr(block.get(), '\0', kept));
    try {
      text.append(block.get(), nul ? static_cast<std::size_t>(nul - block.get()) : kept);
    } catch (...) {
      platform::closehandle(f);
      throw;
    }
    if (nul) break;
  }
  platform::closehandle(f);
  return text;
}

// The new text is complete in a temporary file before the page and its backup
// are touched, so a failed write (a full disk) leaves both as they were.
void writefile(const std::string& name, std::string_view text, const callsite& where) {
  namestyle style = platform::names();
  if (style.windows && isdevicename(name)) return writedevice(name, text, where);

  bool existed = fileexists(name, where);
  std::string backup;
  if (existed) {
    if (platform::isreadonly(name)) raise(errnum::accessdenied, where);
    backup = backupname(name);
    if (backup.size() > maxnamelength) raise(errnum::nametoolong, where);
  }

  // A new page has nothing to lose: it is written in place, and a failed
  // write removes what it left.
  if (!existed) {
    temporaryfile direct{name, platform::createnew(name)};
    if (direct.file != platform::nofile) return writewhole(direct, text, where);
    if (platform::systemerror() != errnum::system + 80) raise(platform::systemerror(), where);
    // Someone else created it meanwhile: take the careful way below.
  }

  temporaryfile t = createtemporary(name, where);
  writewhole(t, text, where);

  // A page whose backup name is its own name (index.BAK) cannot keep a
  // backup: deleting "the old backup" would delete the page before the new
  // text is in place. It is replaced like a page without a backup.
  bool moved = false;
  if (existed && !samename(backup, name, style)) {
    if (!platform::removefile(backup)) {
      int number = platform::systemerror();
      if (!isnotfound(number)) abandon(t, number, where);
    }
    if (platform::renamefile(name, backup)) {
      moved = true;
    } else {
      // A page that cannot be moved aside is replaced without a backup.
      int number = platform::systemerror();
      if (number != errnum::filenotfound && number != errnum::accessdenied) {
        abandon(t, number, where);
      }
    }
  }
  if (!platform::renamefile(t.name, name)) {
    int number = platform::systemerror();
    if (moved) platform::renamefile(backup, name);
    abandon(t, number, where);
  }
}

std::string backupname(std::string_view name) { return backupfor(name, platform::names()); }

bool fileexists(const std::string& name, const callsite& where) {
  switch (platform::findentry(name)) {
    case platform::lookup::found: return true;
    case platform::lookup::none: return false;
    case platform::lookup::failed: break;
  }
  int number = platform::systemerror();
  if (isnotfound(number)) return false;
  raise(number, where);
}

}  // namespace vantrel
