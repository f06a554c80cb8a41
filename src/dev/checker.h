// The checker behind vantrel-dev check: one per thread, told by the loaders,
// the assembly and the passes (an observer) and by the driver's steps (a
// stepwatch) what happens on each page. Its jobs are spread over
// checkloads.cpp (the files a page reads, and their own mistakes),
// checkpage.cpp (names, bindings, inserts and outputs of one page),
// checkplaces.cpp (findings and where they are) and check.cpp (the run: the
// pages in order or side by side, merged in statement order).
#pragma once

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
#include "dev/check.h"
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

// How many names the "did you mean" hints of one page may compare.
constexpr std::size_t hintcomparisons = 20000000;

// A text node: tag "t" and a v item first.
inline bool istextnode(const elrec& el) {
  return el.tag == "t" && !el.attrs.empty() && el.attrs.front().k == attritem::kind::v;
}

// The lines of the records of one load, by record number.
struct linetable {
  std::string file;
  std::vector<std::size_t> lines;
};

// What checking one page found, kept until the pages before it are merged:
// its findings in the order they came, and whether the run ends there.
struct pagelog {
  struct logged {
    finding f;
    std::optional<filepair> once;  // made on the first page that reads these files only
  };
  std::vector<logged> found;
  bool fatal = false;
};

// Pages checked side by side are dealt out in runs of up to this many
// statements, so that a worker's next statement mostly names the files of its
// last one; a small site in runs small enough to keep every worker busy.
constexpr std::size_t mostatonce = 32;

class checker : public observer, public stepwatch {
 public:
  checker(findinglist& out, const checkoptions& options) : out_(out), options_(options) {
    loads_.watch = this;
  }
  // A worker's checker: the run's store and build statements, caches of its own.
  checker(const checker& run, findinglist& unused)
      : facts_(run.facts_),
        out_(unused),
        options_(run.options_),
        buildfile_(run.buildfile_),
        statementlines_(run.statementlines_) {
    loads_.watch = this;
  }
  checker(const checker&) = delete;
  checker& operator=(const checker&) = delete;
  ~checker() override = default;

  void run();
  const std::string& buildfile() const { return buildfile_; }

  void lineread(std::string_view source, std::size_t offset, int code) override;
  void unresolved(std::string_view name, std::string_view parent) override;
  void textnodeused(std::string_view name) override;
  void includemissing(std::string_view name) override;
  void unbound(std::string_view name) override;

  void beforeload(runstep step, const std::string& file) override;
  void afterload(runstep step, const std::string& file, int failed) override;
  void pagebegins(pagecontext& page) override;
  void beforestep(runstep step) override;
  void refused(runstep step, magicresult magic) override;
  void rendered(pagecontext& page) override;

 private:
  // Start-up as vantrel makes it; false when no page would be built.
  bool startup();
  // One build statement as vantrel builds it, without writing the page.
  // False when the run would end here with an error no guard catches.
  bool checkpage(const buildrec& statement, std::size_t number);
  // Every page one after another; false when one ended the run.
  bool checkinorder(const std::vector<buildrec>& statements);
  // The pages on workers side by side, merged in statement order.
  void checksidebyside(const std::vector<buildrec>& statements, std::size_t workers);
  void checkpages(const std::vector<buildrec>& statements, std::atomic<std::size_t>& next,
                  std::atomic<std::size_t>& fatalat, std::vector<pagelog>& logs,
                  std::size_t atonce);
  void add(finding f);
  void checkoutput(const buildrec& statement);
  void afterpasses();

  void beginload(filekind kind, const std::string& file);
  void endload();

  void rawchecks(filekind kind, const std::string& file);
  bool exists(const std::string& file);
  void duplicates(filekind kind, const std::string& file);
  void textnodeclashes();
  void noteunreached();
  void markreached();

  void report(severity level, const std::string& file, place p, std::string code,
              std::string message, std::string hint = {}, bool showline = true);
  finding make(severity level, const std::string& file, place p, std::string code,
               std::string message, std::string hint, bool showline);
  findingmaker maker() {
    return [this](severity level, const std::string& file, place p, std::string code,
                  std::string message, std::string hint, bool showline) {
      return make(level, file, p, std::move(code), std::move(message), std::move(hint), showline);
    };
  }
  place statementplace(std::size_t field = 0);
  place recordplace(filekind kind, std::uint32_t number);
  place childplace(std::string_view parent, std::string_view child);
  std::optional<std::pair<std::string, place>> findtext(std::string_view text);
  std::string namehint(std::string_view name, std::string_view prefix = {});
  const std::vector<std::string_view>& definednames(std::string_view prefix);
  linetable& table(filekind k) { return tables_[static_cast<std::size_t>(k)]; }
  std::size_t recordcount(filekind k) const;

  factstore facts_;
  loadstate loads_;
  pagecontext* page_ = nullptr;  // the page being checked, while its steps run
  bool rendered_ = false;        // its text was complete
  bool buildexists_ = false;
  std::string buildpath_;  // the build file as read
  findinglist& out_;
  const checkoptions& options_;
  sourcefiles sources_;

  std::string buildfile_;  // as the user named it
  std::vector<std::size_t> statementlines_;
  const buildrec* statement_ = nullptr;
  std::size_t statementnumber_ = 0;

  filekind loading_ = filekind::build;
  std::string loadingfile_;
  bool loadread_ = false;  // lines of this load were read (not kept from the last one)
  placecounter counter_;
  std::vector<std::size_t> loadlines_;
  std::array<linetable, kinds> tables_;

  filekind bindingpass_ = filekind::htmx;
  // The findings of a file's own text and of its names defined twice, by file.
  std::unordered_map<std::string, std::vector<finding>> rawfindings_, duplicatefindings_;
  std::unordered_set<filepair, keyhash> clashchecked_;
  std::unordered_map<std::string, bool> existing_;
  std::unordered_map<std::string, std::vector<std::string_view>> names_;  // by prefix
  std::unordered_map<hintkey, std::string, keyhash> hints_;
  std::size_t hintbudget_ = 0;  // name comparisons left for the hints of this page
  std::unordered_map<fileline, std::unordered_map<std::string, std::size_t>, keyhash> childcolumns_;
  std::size_t namespage_ = 0;

  std::unordered_set<std::string> textnodes_;  // used on this page (for unreached)
  reachlog reach_;

  pagelog* log_ = nullptr;           // the page's log when pages are checked side by side
  std::optional<filepair> oncekey_;  // findings made on the first page of these files only
};

}  // namespace vantrel::dev
