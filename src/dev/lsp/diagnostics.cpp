#include "dev/lsp/diagnostics.h"

#include "dev/check.h"
#include "dev/lsp/pathcodes.h"
#include "dev/sourcefiles.h"
#include "textio/console.h"

namespace vantrel::dev::lsp {

namespace {

void silent(std::string_view) {}

// The length of the name or word that starts at column, at least one byte,
// so that an editor underlines what the finding is about.
std::size_t extent(std::string_view line, std::size_t column) {
  if (column >= line.size()) return 0;
  std::size_t end = column;
  auto word = [](char c) {
    return c != '"' && c != ',' && c != ' ' && c != '\t' && c != '[' && c != ']' && c != '(' &&
           c != ')';
  };
  while (end < line.size() && word(line[end])) ++end;
  return end > column ? end - column : 1;
}

// The byte column (from 0) of check's column (from 1, in characters, or in
// bytes where the line before it is no valid UTF-8; see charcolumn).
std::size_t bytecolumnof(std::string_view line, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t k = 1; k < characters && at < line.size(); ++k) {
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    at = next;
  }
  if (characters > 0 && at <= line.size() && charcolumn(line, at + 1) == characters) return at;
  return characters > 0 ? characters - 1 : 0;
}

// The message as check's text report words it: the pages of a finding in a
// shared file, then the hint on a line of its own.
std::string messageof(const findinglist& list, const findinglist::entry& e) {
  const finding& f = e.f;
  std::string text = f.message;
  if (e.pages > 1 || (e.pages == 1 && list.isshared(f.file))) {
    std::vector<std::string> pages;
    for (std::size_t page : e.pagenumbers) pages.push_back(list.page(page).output);
    text += std::string(" (in ") + (e.pages > 1 ? "pages " : "page ") + pagesummary(pages) + ")";
  }
  if (!f.hint.empty()) text += "\n" + f.hint;
  return text;
}

int severitynumber(severity level) {
  switch (level) {
    case severity::error: return 1;
    case severity::warning: return 2;
    case severity::note: return 3;
  }
  return 1;
}

}  // namespace

std::map<std::string, nlohmann::json> sitediagnostics(workspace& site) {
  std::string before = currentfolder();
  enterfolder(site.folder());
  checkoptions options;
  options.buildfile = {std::string(basename(site.buildfile()))};
  checkresult result;
  {
    usefilesystem buffers(site.overlay());
    try {
      result = collectfindings(options);
    } catch (const std::bad_alloc&) {
      result = {};
    }
  }
  // The check gives the console back to standard output, which is the protocol's.
  setconsolesink(silent);
  if (!before.empty()) enterfolder(before);

  std::map<std::string, nlohmann::json> out;
  std::map<std::string, linetext> texts;
  auto linesof = [&](const std::string& path) -> linetext& {
    auto at = texts.find(path);
    if (at == texts.end()) at = texts.emplace(path, site.lines(path)).first;
    return at->second;
  };
  std::string buildpath =
      absolutepath(site.folder(), result.buildfile.empty() ? site.buildfile() : result.buildfile);
  for (const findinglist::entry* e : result.findings.ordered()) {
    const finding& f = e->f;
    std::string path = absolutepath(site.folder(), f.file.empty() ? site.buildfile() : f.file);
    linetext& lines = linesof(path);
    std::size_t line = f.line > 0 ? f.line - 1 : 0;
    std::string_view text = lines.line(line);
    // The editor shows no byte-order mark, and check counts none.
    if (line == 0 && text.substr(0, byteordermark.size()) == byteordermark)
      text.remove_prefix(byteordermark.size());
    std::size_t column = bytecolumnof(text, f.column);
    std::size_t length = extent(text, column);
    nlohmann::json d = {
        {"range",
         {{"start", {{"line", line}, {"character", utf16column(text, column)}}},
          {"end", {{"line", line}, {"character", utf16column(text, column + length)}}}}},
        {"severity", severitynumber(f.level)},
        {"code", f.code},
        {"source", "vantrel"},
        {"message", messageof(result.findings, *e)}};
    // A finding shared by several pages points at each page's build line.
    if (e->pagenumbers.size() > 1) {
      nlohmann::json related = nlohmann::json::array();
      linetext& build = linesof(buildpath);
      for (std::size_t page : e->pagenumbers) {
        const pageref& ref = result.findings.page(page);
        if (ref.line == 0) continue;
        std::string_view buildline = build.line(ref.line - 1);
        related.push_back({{"location",
                            {{"uri", pathuri(buildpath)},
                             {"range",
                              {{"start", {{"line", ref.line - 1}, {"character", 0}}},
                               {"end",
                                {{"line", ref.line - 1},
                                 {"character", utf16column(buildline, buildline.size())}}}}}}},
                           {"message", "page " + ref.output}});
      }
      d["relatedInformation"] = related;
    }
    out[pathuri(path)].push_back(d);
  }
  return out;
}

}  // namespace vantrel::dev::lsp
