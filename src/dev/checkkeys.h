// The keys a check's tables are looked up by, each a type of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vantrel::dev {

// A tree file and an elements file read for one page together: the text
// node clashes between them are looked for once per pair.
struct filepair {
  std::string tree;
  std::string elems;
  bool operator==(const filepair&) const = default;
};

// A line of a file.
struct fileline {
  std::string file;
  std::size_t line = 0;
  bool operator==(const fileline&) const = default;
};

// A name looked up among the defined names that begin with prefix.
struct hintkey {
  std::string prefix;
  std::string name;
  bool operator==(const hintkey&) const = default;
};

// A file of fragments (tree) or of elements, whose names are reached or not.
struct reachkey {
  bool tree = true;
  std::string file;
  bool operator==(const reachkey&) const = default;
};

// Hashes for the keys above, from their members' hashes.
struct keyhash {
  static std::size_t mix(std::size_t a, std::size_t b) {
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
  std::size_t operator()(const filepair& k) const {
    return mix(std::hash<std::string>()(k.tree), std::hash<std::string>()(k.elems));
  }
  std::size_t operator()(const fileline& k) const {
    return mix(std::hash<std::string>()(k.file), std::hash<std::size_t>()(k.line));
  }
  std::size_t operator()(const hintkey& k) const {
    return mix(std::hash<std::string>()(k.prefix), std::hash<std::string>()(k.name));
  }
  std::size_t operator()(const reachkey& k) const {
    return mix(std::hash<bool>()(k.tree), std::hash<std::string>()(k.file));
  }
};

}  // namespace vantrel::dev
