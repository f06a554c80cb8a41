/*
 * Turns the statements' output names into per-key lists of writers once, in the constructor; later
 * calls only read them.
 */
#include "driver/writemap.h"

#include <algorithm>

#include "driver/orderkey.h"
#include "textio/files.h"

namespace vantrel {

// An equal backup key is skipped, or k would be listed as its own predecessor.
writemap::writemap(const std::vector<buildrec>& statements) : before_(statements.size()) {
  for (std::size_t k = 0; k < statements.size(); ++k) {
    std::string page = orderkey(statements[k].output);
    std::string backup = orderkey(backupname(statements[k].output));
    add(page, k);
    if (backup != page) add(backup, k);
  }
}

// The lists ascend, so a binary search works: with writers 1 and 4, k = 4 gives 1 and k = 1 gives
// none.
std::size_t writemap::lastwriter(const std::string& key, std::size_t k) const {
  auto found = writers_.find(key);
  if (found == writers_.end()) return none;
  const std::vector<std::size_t>& list = found->second;
  auto at = std::lower_bound(list.begin(), list.end(), k);
  return at == list.begin() ? none : *(at - 1);
}

// Linking to the newest writer is enough, since that one follows those before it.
void writemap::add(const std::string& key, std::size_t k) {
  std::vector<std::size_t>& list = writers_[key];
  if (!list.empty()) before_[k].push_back(list.back());
  list.push_back(k);
}

}  // namespace vantrel
