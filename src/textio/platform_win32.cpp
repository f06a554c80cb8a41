// The platform layer on Windows.
#include <windows.h>

#include "textio/error.h"
#include "textio/platform.h"

namespace vantrel::platform {

namespace {
DWORD lasterr = 0;
}

bytecase classifybyte(unsigned char b) {
  bytecase c;
  char ch = static_cast<char>(b);
  c.upper = IsCharUpperA(ch) != 0;
  c.lower = IsCharLowerA(ch) != 0;
  char s[2] = {ch, 0};
  CharUpperBuffA(s, 1);
  c.toupper = static_cast<unsigned char>(s[0]);
  s[0] = ch;
  CharLowerBuffA(s, 1);
  c.tolower = static_cast<unsigned char>(s[0]);
  return c;
}

bool consolecrlf() { return true; }

bool consolewrite(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      lasterr = GetLastError();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

int systemerror() { return lasterr < 1000 ? errnum::system + static_cast<int>(lasterr) : errnum::system; }

}  // namespace vantrel::platform
