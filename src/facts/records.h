// The record kinds that the fact store holds and the term reader produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// One attribute item: nv(name, value), v(text) or n(name). A v item keeps its
// text in value.
struct attritem {
  enum class kind { nv, v, n };
  kind k;
  std::string name;
  std::string value;

  bool operator==(const attritem&) const = default;
};

using attrlist = std::vector<attritem>;
using namelist = std::vector<std::string>;

struct buildrec {
  std::string output, tree, elems, htmx, alpine;
  bool operator==(const buildrec&) const = default;
};

struct fragrec {
  std::string name;
  namelist children;
  bool operator==(const fragrec&) const = default;
};

struct elrec {
  std::string name, tag;
  attrlist attrs;
  bool operator==(const elrec&) const = default;
};

struct onrec {
  std::string name, trigger, requestattr, requestvalue, target, swap;
  attrlist attrs;
  bool operator==(const onrec&) const = default;
};

struct alrec {
  std::string name;
  attrlist attrs;
  bool operator==(const alrec&) const = default;
};

struct singletonrec {
  std::string name;
  bool operator==(const singletonrec&) const = default;
};

}  // namespace vantrel
