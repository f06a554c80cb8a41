/*
 * Builds findings and works out the file, line and column they point to. report goes through make,
 * which adds the source line and a caret, to add, which either logs the finding or passes it to
 * the output list. Places count from 1 and in bytes; only the column shown to the user is turned
 * into characters. The lookups do not fail when a text is not found: they fall back to the start
 * of a line, and findtext returns nothing so that its caller can choose.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "assembly/assembly.h"
#include "assembly/elements.h"
#include "assembly/pagecontext.h"
#include "dev/checker.h"
#include "dev/checkkeys.h"
#include "dev/checkkinds.h"
#include "dev/findings.h"
#include "dev/names.h"
#include "dev/outputcheck.h"
#include "dev/rawtext.h"
#include "dev/reachability.h"
#include "dev/readerhints.h"
#include "dev/sourcefiles.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "driver/loaders.h"
#include "driver/schedule.h"
#include "facts/factstore.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/process.h"
#include "textio/threads.h"
#include "textio/writecheck.h"

namespace vantrel::dev {

// A logged finding keeps the oncekey_ of the moment, so whoever reads the log can tell findings
// about a file pair from those about one page.
void checker::add(finding f) {
  if (log_)
    log_->found.push_back({std::move(f), oncekey_});
  else
    out_.add(std::move(f));
}

std::size_t checker::recordcount(filekind k) const {
  switch (k) {
    case filekind::build: return facts_.build.size();
    case filekind::singletons: return facts_.singleton.size();
    case filekind::tree: return facts_.frag.size();
    case filekind::elems: return facts_.el.size();
    case filekind::htmx: return facts_.on.size();
    case filekind::alpine: return facts_.al.size();
  }
  return 0;
}

// Column and caret differ on purpose: after "ab é" the next character is at byte 6 but is
// character 5, so the column becomes 5 while the caret stays in bytes, as caretline expects.
// Without showline the line text stays empty, and textreport then prints neither line nor caret.
finding checker::make(severity level, const std::string& file, place p, std::string code,
                      std::string message, std::string hint, bool showline) {
  finding f;
  f.file = file;
  f.line = p.line;
  // Editors count characters; the places here count bytes.
  f.column = p.column > 1 ? charcolumn(sources_.line(file, p.line), p.column) : p.column;
  f.level = level;
  f.code = std::move(code);
  f.message = std::move(message);
  f.hint = std::move(hint);
  if (showline) {
    // window returns a copy, so removing the carriage returns does not touch the cached source.
    std::string_view line = sources_.lineview(file, p.line);
    auto [shown, caret] = window(line, p.column);
    std::erase(shown, '\r');
    f.linetext = std::move(shown);
    f.caret = caret;
  }
  return f;
}

void checker::report(severity level, const std::string& file, place p, std::string code,
                     std::string message, std::string hint, bool showline) {
  add(make(level, file, p, std::move(code), std::move(message), std::move(hint), showline));
}

// A number beyond the table, as for a name without a record, gives the top of the file.
place checker::recordplace(filekind kind, std::uint32_t number) {
  const linetable& t = table(kind);
  if (number < t.lines.size()) return {t.lines[number], 1};
  return {1, 1};
}

// field 0 means the statement as a whole; 1 to 5 pick the output, tree, elements, HTMX and Alpine
// names in that order. A larger number would read past the array.
place checker::statementplace(std::size_t field) {
  std::size_t line =
      statementnumber_ < statementlines_.size() ? statementlines_[statementnumber_] : 1;
  if (field == 0 || !statement_) return {line, 1};
  std::string text = sources_.line(buildfile_, line);
  const std::string* fields[] = {&statement_->output, &statement_->tree, &statement_->elems,
                                 &statement_->htmx, &statement_->alpine};
  std::size_t from = text.find(',');
  std::size_t at = std::string::npos;
  // Each field is searched for after the end of the one before, so the same name in two fields is
  // told apart. In the line b, "x", "y" field 1 is found at offset 3 and the search goes on from
  // 6; field 2 is found at 8.
  for (std::size_t k = 1; k <= field && from != std::string::npos; ++k) {
    at = text.find(inquotes(*fields[k]), from);
    from = at == std::string::npos ? at : at + fields[k]->size() + 2;
  }
  if (at == std::string::npos) return {line, 1};
  // One step passes the opening quote and one turns the offset into a column: offset 8 gives
  // column 10, where y stands.
  return {line, at + 2};
}

place checker::childplace(std::string_view parent, std::string_view child) {
  place p = recordplace(filekind::tree, facts_.frag.lookup(parent).number());
  const std::string& file = table(filekind::tree).file;
  // The columns of a line's quoted names, found in one scan of the line.
  auto [at, isnew] = childcolumns_.try_emplace(fileline{file, p.line});
  if (isnew) {
    std::string_view text = sources_.lineview(file, p.line);
    // Starting at the first comma skips the parent's own name. In nav, ["a", "b"] the quotes open
    // at offsets 6 and 11, which gives columns 8 and 13. A name listed twice keeps its first
    // column, and an unclosed quote ends the scan.
    std::size_t from = text.find(',');
    while (from != std::string_view::npos) {
      std::size_t open = text.find('"', from);
      if (open == std::string_view::npos) break;
      std::size_t close = text.find('"', open + 1);
      if (close == std::string_view::npos) break;
      at->second.try_emplace(std::string(text.substr(open + 1, close - open - 1)), open + 2);
      from = close + 1;
    }
  }
  // A child that is not quoted on this line leaves the place at column 1.
  if (auto column = at->second.find(std::string(child)); column != at->second.end())
    p.column = column->second;
  return p;
}

// Where a text first stands in the page's elements, HTMX and Alpine files, or
// in an include file one of them names.
std::optional<std::pair<std::string, place>> checker::findtext(std::string_view text) {
  // The order decides which hit is reported: the elements, HTMX and Alpine files come first, then
  // the include files in the order the elements name them. A value of "@" alone names no file.
  std::vector<std::string> files;
  for (filekind k : {filekind::elems, filekind::htmx, filekind::alpine})
    if (!table(k).file.empty()) files.push_back(table(k).file);
  for (const elrec& el : facts_.el.all())
    for (const attritem& item : el.attrs)
      if (item.k == attritem::kind::v && item.value.size() > 1 && item.value[0] == '@')
        files.push_back(item.value.substr(1));
  for (const std::string& file : files) {
    const std::string* bytes = sources_.bytes(file);
    // A file whose bytes cannot be had is passed over, which matters for includes that are
    // missing.
    if (!bytes) continue;
    auto at = bytes->find(text);
    if (at == std::string::npos) continue;
    placecounter counter;
    counter.reset(*bytes);
    place p = counter.at(at);
    // CRs are not columns for the loaders either.
    std::size_t start = bytes->rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    // Only carriage returns between the line's start and the hit are taken off. The one in a
    // normal CRLF ending comes after the hit and changes nothing; a stray one before it lowers the
    // column by 1.
    for (std::size_t k = start; k < at; ++k)
      if ((*bytes)[k] == '\r') --p.column;
    return std::pair{file, p};
  }
  return std::nullopt;
}

}  // namespace vantrel::dev
