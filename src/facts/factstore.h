// The fact store: every record the program knows while it runs.
// Multi-valued kinds keep insertion order; lookups by name go through an index.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "facts/records.h"

namespace vantrel {

// Lets the name indexes look up a std::string_view without building a string.
struct namehash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

// An ordered sequence of records with a name index. Lookups yield records in
// insertion order; a name with no records yields an empty list.
template <class record>
class recordkind {
 public:
  void add(record r) {
    index_[r.name].push_back(records_.size());
    records_.push_back(std::move(r));
  }
  void removeall() {
    records_.clear();
    index_.clear();
  }
  // All records, oldest first.
  const std::vector<record>& all() const { return records_; }
  // The records with this name, oldest first.
  std::vector<const record*> lookup(std::string_view name) const {
    std::vector<const record*> found;
    if (auto it = index_.find(name); it != index_.end())
      for (auto i : it->second) found.push_back(&records_[i]);
    return found;
  }
  // The first record with this name; nullptr when there is none.
  const record* first(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &records_[it->second.front()];
  }
  bool exists(std::string_view name) const { return index_.contains(name); }
  std::size_t size() const { return records_.size(); }

 private:
  std::vector<record> records_;
  std::unordered_map<std::string, std::vector<std::size_t>, namehash, std::equal_to<>> index_;
};

// A set of names in insertion order (singleton records, done marks).
class namekind {
 public:
  void add(std::string name) {
    if (set_.insert(name).second) names_.push_back(std::move(name));
  }
  void removeall() {
    names_.clear();
    set_.clear();
  }
  bool exists(std::string_view name) const { return set_.contains(name); }
  const std::vector<std::string>& all() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::unordered_set<std::string, namehash, std::equal_to<>> set_;
};

struct factstore {
  // Multi-valued kinds.
  std::deque<buildrec> build;  // taken oldest first by the build loop
  recordkind<fragrec> frag;
  recordkind<elrec> el;
  recordkind<onrec> on;
  recordkind<alrec> al;
  namekind singleton;
  namekind done;
  std::vector<std::string> sl;  // the staging list of a line-file load

  // Single-valued kinds, at their initial values.
  std::string version = "0.55";
  std::int16_t debug = 0;
  std::int16_t indentation = 4;
  std::string htmlattrs;
  std::int16_t autoid = 1;
  std::uint32_t indent = 0;
  std::int16_t isdoingmagic = 0;
  std::string innercontent;
  std::string tempoutput;
};

}  // namespace vantrel
