// Which fragments and elements the checked pages reach, for the notes of
// those no page reaches.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel::dev {

// One file's records: each one's name and line, and whether a page reached it.
struct reach {
  std::vector<std::string> names;
  std::vector<std::size_t> lines;
  std::vector<char> reached;
};

class reachlog {
 public:
  // The records of a file of fragments (tree) or of elements, and whether
  // the file is new here: the caller then fills them in. page is the
  // statement (counted from 0) it first came up on.
  std::pair<reach*, bool> open(bool tree, const std::string& file, std::size_t page);

  // Adds what the logs of pages checked side by side saw, as if this one had
  // seen every page in statement order: a file comes up on the first page of
  // any log that saw it, and a name is reached when any log reached it.
  void merge(const std::vector<const reachlog*>& others);

  // Each record never reached ("!" and "~" left out), by file in the order
  // the files came up, then in file order.
  void eachunreached(
      const std::function<void(const std::string& file, bool tree, const std::string& name,
                               std::size_t line)>& each) const;

 private:
  std::unordered_map<std::string, reach> tree_, elems_;
  std::vector<std::string> order_;
  // Where each file of order_ came up: the page, and whether as a tree file.
  std::vector<std::pair<std::size_t, bool>> first_;
};

}  // namespace vantrel::dev
