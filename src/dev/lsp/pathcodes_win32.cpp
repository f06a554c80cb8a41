#include <windows.h>

#include <string>

#include "dev/lsp/pathcodes.h"
#include "textio/winnames.h"

namespace vantrel::dev::lsp {

// Folder names in UTF-8, UTF-16 to the system by the one rule of
// textio/winnames.h, as the file services take them.
bool enterfolder(const std::string& folder) {
  return SetCurrentDirectoryW(winnames::widen(folder).c_str()) != 0;
}

std::string currentfolder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return {};
  buffer.resize(n);
  return winnames::narrow(buffer);
}

}  // namespace vantrel::dev::lsp
