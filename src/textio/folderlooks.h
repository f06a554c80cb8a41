// Folder looks: what one listing of a page folder told, once per folder and
// run (the names it held, whether it takes unnamed files), the removal of
// dead runs' temporary files found then, and the file a live run holds in
// each folder it writes into. Internal to src/textio/.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "textio/filesystem.h"
#include "textio/paths.h"

namespace vantrel {

// An entry name as a folder's names are kept: a hash of its bytes, without
// case on Windows. A hash that two names share only costs a look-up.
std::size_t namehash(std::string_view entry, namestyle style);

// The hash of the last component of name.
std::size_t lastnamehash(std::string_view name, namestyle style);

// What one look at a page folder found: the names it held (a hint where
// pages and backups exist, which every step of a write checks anyway) and
// whether it takes unnamed files.
struct folderlook {
  std::unordered_set<std::size_t> names;
  bool nounnamed = false;
};

// The looks of one run (or of the calls outside any run), shared by the
// threads that write pages at the same time: every use holds its lock.
class folderlooks {
 public:
  folderlooks() = default;
  folderlooks(const folderlooks&) = delete;
  folderlooks& operator=(const folderlooks&) = delete;

  // The look at folder, taken now when none was. It removes the temporary
  // files of runs that are gone and, for a run, holds the run's file there.
  folderlook& lookat(const std::string& folder, namestyle style);
  // Whether the look saw a name of this hash, and adding one.
  bool sees(const folderlook& look, std::size_t hash);
  void add(folderlook& look, std::size_t hash);
  // Whether the folder may take unnamed files, as far as is known, and
  // noting that it does not.
  bool mayunname(const folderlook& look);
  void nounnamed(folderlook& look);
  // From now on a file is held in each folder looked at, as a sign that the
  // run lives: only a run holds them, while it lasts.
  void holdfiles();
  // Lets go of the files held, each removed first.
  void release();
  // Forgets every look (the files held stay held).
  void forget();

 private:
  std::mutex guard_;
  std::unordered_map<std::string, folderlook> looks_;
  std::vector<std::pair<std::string, filehandle>> held_;
  bool holdsfiles_ = false;
};

}  // namespace vantrel
