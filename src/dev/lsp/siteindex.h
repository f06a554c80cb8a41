// Where the site's names stand: every fragment, element and binding line,
// every child in a tree list, every magic insert, every include and every
// file named by the build file, with its place, read from the texts as the
// loaders cut them (comment, blank and comma rules alike).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dev::lsp {

enum class filekind { build, tree, elems, htmx, alpine, other };

// The kind a file name suggests when no build line names it.
filekind kindbyname(std::string_view path);

enum class role {
  fragment,  // the name of a tree line
  child,     // a name in a tree line's list
  element,   // the name of an elements line
  binding,   // the name of an HTMX or Alpine line
  insert,    // the name after "!=!" in a text
  target,    // an HTMX target "#name" (the name without "#")
  include,   // the file name after "@" in a v item
  file,      // a file name in a build line (field 1 the page, 2 to 5 its files)
  tag,       // the tag of an elements line
  idref,     // an attribute value that names an element's id: for="name", href="#name"
};

// One name in one file: line counted from 0, column and length in bytes.
struct occurrence {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 0;
  std::size_t length = 0;
  std::string name;
  role what = role::fragment;
  std::size_t field = 0;  // which field of the line (counted from 1) holds it
};

// A quoted text of a line: where its content starts and ends (bytes), its
// content as written, and the list and item it stands in.
struct quoted {
  std::size_t start = 0, end = 0;  // the content, without the quotes
  std::string_view raw;
  std::size_t field = 0;     // counted from 1, the name being field 1
  bool inlist = false;       // inside [ ]
  std::string_view item;     // nv, v or n when in an attribute item
  std::size_t argument = 0;  // which text of the item (counted from 1)
  bool closed = true;        // false when the line ends inside it
};

// A line cut into its name and quoted texts as the loaders read it;
// ignored is true for comments, blank lines and lines without a comma.
struct parsedline {
  bool ignored = true;
  std::size_t namestart = 0, nameend = 0;
  std::vector<quoted> texts;
};
parsedline parseline(std::string_view line);

// The name after a "!=!" at offset at of text: its start and length (0 when
// there is no name there).
std::pair<std::size_t, std::size_t> insertname(std::string_view text, std::size_t at);

// A build line: the page, then its tree, elements, HTMX and Alpine files, as
// absolute paths ("" for none).
struct statement {
  std::size_t line = 0;  // in the build file, from 0
  std::string output, tree, elems, htmx, alpine;
};

class siteindex {
 public:
  // A file's text by absolute path; nothing when there is no such file.
  using reader = std::function<std::optional<std::string>(const std::string&)>;
  // Reads the site of the build file (absolute path) through read; include
  // files are looked for in the site's folder, then in templates.
  void rebuild(const std::string& buildfile, const std::string& templates, const reader& read);
  // The file an include name stands for, as the page assembly looks for it;
  // the first candidate when neither exists.
  std::string includepath(std::string_view name, const reader& read) const;

  const std::string& buildfile() const { return buildfile_; }
  const std::string& folder() const { return folder_; }
  const std::vector<statement>& statements() const { return statements_; }
  const std::vector<occurrence>& all() const { return all_; }
  // The kind of a file of the site: by the build lines, else by its name.
  filekind kindof(const std::string& path) const;
  // Every file of the site the build lines name, the build file first.
  std::vector<std::string> files() const;

  // The occurrence under line and byte column of path; nullptr for none.
  const occurrence* at(const std::string& path, std::size_t line, std::size_t column) const;
  // The defining lines of a name: its fragment and element lines (and with
  // bindings, its HTMX and Alpine lines).
  std::vector<const occurrence*> definitions(std::string_view name) const;
  // Every place that names it: definitions, children, bindings, inserts, targets.
  std::vector<const occurrence*> references(std::string_view name) const;
  // Whether any line defines or places the name.
  bool known(std::string_view name) const;

 private:
  void indexfile(const std::string& path, filekind kind, const std::string& text);

  std::string buildfile_, folder_, templates_;
  std::vector<statement> statements_;
  std::vector<std::pair<std::string, filekind>> kinds_;
  std::vector<occurrence> all_;
};

// Whether a name may be given to a fragment or element: not empty, and
// without the characters the line format or the page gives a meaning to.
bool validname(std::string_view name);

}  // namespace vantrel::dev::lsp
