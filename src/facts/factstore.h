// The fact store: every record the program knows while it runs.
// Multi-valued kinds keep insertion order; lookups by name go through an index.
#pragma once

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

// The staging list of a line-file load: record texts waiting to be read,
// kept end to end in one buffer, so staging a line allocates nothing once the
// buffer has grown.
class staginglist {
 public:
  // Stages one record text made of the pieces, written one after another.
  void push_back(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) texts_ += piece;
    ends_.push_back(texts_.size());
  }
  void push_back(std::string_view text) { push_back({text}); }
  std::string_view operator[](std::size_t at) const {
    std::size_t start = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(texts_).substr(start, ends_[at] - start);
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The bytes of all staged texts together.
  std::size_t bytes() const { return texts_.size(); }
  // Empties the list; a large one gives its memory back.
  void clear() {
    if (texts_.capacity() > keptbytes) {
      std::string().swap(texts_);
      std::vector<std::size_t>().swap(ends_);
    }
    texts_.clear();
    ends_.clear();
  }
  bool operator==(const staginglist& other) const {
    return ends_ == other.ends_ && texts_ == other.texts_;
  }

  // A list up to this size keeps its buffer from load to load.
  static constexpr std::size_t keptbytes = 1 << 20;

 private:
  std::string texts_;
  std::vector<std::size_t> ends_;
};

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

   private:
    friend class recordkind;
    namerange(const recordkind* kind, std::uint32_t first) : kind_(kind), first_(first) {}
    const recordkind* kind_;
    std::uint32_t first_;
  };

  void add(record r) {
    auto at = static_cast<std::uint32_t>(records_.size());
    records_.push_back(std::move(r));
    next_.push_back(endofchain);
    last_.push_back(at);
    readfrom_.clear();
    auto [first, isnew] = index_.insert(records_.back().name, at, nameof());
    if (!isnew) {
      next_[last_[first]] = at;
      last_[first] = at;
    }
  }
  void removeall() {
    index_.clear();
    next_.clear();
    last_.clear();
    records_.clear();
    readfrom_.clear();
  }
  // All records, oldest first.
  const segmented<record>& all() const { return records_; }
  // The records with this name, oldest first.
  namerange lookup(std::string_view name) const {
    return namerange(this, index_.find(name, nameof()));
  }
  // The first record with this name; nullptr when there is none.
  const record* first(std::string_view name) const {
    auto at = index_.find(name, nameof());
    return at == endofchain ? nullptr : &records_[at];
  }
  bool exists(std::string_view name) const { return index_.find(name, nameof()) != endofchain; }
  std::size_t size() const { return records_.size(); }

  // The record texts that every record of the kind was read from, in order,
  // when the whole load read without an error; empty otherwise. A load of the
  // same texts gives the same records, so it may keep these.
  const staginglist& readfrom() const { return readfrom_; }
  void setreadfrom(staginglist&& texts) { std::swap(readfrom_, texts); }

 private:
  auto nameof() const {
    return [this](std::uint32_t at) { return std::string_view(records_[at].name); };
  }

  segmented<record> records_;
  std::vector<std::uint32_t> next_;  // the next record of the same name
  std::vector<std::uint32_t> last_;  // at a name's first record: the name's last record
  nameindex index_;
  staginglist readfrom_;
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
    bool added;
    try {
      added = index_.insert(name, number, nameof()).second;
    } catch (...) {
      dropnewest();
      throw;
    }
    if (!added) dropnewest();
    return added;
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

struct factstore {
  // Multi-valued kinds.
  std::deque<buildrec> build;  // taken oldest first by the build loop
  recordkind<fragrec> frag;
  recordkind<elrec> el;
  recordkind<onrec> on;
  recordkind<alrec> al;
  namekind singleton;
  namekind done;
  staginglist sl;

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
