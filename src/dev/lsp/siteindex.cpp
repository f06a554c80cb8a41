/*
 * Turns the record files of a site into one flat list of occurrences, each a name with its path,
 * line, byte column and role, which the queries then scan from the front. rebuild starts at the
 * build file, follows its statements to the tree, elems, htmx and alpine files, and ends with the
 * include files found on the way. Each record line goes through parseline, and indexfile picks
 * roles from the file's kind and the field, list and item a text stands in. Returned pointers lead
 * into that list, so they must not be kept across a rebuild.
 */
#include "dev/lsp/siteindex.h"

#include <algorithm>
#include <optional>
#include <set>

#include "dev/lsp/text.h"

namespace vantrel::dev::lsp {

namespace {

bool endswith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool blankline(std::string_view line) {
  return line.find_first_not_of(" \t\v\f\r\x1a") == std::string_view::npos;
}

// Bytes from 0x80 up count as name bytes, so UTF-8 letters pass without being decoded. A digit is
// accepted anywhere but first.
bool namebyte(unsigned char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) return true;
  return !first && c >= '0' && c <= '9';
}

// The texts of the lines of the whole text that hold "!=!" markers, as inserts.
void addinserts(std::vector<occurrence>& out, const std::string& path, std::size_t line,
                std::string_view text, std::size_t base) {
  // base is the column where text begins in its line, which makes the stored column relative to
  // the line. For "<b>!=! logo" with base 10 the marker is at 3, the name starts at 7 and the
  // column is 17.
  for (std::size_t at = text.find("!=!"); at != std::string_view::npos;
       at = text.find("!=!", at + 3)) {
    auto [start, length] = insertname(text, at);
    if (length == 0) continue;
    out.push_back({path, line, base + start, length, std::string(text.substr(start, length)),
                   role::insert, 0});
  }
}

// The attributes whose whole value is an id (or a list of them, of which
// only a value of one id counts here), and those whose value is "#id".
constexpr std::string_view idattributes[] = {"for",
                                             "form",
                                             "list",
                                             "aria-controls",
                                             "aria-labelledby",
                                             "aria-describedby",
                                             "aria-owns",
                                             "aria-activedescendant",
                                             "headers"};
constexpr std::string_view selectorattributes[] = {"href",         "hx-target", "hx-include",
                                                   "hx-indicator", "hx-select", "hx-swap-oob"};

// The id an nv item's value names: where in value it starts, its length.
std::optional<std::pair<std::size_t, std::size_t>> idin(std::string_view attribute,
                                                        std::string_view value) {
  // validname refuses spaces, so a value listing two ids, such as "a b", gives nothing.
  for (std::string_view a : idattributes)
    if (attribute == a && validname(value)) return std::pair{std::size_t{0}, value.size()};
  // The offset of 1 leaves out the '#': "#menu" gives start 1 and length 4, so the name compares
  // equal to the plain id. Other selectors, such as ".row" or "#a b", give nothing.
  for (std::string_view a : selectorattributes)
    if (attribute == a && value.size() > 1 && value[0] == '#' && validname(value.substr(1)))
      return std::pair{std::size_t{1}, value.size() - 1};
  return std::nullopt;
}

// The idrefs of a line's attribute items.
void addidrefs(std::vector<occurrence>& out, const std::string& path, std::size_t line,
               const parsedline& p) {
  // An attribute is written nv("name", "value"), so the value is the second argument and its name
  // is the text just before it. The loop starts at 1 because a value needs such a predecessor.
  // nv("for", "email") yields an idref named email.
  for (std::size_t k = 1; k < p.texts.size(); ++k) {
    const quoted& name = p.texts[k - 1];
    const quoted& value = p.texts[k];
    if (!value.inlist || value.item != "nv" || value.argument != 2 || name.argument != 1) continue;
    if (auto id = idin(name.raw, value.raw))
      out.push_back({path, line, value.start + id->first, id->second,
                     std::string(value.raw.substr(id->first, id->second)), role::idref,
                     value.field});
  }
}

}  // namespace

