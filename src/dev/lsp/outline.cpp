/*
 * Answers two document queries by walking the lines of one file's text. symbols parses each line
 * and turns its name span into a protocol symbol whose kind follows from the kind of the file.
 * folding leaves record syntax aside and looks only at which lines are comments or blank. Neither
 * keeps state between calls, and both return an empty array when nothing qualifies.
 */
#include "dev/lsp/outline.h"

namespace vantrel::dev::lsp {

namespace {

// The protocol's SymbolKind numbers used here.
constexpr int symbolfile = 1, symbolnamespace = 3, symbolclass = 5, symbolfield = 8,
              symbolevent = 24;

bool comment(std::string_view line) { return line.substr(0, 2) == "//"; }
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

nlohmann::json symbols(workspace& site, const std::string& path) {
  nlohmann::json out = nlohmann::json::array();
  const siteindex& index = site.index();
  filekind kind = index.kindof(path);
  const linetext& lines = site.lines(path);
  for (std::size_t n = 0; n < lines.lines(); ++n) {
    std::string_view line = lines.line(n);
    parsedline p = parseline(line);
    // Besides comments and blank lines this drops a record with an empty name, such as one
    // starting with "", where nameend equals namestart.
    if (p.ignored || p.nameend <= p.namestart) continue;
    int symbol = kind == filekind::build    ? symbolfile
                 : kind == filekind::tree   ? symbolnamespace
                 : kind == filekind::elems  ? symbolfield
                 : kind == filekind::htmx   ? symbolevent
                 : kind == filekind::alpine ? symbolevent
                                            : symbolclass;
    if (kind == filekind::other) continue;
    std::string name(line.substr(p.namestart, p.nameend - p.namestart));
    nlohmann::json s = {{"name", name},
                        {"kind", symbol},
                        {"range", site.range(path, n, 0, line.size())},
                        {"selectionRange", site.range(path, n, p.namestart, name.size())}};
    if (kind == filekind::elems)
      for (const quoted& q : p.texts)
        if (!q.inlist && q.field == 2) s["detail"] = std::string(q.raw);
    if (kind == filekind::tree) s["detail"] = std::to_string(p.texts.size()) + " children";
    out.push_back(s);
  }
  return out;
}

nlohmann::json folding(workspace& site, const std::string& path) {
  nlohmann::json out = nlohmann::json::array();
  const linetext& lines = site.lines(path);
  std::size_t count = lines.lines();
  auto fold = [&](std::size_t from, std::size_t to, const char* kind) {
    // A range of one line is dropped, so a lone comment line gives no comment fold but can still
    // head a region.
    if (to > from) {
      nlohmann::json f = {{"startLine", from}, {"endLine", to}};
      if (kind) f["kind"] = kind;
      out.push_back(f);
    }
  };
  // Runs of comment lines.
  for (std::size_t n = 0; n < count;) {
    if (!comment(lines.line(n))) {
      ++n;
      continue;
    }
    std::size_t end = n;
    while (end + 1 < count && comment(lines.line(end + 1))) ++end;
    fold(n, end, "comment");
    n = end + 1;
  }
  // Sections: from a comment line that follows a record line or a blank line
  // (or starts the file) down to the last record line before the next such.
  std::vector<std::size_t> heads;
  for (std::size_t n = 0; n < count; ++n)
    if (comment(lines.line(n)) && (n == 0 || !comment(lines.line(n - 1)))) heads.push_back(n);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    std::size_t end = k + 1 < heads.size() ? heads[k + 1] - 1 : count - 1;
    while (end > heads[k] && blank(lines.line(end))) --end;
    fold(heads[k], end, "region");
  }
  return out;
}

}  // namespace vantrel::dev::lsp
