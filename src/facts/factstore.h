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
#include "facts/observer.h"
#include "facts/records.h"
#include "facts/segmented.h"

namespace vantrel {

// The staging list of a line-file load: the file's text, and for each line
// to be read the parts of its record text. A record text is written out only
// when it is read, one at a time, so staging copies no line.
class staginglist {
 public:
  // How a line stands in its record text "kind(...)": whole, with its first
  // field (up to cut) put in double quotes, or wholly in double quotes.
  enum class form : unsigned char { whole, quotedhead, wrapped };

  // The file's text the lines are staged from; it must not change while
  // lines are staged.
  std::string& source() { return source_; }
  const std::string& source() const { return source_; }

  // Stages the line source[start, end) in the form; cut matters for quotedhead.
  void push_back(std::size_t start, std::size_t cut, std::size_t end, form f) {
    lines_.push_back({start, cut, end, f});
  }
  // The record text of staged line at for the kind name, written into text.
  void recordtext(std::size_t at, std::string_view kindname, std::string& text) const {
    const line& l = lines_[at];
    std::string_view s(source_);
    text.clear();
    text += kindname;
    text += '(';
    switch (l.f) {
      case form::whole: text += s.substr(l.start, l.end - l.start); break;
      case form::quotedhead:
        text += '"';
        text += s.substr(l.start, l.cut - l.start);
        text += '"';
        text += s.substr(l.cut, l.end - l.cut);
        break;
      case form::wrapped:
        text += '"';
        text += s.substr(l.start, l.end - l.start);
        text += '"';
        break;
    }
    text += ')';
  }
  // The unquoted first field of a staged line, which is mostly its record's
  // name; empty for a line that quotes its own.
  std::string_view head(std::size_t at) const {
    const line& l = lines_[at];
    if (l.f != form::quotedhead) return {};
    return std::string_view(source_).substr(l.start, l.cut - l.start);
  }
  // Where in the source text a position of the record text of staged line at
  // (kind name kindname) comes from; the quotes and parentheses the loader
  // added map to the source byte they stand before.
  std::size_t sourceoffset(std::size_t at, std::string_view kindname, std::size_t pos) const {
    const line& l = lines_[at];
    std::size_t open = kindname.size() + 1;  // the first byte after "kind("
    std::size_t p = pos < open ? 0 : pos - open;
    switch (l.f) {
      case form::whole: return std::min(l.start + p, l.end);
      case form::wrapped: return std::min(l.start + (p == 0 ? 0 : p - 1), l.end);
      case form::quotedhead: {
        std::size_t head = l.cut - l.start;
        if (p <= head) return l.start + (p == 0 ? 0 : p - 1);
        if (p == head + 1) return l.cut;
        return std::min(l.cut + (p - head - 2), l.end);
      }
    }
    return l.start;
  }
  // Where staged line at begins in the source text.
  std::size_t start(std::size_t at) const { return lines_[at].start; }
  // A buffer kept from load to load for the record texts.
  std::string& recordbuffer() { return record_; }
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty() && source_.empty(); }
  // Empties the list and its text; a large one gives its memory back.
  void clear() {
    if (source_.capacity() > keptbytes) {
      std::string().swap(source_);
      std::vector<line>().swap(lines_);
    }
    if (record_.capacity() > keptbytes) std::string().swap(record_);
    source_.clear();
    lines_.clear();
  }

  // A text up to this size keeps its buffer from load to load.
  static constexpr std::size_t keptbytes = 1 << 20;

 private:
  struct line {
    std::size_t start, cut, end;
    form f;
  };
  std::string source_;
  std::vector<line> lines_;
  std::string record_;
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
    // The number of that record in its kind, or nameindex::none for an empty range.
    std::uint32_t number() const { return first_; }

   private:
    friend class recordkind;
    namerange(const recordkind* kind, std::uint32_t first) : kind_(kind), first_(first) {}
    const recordkind* kind_;
    std::uint32_t first_;
  };

  void add(record&& r) {
    spare() = std::move(r);
    addspare();
  }
  void add(const record& r) { add(record(r)); }
  // The place the next record is read into: a record of an earlier load,
  // whose text buffers are reused, or a new empty one. It joins the kind
  // only by addspare, and must then have all its fields read anew.
  record& spare() { return records_.spare(); }
  void addspare() {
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
  // Removes every record. The records of a small load stay behind as spares
  // (their buffers hold at most about the load's text); others are freed.
  // Site 10000: 0.58 s with the spares, 0.64 s without.
  void removeall() {
    index_.clear();
    next_.clear();
    last_.clear();
    records_.clear(reusable_);
    reusable_ = false;
    readfrom_.clear();
  }
  // Whether the records now held may stay as spares when they are removed.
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
  // The first record with this name; nullptr when there is none.
  const record* first(std::string_view name) const {
    auto at = index_.find(name, nameof());
    return at == endofchain ? nullptr : &records_[at];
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

// The done marks of one page: each name is marked once. A name with a
// fragment or element record is marked by that record's number, which needs
// no hashing and no copy of the name (a page may have a million names);
// any other name goes into a set. The kinds must not change while marks are
// set, so that a name always comes by the same mark.
class donemarks {
 public:
  // False when the name was marked already. byfrag and byel are the numbers
  // of the name's first fragment and element records (nameindex::none when
  // it has none).
  bool add(std::string_view name, std::uint32_t byfrag, std::uint32_t byel) {
    if (byfrag != nameindex::none) return mark(byfragment_, byfrag);
    if (byel != nameindex::none) return mark(byelement_, byel);
    if (!others_.add(name)) return false;
    ++count_;
    return true;
  }
  // Whether a name with these first records (as for add) is marked; a name
  // with neither is asked of the set by name.
  bool marked(std::string_view name, std::uint32_t byfrag, std::uint32_t byel) const {
    if (byfrag != nameindex::none) return byfrag < byfragment_.size() && byfragment_[byfrag];
    if (byel != nameindex::none) return byel < byelement_.size() && byelement_[byel];
    return others_.exists(name);
  }
  void removeall() {
    byfragment_.clear();
    byelement_.clear();
    others_.removeall();
    count_ = 0;
  }
  std::size_t size() const { return count_; }

 private:
  bool mark(std::vector<unsigned char>& marks, std::uint32_t at) {
    if (at >= marks.size()) marks.resize(std::size_t{at} + 1 + marks.size());
    if (marks[at]) return false;
    marks[at] = 1;
    ++count_;
    return true;
  }

  std::vector<unsigned char> byfragment_, byelement_;
  namekind others_;
  std::size_t count_ = 0;
};

struct factstore {
  // Multi-valued kinds.
  std::deque<buildrec> build;  // taken oldest first by the build loop
  recordkind<fragrec> frag;
  recordkind<elrec> el;
  recordkind<onrec> on;
  recordkind<alrec> al;
  namekind singleton;
  donemarks done;
  staginglist sl;

  // Single-valued kinds, at their initial values.
  std::string version = VANTREL_VERSION;  // the project's version, defined by the build
  std::int16_t debug = 0;
  std::int16_t indentation = 4;
  std::string htmlattrs;
  std::int16_t autoid = 1;
  std::uint32_t indent = 0;
  std::int16_t isdoingmagic = 0;
  std::string innercontent;
  std::string tempoutput;

  // An onlooker told of what the run decides (vantrel-dev check); none for vantrel.
  observer* watch = nullptr;
};

}  // namespace vantrel
