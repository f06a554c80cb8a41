// The state of the page being built: made afresh for each build statement and
// handed to the assembly and the passes, which read the fact store only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facts/factstore.h"
#include "facts/observer.h"
#include "textio/format.h"

namespace vantrel {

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

struct pagecontext {
  explicit pagecontext(const factstore& loaded, observer* onlooker = nullptr)
      : facts(loaded), watch(onlooker) {}

  const factstore& facts;
  std::uint32_t indent = 0;
  // The text a v item gives the element whose start tag is being written.
  std::string innercontent;
  donemarks done;
  // Set while the magic-insert pass assembles its inserts (see magicmode).
  bool isdoingmagic = false;
  // An onlooker told of what the page decides (vantrel-dev check); none for vantrel.
  observer* watch = nullptr;

  // Writes a debug trace, only when the debug setting is exactly 1.
  void dwritef(fmtstring fmt) const {
    if (facts.debug == 1) writefargs(fmt.text, {}, fmt.where);
  }
  void dwritef(fmtstring fmt, std::string_view argument) const {
    if (facts.debug == 1) writefargs(fmt.text, {fmtarg(argument)}, fmt.where);
  }
};

// isdoingmagic for as long as it lives: a name that finds no tag is then
// rendered without tags (its children only) instead of not at all.
class magicmode {
 public:
  explicit magicmode(pagecontext& page) : page_(page) { page_.isdoingmagic = true; }
  ~magicmode() { page_.isdoingmagic = false; }
  magicmode(const magicmode&) = delete;
  magicmode& operator=(const magicmode&) = delete;

 private:
  pagecontext& page_;
};

}  // namespace vantrel
