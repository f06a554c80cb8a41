#include "driver/orderkey.h"

#include <unordered_map>

#include "textio/charclass.h"
#include "textio/error.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/process.h"

namespace vantrel {

namespace {

// The identity of a folder: its path with the links resolved, so that two
// spellings of one folder (relative and absolute, through a link) meet. A
// folder the system cannot resolve is taken as spelt, made absolute.
std::string folderidentity(const std::string& folder) {
  std::string spelt = folder.empty() ? std::string(".") : folder;
  std::string resolved = fs().resolvefolder(spelt);
  if (!resolved.empty()) return resolved;
  try {
    return filenamepath(disk(), spelt);
  } catch (const vantrelerror&) {
    return folder;
  }
}

// The identity of a folder by its spelling, found once per thread and file
// system: every read of a statement asks for one, and no thread waits for
// another here.
const std::string& identityof(const std::string& folder) {
  thread_local std::unordered_map<std::string, std::string> known;
  thread_local std::size_t knownfor = 0;
  if (knownfor != seam::changes + 1) {
    known.clear();
    knownfor = seam::changes + 1;
  }
  auto found = known.find(folder);
  if (found != known.end()) return found->second;
  return known.try_emplace(folder, folderidentity(folder)).first->second;
}

}  // namespace

std::string orderkey(std::string_view name) {
  namestyle style = fs().names();
  std::size_t start = lastcomponentstart(name, style);
  std::string key = identityof(std::string(name.substr(0, start)));
  key += '\0';
  key += name.substr(start);
  if (style.windows) {
    for (char& c : key) c = static_cast<char>(tolowerbyte(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace vantrel
