// The line-file loaders: one record per line, comment and blank lines skipped,
// the first field unquoted. Each loader empties its kind first, never fails,
// and writes one error line per line it cannot read, after the whole file.
// Errors opening or reading the file itself pass to the caller.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/factstore.h"
#include "facts/observer.h"
#include "textio/filesystem.h"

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

// For a record kind whose records came from a clean load: the file and the
// status it had before it was read. While a status call finds the same, the
// records stay without a read.
struct keptload {
  std::string_view kindname;
  std::string file;
  filestatus status;
};

// What the loaders keep from one load to the next: the staging list, whose
// buffers are reused, the files the records of each kind came from, and the
// onlooker told of each line (none for vantrel). One thread uses one state.
struct loadstate {
  staginglist sl;
  observer* watch = nullptr;
  std::vector<keptload> kept;
};

// Each loads its record kind into the store, through the loaders' state.
void consultbuild(factstore& facts, loadstate& loading, const std::string& file);
void consultfrag(factstore& facts, loadstate& loading, const std::string& file);
void consultelems(factstore& facts, loadstate& loading, const std::string& file);
void consulthtmx(factstore& facts, loadstate& loading, const std::string& file);
void consultalpine(factstore& facts, loadstate& loading, const std::string& file);
void consultsing(factstore& facts, loadstate& loading, const std::string& file);

// Reads the file into the staging list as record texts "kind(line)". A missing
// or unnamed file reads nothing; on an error the file is closed and the staging
// list emptied before the error passes on.
void myconsultfile(loadstate& loading, const std::string& file, std::string_view kindname);

// A line on its way into a record text: pieces written one after another,
// so that no line is copied before it is staged.
struct readyline {
  std::array<std::string_view, 4> pieces{};
  std::size_t count = 0;
  // The pieces joined.
  std::string text() const;
};

// The line wrapped in double quotes for the singletons file unless it begins
// with one; every other line unchanged.
readyline putq(std::string_view kindname, std::string_view line);

// The line ready for its record text (first field quoted), or nothing when the
// line is to be ignored: a comment, white space only, or no comma.
std::optional<readyline> putfrontq(const readyline& line);

}  // namespace vantrel