filekind kindbyname(std::string_view path) {
  if (endswith(path, ".vant.txt")) return filekind::build;
  if (endswith(path, ".tree.txt")) return filekind::tree;
  if (endswith(path, ".elems.txt")) return filekind::elems;
  if (endswith(path, ".htmx.txt")) return filekind::htmx;
  if (endswith(path, ".alpine.txt")) return filekind::alpine;
  return filekind::other;
}

// Scans the line once, after the name, and records each quoted text with its place. In menu,
// "div", [v("@a.html"), nv("id", "x")] the text "div" has field 2. "@a.html" has field 3, is in a
// list and is argument 1 of v, and "x" is argument 2 of nv in the same field.
parsedline parseline(std::string_view line) {
  parsedline out;
  // Returning before ignored is cleared below tells callers that the line is no record.
  if (line.substr(0, 2) == "//" || blankline(line)) return out;
  std::size_t at = 0;
  if (line[0] == '"') {
    std::size_t close = line.find('"', 1);
    // An unclosed name runs to the end of the line. The scan position then lies one past the size,
    // and the loop below does not run.
    if (close == std::string_view::npos) close = line.size();
    out.namestart = 1;
    out.nameend = close;
    at = close + 1;
  } else {
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return out;
    out.nameend = comma;
    // The scan starts on the comma itself, which moves field from 1 to 2 before the first text is
    // met. The name is therefore not among texts.
    at = comma;
  }
  out.ignored = false;
  std::size_t field = 1, listdepth = 0, parendepth = 0, argument = 0;
  std::string_view item;
  std::size_t wordstart = std::string_view::npos;
  for (; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      quoted q;
      q.start = at + 1;
      // A backslash takes the next byte with it, so \" does not end the text. raw keeps the
      // escapes as written, which lets columns be computed from it directly.
      std::size_t k = at + 1;
      while (k < line.size() && line[k] != '"') k += line[k] == '\\' && k + 1 < line.size() ? 2 : 1;
      q.closed = k < line.size();
      q.end = std::min(k, line.size());
      q.raw = line.substr(q.start, q.end - q.start);
      q.field = field;
      q.inlist = listdepth > 0;
      if (parendepth > 0) {
        q.item = item;
        q.argument = argument;
      }
      out.texts.push_back(q);
      // This is the closing quote, which the loop's own step then passes; for an unclosed text it
      // is the line's size and the scan ends.
      at = q.end;
      wordstart = std::string_view::npos;
      continue;
    }
    if (namebyte(static_cast<unsigned char>(c), false)) {
      if (wordstart == std::string_view::npos) wordstart = at;
      continue;
    }
    if (c == '(') {
      item = wordstart == std::string_view::npos ? std::string_view{}
                                                 : line.substr(wordstart, at - wordstart);
      ++parendepth;
      argument = 1;
    } else if (c == ')') {
      // The depths are unsigned, so a stray closing sign must not take them below zero.
      if (parendepth > 0) --parendepth;
    } else if (c == '[') {
      ++listdepth;
    } else if (c == ']') {
      if (listdepth > 0) --listdepth;
    } else if (c == ',') {
      // A comma inside parentheses separates arguments, one inside only a list separates items and
      // is not counted, and one outside both starts the next field.
      if (parendepth > 0)
        ++argument;
      else if (listdepth == 0)
        ++field;
    }
    if (c != ' ' && c != '\t') wordstart = std::string_view::npos;
  }
  return out;
}

// at is where the marker begins, and the returned start is relative to text. Length 0 means no
// name follows, as in "!=! 9x", where a digit cannot come first.
std::pair<std::size_t, std::size_t> insertname(std::string_view text, std::size_t at) {
  std::size_t start = at + 3;
  while (start < text.size() &&
         std::string_view(" \t\n\v\f\r\x1a").find(text[start]) != std::string_view::npos)
    ++start;
  std::size_t end = start;
  while (end < text.size() && namebyte(static_cast<unsigned char>(text[end]), end == start)) ++end;
  return {start, end - start};
}

