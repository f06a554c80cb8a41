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
// insertion order; a name with no records yields an empty range.
//
// The records live in a deque, which never moves them, so the index keys are
// views of the records' own names; the records of one name are chained from
// the first to the last, so a lookup allocates nothing.
template <class record>
class recordkind {
  static constexpr std::uint32_t endofchain = 0xFFFFFFFFu;

 public:
  // The records of one name, oldest first.
  class namerange {
   public:
    class iterator {
     public:
      const record& operator*() const { return kind_->records_[at_]; }
      const record* operator->() const { return &kind_->records_[at_]; }
      iterator& operator++() {
        at_ = kind_->next_[at_];
        return *this;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      friend class namerange;
      iterator(const recordkind* kind, std::uint32_t at) : kind_(kind), at_(at) {}
      const recordkind* kind_;
      std::uint32_t at_;
    };
    iterator begin() const { return {kind_, first_}; }
    iterator end() const { return {kind_, endofchain}; }
    bool empty() const { return first_ == endofchain; }

   private:
    friend class recordkind;
    namerange(const recordkind* kind, std::uint32_t first) : kind_(kind), first_(first) {}
    const recordkind* kind_;
    std::uint32_t first_;
  };

  recordkind() = default;
  // A copy indexes its own records: the keys view the names they hold.
  recordkind(const recordkind& other) { *this = other; }
  recordkind& operator=(const recordkind& other) {
    if (this != &other) {
      removeall();
      for (const record& r : other.records_) add(r);
    }
    return *this;
  }
  // A deque keeps its elements in place when it is moved, so the keys stay good.
  recordkind(recordkind&&) noexcept = default;
  recordkind& operator=(recordkind&&) noexcept = default;

  void add(record r) {
    auto at = static_cast<std::uint32_t>(records_.size());
    records_.push_back(std::move(r));
    next_.push_back(endofchain);
    auto [it, isnew] = index_.try_emplace(std::string_view(records_.back().name), chain{at, at});
    if (!isnew) {
      next_[it->second.last] = at;
      it->second.last = at;
    }
  }
  void removeall() {
    index_.clear();
    next_.clear();
    records_.clear();
  }
  // All records, oldest first.
  const std::deque<record>& all() const { return records_; }
  // The records with this name, oldest first.
  namerange lookup(std::string_view name) const {
    auto it = index_.find(name);
    return namerange(this, it == index_.end() ? endofchain : it->second.first);
  }
  // The first record with this name; nullptr when there is none.
  const record* first(std::string_view name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &records_[it->second.first];
  }
  bool exists(std::string_view name) const { return index_.contains(name); }
  std::size_t size() const { return records_.size(); }

 private:
  struct chain {
    std::uint32_t first, last;
  };
  std::deque<record> records_;
  std::vector<std::uint32_t> next_;  // the next record of the same name
  std::unordered_map<std::string_view, chain, namehash> index_;
};

// A set of names (singleton records, done marks): only "is it there" is ever
// asked of them.
class namekind {
 public:
  // False when the name was there already.
  bool add(std::string_view name) {
    if (set_.contains(name)) return false;
    return set_.emplace(name).second;
  }
  void removeall() { set_.clear(); }
  bool exists(std::string_view name) const { return set_.contains(name); }
  std::size_t size() const { return set_.size(); }

 private:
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
