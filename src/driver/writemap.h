// Which statements of a build write each name (a page and its backup), so
// that a read waits for the last earlier write of its name and writes of one
// name keep the statements' order.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "facts/records.h"

namespace vantrel {

class writemap {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  explicit writemap(const std::vector<buildrec>& statements);
  // The last statement before k that writes the name with this key (an
  // orderkey), or none.
  std::size_t lastwriter(const std::string& key, std::size_t k) const;
  // The earlier statements whose writes statement k's write must follow.
  const std::vector<std::size_t>& before(std::size_t k) const { return before_[k]; }

 private:
  void add(const std::string& key, std::size_t k);

  std::unordered_map<std::string, std::vector<std::size_t>> writers_;
  std::vector<std::vector<std::size_t>> before_;
};

}  // namespace vantrel
