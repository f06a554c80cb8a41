// The fact store: every record the program knows while it runs.
// Multi-valued kinds keep insertion order; lookups by name go through an index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/nameindex.h"
#include "facts/records.h"
#include "facts/segmented.h"

namespace vantrel {

// An ordered sequence of records with a name index. Lookups yield records in
// insertion order; a name with no records yields an empty range.
//
// The index holds record numbers; the records of one name are chained from
// the first to the last, so a lookup allocates nothing.
template <class record>
class recordkind {
  static constexpr std::uint32_t endofchain = nameindex::none;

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
    // The oldest record of the name; the range must not be empty.
    const record& front() const { return kind_->records_[first_]; }
    // The number of that record in its kind, or nameindex::none for an empty range.
    std::uint32_t number() const { return first_; }

   private:
    friend class recordkind;
    namerange(const recordkind* kind, std::uint32_t first) : kind_(kind), first_(first) {}
    const recordkind* kind_;
    std::uint32_t first_;
  };

  void add(record&& r) {
    freerecord() = std::move(r);
    addfreerecord();
  }
  void add(const record& r) { add(record(r)); }
  // The place the next record is read into: a record of an earlier load,
  // whose text buffers are reused, or a new empty one. It joins the kind
  // only by addfreerecord, and must then have all its fields read anew.
  record& freerecord() { return records_.nextitem(); }
  void addfreerecord() {
    auto at = static_cast<std::uint32_t>(records_.size());
    next_.push_back(endofchain);
    last_.push_back(at);
    records_.commit();
    readfrom_.clear();
    auto [first, isnew] = index_.insert(records_.back().name, at, nameof());
    if (!isnew) {
      next_[last_[first]] = at;
      last_[first] = at;
    }
  }
  // Removes every record. The records of a small load stay behind for reuse
  // (their buffers hold at most about the load's text); others are freed.
  // Site 10000: 0.58 s with records reused, 0.64 s without.
  void removeall() {
    index_.clear();
    next_.clear();
    last_.clear();
    records_.clear(reusable_);
    reusable_ = false;
    readfrom_.clear();
  }
  // Whether the records now held may stay for reuse when they are removed.
  void setreusable(bool reusable) { reusable_ = reusable; }
  // Makes room in the index for this many more records.
  void reserve(std::size_t more) { index_.reserve(index_.size() + more); }
  // All records, oldest first.
  const segmented<record>& all() const { return records_; }
  // The records with this name, oldest first.
  namerange lookup(std::string_view name) const {
    return namerange(this, index_.find(name, nameof()));
  }
  namerange lookup(const hashedname& name) const {
    return namerange(this, index_.find(name, nameof()));
  }
  bool exists(std::string_view name) const { return index_.find(name, nameof()) != endofchain; }
  std::size_t size() const { return records_.size(); }
  // A hint that this name is looked up or added soon.
  void prefetch(std::string_view name) const { index_.prefetch(name); }
  void prefetch(const hashedname& name) const { index_.prefetch(name); }

  // The file text that every record of the kind was read from, when the
  // whole load read without an error; empty otherwise. A load of the same
  // text gives the same records, so it may keep these. Swapped in, so the
  // old text's buffer goes back to the caller.
  const std::string& readfrom() const { return readfrom_; }
  void setreadfrom(std::string& text) { readfrom_.swap(text); }

 private:
  auto nameof() const {
    return [this](std::uint32_t at) { return std::string_view(records_[at].name); };
  }

  segmented<record> records_;
  std::vector<std::uint32_t> next_;  // the next record of the same name
  std::vector<std::uint32_t> last_;  // at a name's first record: the name's last record
  nameindex index_;
  std::string readfrom_;
  bool reusable_ = false;
};

// A set of names (singleton records, done marks): only "is it there" is ever
// asked of them. The names are copied end to end into one buffer.
class namekind {
  // Defined first: the members below use its deduced type.
  auto nameof() const {
    return [this](std::uint32_t at) {
      std::size_t end = at + 1 < starts_.size() ? starts_[at + 1] : bytes_.size();
      return std::string_view(bytes_).substr(starts_[at], end - starts_[at]);
    };
  }

 public:
  // False when the name was there already.
  bool add(std::string_view name) {
    // The name is stored before the index may ask for it.
    auto number = static_cast<std::uint32_t>(starts_.size());
    starts_.push_back(bytes_.size());
    bytes_ += name;
    // Dropped again unless the index takes it, also when memory runs out.
    struct dropunlesskept {
      namekind& kind;
      bool kept = false;
      ~dropunlesskept() {
        if (!kept) kind.dropnewest();
      }
    } guard{*this};
    guard.kept = index_.insert(name, number, nameof()).second;
    return guard.kept;
  }
  void removeall() {
    index_.clear();
    starts_.clear();
    bytes_.clear();
  }
  bool exists(std::string_view name) const {
    return index_.find(name, nameof()) != nameindex::none;
  }
  std::size_t size() const { return starts_.size(); }

 private:
  void dropnewest() {
    bytes_.resize(starts_.back());
    starts_.pop_back();
  }

  std::string bytes_;
  std::vector<std::size_t> starts_;
  nameindex index_;
};

// Everything a run has loaded: the records of the line files and the values
// of the settings. The state of the page being built is a pagecontext's, the
// staging of a load the loader's.
struct factstore {
  // Multi-valued kinds.
  std::deque<buildrec> build;  // taken oldest first by the build loop
  recordkind<fragrec> frag;
  recordkind<elrec> el;
  recordkind<onrec> on;
  recordkind<alrec> al;
  namekind singleton;

  // Single-valued kinds, at their initial values.
  std::string version = VANTREL_VERSION;  // the project's version, defined by the build
  std::int16_t debug = 0;
  std::int16_t indentation = 4;
  std::string htmlattrs;
  std::int16_t autoid = 1;
};

}  // namespace vantrel
