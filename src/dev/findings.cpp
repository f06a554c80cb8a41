/*
 * Gathers findings from all pages, merges equal ones and writes them as text or JSON. add counts
 * for each finding the pages it was met on, using page_ as the current page, where 0 means none.
 * Both reports take their order from ordered and their page names from what describepage stored,
 * so the pages must be described before a report is written.
 */
#include "dev/findings.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>

#include "dev/sourcefiles.h"

namespace vantrel::dev {

namespace {

const char* severityname(severity level) {
  switch (level) {
    case severity::error: return "error";
    case severity::warning: return "warning";
    case severity::note: return "note";
  }
  return "error";
}

// Level and hint are not part of the key: findings that differ only there are merged, and the
// first one is kept. The zero bytes keep neighbouring fields from running together.
std::string placekey(const finding& f) {
  std::string key = f.file;
  key += '\0';
  key += std::to_string(f.line);
  key += ':';
  key += std::to_string(f.column);
  key += '\0';
  key += f.code;
  key += '\0';
  key += f.message;
  return key;
}

// The caret line: tabs in the line before the column stay tabs, so that the
// caret stands under its character however the terminal shows tabs; column
// counts bytes, the caret line has one blank per character.
std::string caretline(const std::string& line, std::size_t column) {
  std::size_t characters = charcolumn(line, column);
  std::string caret;
  std::size_t at = 0;
  for (std::size_t k = 1; k < characters; ++k) {
    // A column beyond the end of the line is reached with blanks.
    char c = at < line.size() ? line[at] : ' ';
    caret += c == '\t' ? '\t' : ' ';
    // The next character's first byte (all bytes are characters in text that
    // is no UTF-8: charcolumn counted them so).
    ++at;
    // Equal counts mean that no character before the column takes more than one byte, so nothing
    // is skipped. In "é=x" the "=" is byte 3 but character 2: the loop runs once, steps over both
    // bytes of "é" and writes one blank before the caret.
    if (characters != column)
      while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
  }
  caret += '^';
  return caret;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Cuts a long line to 120 bytes around the column and returns the column within the cut text. For
// 300 bytes and column 200, start is 139, both ends get dots, and the new column is 200 - 139 + 3
// = 64. On a long line, a column more than 61 past its end would make substr throw.
std::pair<std::string, std::size_t> window(std::string_view line, std::size_t column) {
  constexpr std::size_t widest = 120, before = 60;
  if (line.size() <= widest) return {std::string(line), column};
  std::size_t start = column > before ? column - 1 - before : 0;
  std::string shown = start > 0 ? "..." : "";
  shown += line.substr(start, widest);
  if (start + widest < line.size()) shown += "...";
  return {shown, column - start + (start > 0 ? 3 : 0)};
}

void findinglist::add(finding f) {
  std::string key = placekey(f);
  // The index is stored before the entry exists; it is right because a new entry is pushed at
  // exactly that position.
  auto [at, isnew] = byplace_.try_emplace(key, entries_.size());
  if (isnew) {
    // Files are numbered in the order they first turn up. The name must be read here, before f is
    // moved into the entry.
    auto order = fileorder_.try_emplace(f.file, fileorder_.size()).first->second;
    entry e{std::move(f), page_ ? 1u : 0u, {}};
    if (page_) e.pagenumbers.push_back(page_);
    entries_.push_back({std::move(e), page_, order});
    return;
  }
  stored& s = entries_[at->second];
  // A finding repeated within one page counts once. Only the last page is compared, so the
  // findings of one page must arrive together: the order 1, 2, 1 would count page 1 twice.
  if (page_ != 0 && s.lastpage != page_) {
    ++s.e.pages;
    s.e.pagenumbers.push_back(page_);
    s.lastpage = page_;
  }
}

// Page numbers start at 1. Pages may be described in any order, as gaps are filled with empty
// entries, and a second description replaces the first.
void findinglist::describepage(std::size_t page, pageref ref) {
  if (page == 0) return;
  if (pagerefs_.size() < page) pagerefs_.resize(page);
  pagerefs_[page - 1] = std::move(ref);
}

const pageref& findinglist::page(std::size_t page) const {
  // An unknown page gets this shared empty entry, so callers need no check. A reference to a real
  // entry is good only until describepage enlarges the list.
  static const pageref none;
  return page > 0 && page <= pagerefs_.size() ? pagerefs_[page - 1] : none;
}

// Counts merged findings, so one met on ten pages adds 1.
std::size_t findinglist::count(severity level) const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const stored& s) { return s.e.f.level == level; }));
}

