/*
 * Records, file by file, which fragments and elements the pages reached, so that the others can be
 * listed in a steady order. Callers fill the records they get from open; merge joins the logs of
 * pages checked side by side, and the unreached records are read last. Two vectors grow together
 * to hold the order, which the hash maps lack.
 */
#include "dev/reachability.h"

#include <algorithm>

#include "dev/checkkeys.h"

namespace vantrel::dev {

std::pair<reach*, bool> reachlog::open(bool tree, const std::string& file, std::size_t page) {
  auto [at, isnew] = (tree ? tree_ : elems_).try_emplace(file);
  if (isnew) {
    order_.push_back(file);
    first_.emplace_back(page, tree);
  }
  // The pointer stays valid while more files are opened, since an unordered_map does not move its
  // elements when it grows.
  return {&at->second, isnew};
}

void reachlog::merge(const std::vector<const reachlog*>& others) {
  struct first {
    std::size_t page;
    bool tree;
    std::string file;
  };
  std::vector<first> order;
  // Holds only files added during this call, so merge needs a log that is still empty: for a file
  // already present, the lookup below would throw.
  std::unordered_map<reachkey, std::size_t, keyhash> where;
  for (const reachlog* w : others) {
    for (std::size_t k = 0; k < w->order_.size(); ++k) {
      auto [page, tree] = w->first_[k];
      const std::string& file = w->order_[k];
      auto& mine = tree ? tree_ : elems_;
      const reach& r = (tree ? w->tree_ : w->elems_).at(file);
      auto [at, isnew] = mine.try_emplace(file, r);
      reachkey key{tree, file};
      if (isnew) {
        where.emplace(key, order.size());
        order.push_back({page, tree, file});
        continue;
      }
      // Records are matched by position, so {1,0,0} and {0,0,1} give {1,0,1}.
      for (std::size_t n = 0; n < at->second.reached.size() && n < r.reached.size(); ++n)
        at->second.reached[n] = static_cast<char>(at->second.reached[n] | r.reached[n]);
      first& f = order[where.at(key)];
      f.page = std::min(f.page, page);
    }
  }
  // Of one page, its tree file came up before its elements file.
  std::stable_sort(order.begin(), order.end(), [](const first& a, const first& b) {
    return a.page != b.page ? a.page < b.page : a.tree > b.tree;
  });
  for (const first& f : order) {
    order_.push_back(f.file);
    first_.emplace_back(f.page, f.tree);
  }
}

void reachlog::eachunreached(
    const std::function<void(const std::string& file, bool tree, const std::string& name,
                             std::size_t line)>& each) const {
  for (const std::string& file : order_) {
    for (bool tree : {true, false}) {
      const auto& files = tree ? tree_ : elems_;
      auto at = files.find(file);
      if (at == files.end()) continue;
      const reach& r = at->second;
      for (std::size_t k = 0; k < r.names.size(); ++k)
        if (!r.reached[k] && r.names[k] != "!" && r.names[k] != "~")
          each(file, tree, r.names[k], r.lines[k]);
    }
  }
}

}  // namespace vantrel::dev
