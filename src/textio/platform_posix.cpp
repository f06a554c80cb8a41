// The platform layer on Linux and macOS.
#include <cerrno>
#include <unistd.h>

#include "textio/error.h"
#include "textio/platform.h"

namespace vantrel::platform {

namespace {

int lasterrno = 0;

// Windows errors of the same meaning as the POSIX errno values.
int maperrno(int e) {
  switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBUSY:
    case ETXTBSY: return 32;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return 112;
    case ENAMETOOLONG: return 206;
    default: return 0;
  }
}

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
    case 0x8A: case 0x8C: case 0x8E: c.upper = true, c.tolower = b + 0x10; return c;
    case 0x9A: case 0x9C: case 0x9E: c.lower = true, c.toupper = b - 0x10; return c;
    case 0x9F: c.upper = true, c.tolower = 0xFF; return c;
    case 0xFF: c.lower = true, c.toupper = 0x9F; return c;
    case 0x83: case 0xAA: case 0xB5: case 0xBA: case 0xDF: c.lower = true; return c;
    default: break;
  }
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) c.upper = true, c.tolower = b + 0x20;
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c.lower = true, c.toupper = b - 0x20;
  return c;
}

bool consolecrlf() { return false; }

bool consolewrite(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      lasterrno = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int systemerror() {
  int w = maperrno(lasterrno);
  return w == 0 ? errnum::system : errnum::system + w;
}

}  // namespace vantrel::platform