// The same byte rule as for inserts, so "menu-1" is not a name because of its hyphen.
bool validname(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (!namebyte(static_cast<unsigned char>(name[k]), k == 0)) return false;
  return true;
}

// The site's folder wins over the templates folder when both have the file. When neither can be
// read the path in the site's folder is returned, so the result still names a place.
std::string siteindex::includepath(std::string_view name, const reader& read) const {
  std::string here = absolutepath(folder_, std::string(name));
  if (read(here)) return here;
  std::string there = absolutepath(templates_, std::string(name));
  if (read(there)) return there;
  return here;
}

void siteindex::rebuild(const std::string& buildfile, const std::string& templates,
                        const reader& read) {
  buildfile_ = buildfile;
  folder_ = absolutepath(buildfile, "..");
  templates_ = templates;
  statements_.clear();
  kinds_.clear();
  all_.clear();
  std::set<std::string> indexed;
  auto visit = [&](const std::string& path, filekind kind) {
    // A file named by several statements is read once and keeps the kind of its first visit. An
    // empty path means that the statement left that file out.
    if (path.empty() || !indexed.insert(path).second) return;
    // Recorded before reading, so files() also lists a file that could not be read.
    kinds_.emplace_back(path, kind);
    if (auto text = read(path)) indexfile(path, kind, *text);
  };
  visit(buildfile, filekind::build);
  // The loop runs over a copy because indexfile is able to append to statements_, which could move
  // the elements under the loop.
  for (const statement& s : std::vector<statement>(statements_)) {
    visit(s.tree, filekind::tree);
    visit(s.elems, filekind::elems);
    visit(s.htmx, filekind::htmx);
    visit(s.alpine, filekind::alpine);
  }
  // Include files, which may hold magic inserts of their own.
  std::vector<std::string> includes;
  // The paths are collected first because visiting a file appends to all_, which would invalidate
  // this loop. Files of kind other yield only inserts, so one round is enough.
  for (const occurrence& o : all_)
    if (o.what == role::include) includes.push_back(includepath(o.name, read));
  for (const std::string& path : includes) visit(path, filekind::other);
}

