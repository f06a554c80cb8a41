// The findings of a check: each once, with the pages it concerns, written in
// the compilers' form or as JSON (which dev/serve/overlayfindings.h reads back
// for the server's overlay).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel::dev {

enum class severity { error, warning, note };

struct finding {
  std::string file;
  std::size_t line = 1;    // counted from 1
  std::size_t column = 1;  // counted from 1, in characters of the line (CRs dropped)
  severity level = severity::error;
  std::string code;
  std::string message;
  std::string hint;       // what to do; may be empty
  std::string linetext;   // the offending line (cut by window), shown with a caret; may be empty
  std::size_t caret = 0;  // the caret's column in linetext
};

// A page of the run: its output name and the build-file line of its statement.
struct pageref {
  std::string output;
  std::size_t line = 0;
};

class findinglist {
 public:
  // The page (counted from 1) that the findings added from now on concern;
  // 0 for findings of the whole run.
  void setpage(std::size_t page) { page_ = page; }
  // Names page number page (counted from 1) for the page lists.
  void describepage(std::size_t page, pageref ref);
  // The page of that number; an empty one when it was never described.
  const pageref& page(std::size_t page) const;
  // Marks file as one that more than one page reads: its findings name their
  // page even when they concern one only.
  void sharedfile(const std::string& file) { shared_.emplace(file, true); }
  bool isshared(const std::string& file) const { return shared_.count(file) > 0; }

  // Adds a finding; one equal in file, place, code and message is counted
  // for one more page instead.
  void add(finding f);

  std::size_t count(severity level) const;

  // Errors, then warnings, then notes; each by file in the order the files
  // came up, then by line and column.
  struct entry {
    finding f;
    std::size_t pages = 0;                 // how many pages it concerns
    std::vector<std::size_t> pagenumbers;  // which, in statement order (counted from 1)
  };
  std::vector<const entry*> ordered() const;

 private:
  struct stored {
    entry e;
    std::size_t lastpage = 0;
    std::size_t order = 0;
  };
  std::vector<stored> entries_;
  std::unordered_map<std::string, std::size_t> byplace_;
  std::unordered_map<std::string, std::size_t> fileorder_;
  std::vector<pageref> pagerefs_;
  std::unordered_map<std::string, bool> shared_;
  std::size_t page_ = 0;
};

// A long line cut to the part around the column, "..." marking what is left
// out, and the column in the cut line; a short line as it is.
std::pair<std::string, std::size_t> window(std::string_view line, std::size_t column);

// The pages a finding concerns as the text report names them: "a.html",
// "a.html and b.html", "a.html, b.html and c.html", "a.html, b.html and 3 more".
std::string pagesummary(const std::vector<std::string>& pages);

// The findings as compilers write them: "FILE:LINE:COLUMN: severity: message
// (in pages ...) [code]", the line with a caret under the column, a hint, and
// a count at the end; the pages are named for a finding of several pages or
// of a shared file. Empty text for no findings.
std::string textreport(const findinglist& list);

// The findings as one JSON array of objects (file, line, column, severity,
// code, message, pages: their count, pagenames: their output names, and hint
// when there is one).
std::string jsonreport(const findinglist& list);

}  // namespace vantrel::dev
