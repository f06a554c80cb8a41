// What a run can tell an onlooker beyond its console lines: where each line of
// a load went, names that found nothing, includes that could not be read,
// bindings that found no element. vantrel itself has no onlooker; vantrel-dev
// check sets one to report findings with their files and lines. Every call is
// made from the very step that decides, and changes nothing in what it does.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel {

class observer {
 public:
  virtual ~observer() = default;

  // A staged line of the line file being loaded has been read: source is the
  // file's text as the loader holds it; offset is where the line begins (code
  // 0, its record added) or, for a line that could not be read, where the
  // reader stopped in the line (code: the reader's error number).
  virtual void lineread(std::string_view source, std::size_t offset, int code) = 0;

  // A name with no element record (and no text node) is being assembled: as
  // a child of parent, or (parent empty) as a root or a magic insert. Its tag,
  // if any, then comes from the roots' defaults or from its name.
  virtual void unresolved(std::string_view name, std::string_view parent) = 0;

  // A text node's text went into the page.
  virtual void textnodeused(std::string_view name) = 0;

  // An include file could be read neither in the current folder nor in the
  // templates folder.
  virtual void includemissing(std::string_view name) = 0;

  // A binding of this name found no id text in the page.
  virtual void unbound(std::string_view name) = 0;
};

}  // namespace vantrel