// Lines and columns are stored from zero. Files of kind other are searched line by line for
// inserts without being parsed as records.
void siteindex::indexfile(const std::string& path, filekind kind, const std::string& text) {
  linetext lines(text);
  for (std::size_t n = 0; n < lines.lines(); ++n) {
    std::string_view line = lines.line(n);
    if (kind == filekind::other) {
      addinserts(all_, path, n, line, 0);
      continue;
    }
    parsedline p = parseline(line);
    if (p.ignored) continue;
    std::string name(line.substr(p.namestart, p.nameend - p.namestart));
    auto add = [&](std::size_t start, std::size_t length, std::string_view what, role r,
                   std::size_t field) {
      all_.push_back({path, n, start, length, std::string(what), r, field});
    };
    switch (kind) {
      case filekind::build: {
        statement s;
        s.line = n;
        s.output = absolutepath(folder_, name);
        add(p.namestart, name.size(), name, role::file, 1);
        for (const quoted& q : p.texts) {
          // Fields 2 to 5 hold the tree, elems, htmx and alpine files in that order. The statement
          // keeps the absolute path, while the occurrence keeps the text as written so that its
          // length fits the line.
          if (q.field < 2 || q.field > 5 || q.raw.empty()) continue;
          std::string file = absolutepath(folder_, std::string(q.raw));
          (q.field == 2   ? s.tree
           : q.field == 3 ? s.elems
           : q.field == 4 ? s.htmx
                          : s.alpine) = file;
          add(q.start, q.raw.size(), q.raw, role::file, q.field);
        }
        statements_.push_back(std::move(s));
        break;
      }
      case filekind::tree:
        add(p.namestart, name.size(), name, role::fragment, 1);
        // Only texts inside a list are children; the field they stand in does not matter.
        for (const quoted& q : p.texts)
          if (q.inlist && !q.raw.empty()) add(q.start, q.raw.size(), q.raw, role::child, q.field);
        break;
      case filekind::elems:
        add(p.namestart, name.size(), name, role::element, 1);
        for (const quoted& q : p.texts) {
          if (!q.inlist && q.field == 2) add(q.start, q.raw.size(), q.raw, role::tag, 2);
          // A first argument of v that begins with '@' names an include file. The '@' is left out
          // of name and column: "@a.html" with its text at column 20 is stored as a.html at column
          // 21 with length 6.
          if (q.inlist && q.item == "v" && q.argument == 1 && !q.raw.empty() && q.raw[0] == '@')
            add(q.start + 1, q.raw.size() - 1, q.raw.substr(1), role::include, q.field);
          addinserts(all_, path, n, q.raw, q.start);
        }
        // Needs the whole parsed line, since an idref is recognised from two neighbouring texts.
        addidrefs(all_, path, n, p);
        break;
      case filekind::htmx:
      case filekind::alpine:
        add(p.namestart, name.size(), name, role::binding, 1);
        for (const quoted& q : p.texts) {
          // Only htmx records have a target, in field 5 and written "#id". It is stored without
          // the '#', so it matches the name of the element it points to.
          if (kind == filekind::htmx && !q.inlist && q.field == 5 && !q.raw.empty() &&
              q.raw[0] == '#')
            add(q.start + 1, q.raw.size() - 1, q.raw.substr(1), role::target, 5);
          addinserts(all_, path, n, q.raw, q.start);
        }
        addidrefs(all_, path, n, p);
        break;
      case filekind::other: break;
    }
  }
}

// The kind given by the build file comes before the file's ending, so a tree file with an unusual
// name is still a tree. The ending decides only for paths outside the index.
filekind siteindex::kindof(const std::string& path) const {
  for (const auto& [file, kind] : kinds_)
    if (file == path) return kind;
  return kindbyname(path);
}

std::vector<std::string> siteindex::files() const {
  std::vector<std::string> out;
  for (const auto& entry : kinds_) out.push_back(entry.first);
  return out;
}

// Both ends count, so a cursor just behind the last letter still hits: column 4 with length 3
// covers columns 4 to 7. Where two occurrences touch, the one indexed first is returned.
const occurrence* siteindex::at(const std::string& path, std::size_t line,
                                std::size_t column) const {
  for (const occurrence& o : all_)
    if (o.path == path && o.line == line && column >= o.column && column <= o.column + o.length)
      return &o;
  return nullptr;
}

namespace {
// Files, includes and tags are kept apart from site names, so a tag div is not taken for a use of
// an element called div.
bool names(role r) { return r != role::include && r != role::file && r != role::tag; }
}  // namespace

// A name defined more than once gives several results, in the order the files were indexed.
std::vector<const occurrence*> siteindex::definitions(std::string_view name) const {
  std::vector<const occurrence*> out;
  for (const occurrence& o : all_)
    if (o.name == name && (o.what == role::fragment || o.what == role::element)) out.push_back(&o);
  return out;
}

// The definitions themselves are among the results, as fragments and elements pass names() too.
std::vector<const occurrence*> siteindex::references(std::string_view name) const {
  std::vector<const occurrence*> out;
  for (const occurrence& o : all_)
    if (o.name == name && names(o.what)) out.push_back(&o);
  return out;
}

// Uses the same test as references, so it is true exactly when that list would not be empty, but
// it stops at the first match.
bool siteindex::known(std::string_view name) const {
  return std::any_of(all_.begin(), all_.end(),
                     [&](const occurrence& o) { return o.name == name && names(o.what); });
}

}  // namespace vantrel::dev::lsp
