#include <unistd.h>

#include <cstring>

#include "dev/lsp/pathcodes.h"

namespace vantrel::dev::lsp {

// Names are bytes on POSIX, and the protocol's are UTF-8 as the files' are.
std::string systemname(std::string_view utf8) { return std::string(utf8); }
std::string utf8name(std::string_view name) { return std::string(name); }

bool enterfolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

std::string currentfolder() {
  std::string buffer(4096, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace vantrel::dev::lsp