// Sorts by level, then by the file's first appearance, then by line and column; ties stay in the
// order they arrived. The pointers lead into entries_ and are good only until the next add.
std::vector<const findinglist::entry*> findinglist::ordered() const {
  std::vector<const stored*> all;
  all.reserve(entries_.size());
  for (const auto& s : entries_) all.push_back(&s);
  std::stable_sort(all.begin(), all.end(), [](const stored* a, const stored* b) {
    return std::tuple(a->e.f.level, a->order, a->e.f.line, a->e.f.column) <
           std::tuple(b->e.f.level, b->order, b->e.f.line, b->e.f.column);
  });
  std::vector<const entry*> result;
  result.reserve(all.size());
  for (const stored* s : all) result.push_back(&s->e);
  return result;
}

std::string pagesummary(const std::vector<std::string>& pages) {
  std::string out;
  // Up to three pages are named in full, as in "a, b and c". From four on only two are named: five
  // pages give "a, b and 3 more".
  std::size_t named = pages.size() > 3 ? 2 : pages.size();
  for (std::size_t k = 0; k < named; ++k) {
    if (k > 0) out += k + 1 == pages.size() ? " and " : ", ";
    out += pages[k];
  }
  if (named < pages.size()) out += " and " + std::to_string(pages.size() - named) + " more";
  return out;
}

namespace {

std::vector<std::string> pagenames(const findinglist& list, const findinglist::entry& e) {
  std::vector<std::string> names;
  names.reserve(e.pagenumbers.size());
  for (std::size_t n : e.pagenumbers) names.push_back(list.page(n).output);
  return names;
}

}  // namespace

std::string textreport(const findinglist& list) {
  std::string out;
  for (const auto* e : list.ordered()) {
    const finding& f = e->f;
    out += f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": " +
           severityname(f.level) + ": " + f.message;
    // A finding on a single page names that page only if the list says its file is shared;
    // otherwise the file is enough to place it.
    if (e->pages > 1 || (e->pages == 1 && list.isshared(f.file)))
      out += std::string(" (in ") + (e->pages > 1 ? "pages " : "page ") +
             pagesummary(pagenames(list, *e)) + ")";
    out += " [" + f.code + "]\n";
    if (!f.linetext.empty()) {
      out += "    " + f.linetext + "\n";
      // The caret is the column within the shortened line; 0 means none was set, and the plain
      // column is used.
      out += "    " + caretline(f.linetext, f.caret ? f.caret : f.column) + "\n";
    }
    if (!f.hint.empty()) out += "    hint: " + f.hint + "\n";
  }
  std::size_t errors = list.count(severity::error);
  std::size_t warnings = list.count(severity::warning);
  std::size_t notes = list.count(severity::note);
  // Without findings the report is empty text, with no line of totals.
  if (errors + warnings + notes == 0) return out;
  std::string total =
      plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings");
  if (notes) total += ", " + plural(notes, "note", "notes");
  return out + total + "\n";
}

// Carries the same findings in the same order as the text report, but without the source line and
// caret. The hint key is there only when a hint exists, so readers must not count on it; a finding
// made outside any page has pages 0 and an empty list of names.
std::string jsonreport(const findinglist& list) {
  auto all = nlohmann::ordered_json::array();
  for (const auto* e : list.ordered()) {
    const finding& f = e->f;
    nlohmann::ordered_json one = {{"file", f.file},     {"line", f.line},
                                  {"column", f.column}, {"severity", severityname(f.level)},
                                  {"code", f.code},     {"message", f.message},
                                  {"pages", e->pages},  {"pagenames", pagenames(list, *e)}};
    if (!f.hint.empty()) one["hint"] = f.hint;
    all.push_back(std::move(one));
  }
  // File names and texts are bytes as the files hold them; bytes that are no
  // UTF-8 are replaced rather than refused.
  return all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vantrel::dev
