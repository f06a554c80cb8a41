/*
 * Implements the current-folder calls with chdir and getcwd; a path that does not fit the
 * 4096-byte buffer comes back empty.
 */
#include <unistd.h>

#include <cstring>

#include "dev/lsp/pathcodes.h"

namespace vantrel::dev::lsp {

bool enterfolder(const std::string& folder) { return ::chdir(folder.c_str()) == 0; }

std::string currentfolder() {
  std::string buffer(4096, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace vantrel::dev::lsp
