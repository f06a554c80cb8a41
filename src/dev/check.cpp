#include "dev/check.h"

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

namespace {

void dropconsole(std::string_view) {}

// How many names the "did you mean" hints of one page may compare.
constexpr std::size_t hintcomparisons = 20000000;

// A text node: tag "t" and a v item first.
bool istextnode(const elrec& el) {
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

// --- loads -------------------------------------------------------------------

void checker::beginload(filekind kind, const std::string& file) {
  loading_ = kind;
  loadingfile_ = file;
  loadread_ = false;
  loadlines_.clear();
}

void checker::endload() {
  linetable& t = table(loading_);
  if (loadread_ || recordcount(loading_) == 0) {
    t.lines.swap(loadlines_);
    if (!loadread_) t.lines.clear();
  }
  // Records kept from the last load came from the very same text.
  t.file = loadingfile_;
}

void checker::lineread(std::string_view source, std::size_t offset, int code) {
  if (!loadread_) {
    counter_.reset(source);
    loadread_ = true;
    // The whole text is at hand during the load: its own mistakes are found now.
    if (loading_ != filekind::singletons && !rawfindings_.count(loadingfile_))
      rawfindings_.emplace(loadingfile_, findrawmistakes(loading_, loadingfile_, source, maker()));
  }
  // Past the end of a record, the record's own ")" is the place to show.
  if (code == errnum::readleftover && offset > 0) --offset;
  place p = counter_.at(offset);
  if (code == 0) {
    loadlines_.push_back(p.line);
    return;
  }
  report(severity::error, loadingfile_, p, "badline",
         "this line of the " + std::string(textof(loading_).title) + " cannot be read: " +
             readermeaning(code, loading_) + " (error " + std::to_string(code) + ")",
         readerhint(code, source, offset, loading_));
}

place checker::recordplace(filekind kind, std::uint32_t number) {
  const linetable& t = table(kind);
  if (number < t.lines.size()) return {t.lines[number], 1};
  return {1, 1};
}

place checker::statementplace(std::size_t field) {
  std::size_t line =
      statementnumber_ < statementlines_.size() ? statementlines_[statementnumber_] : 1;
  if (field == 0 || !statement_) return {line, 1};
  std::string text = sources_.line(buildfile_, line);
  const std::string* fields[] = {&statement_->output, &statement_->tree, &statement_->elems,
                                 &statement_->htmx, &statement_->alpine};
  std::size_t from = text.find(',');
  std::size_t at = std::string::npos;
  for (std::size_t k = 1; k <= field && from != std::string::npos; ++k) {
    at = text.find(inquotes(*fields[k]), from);
    from = at == std::string::npos ? at : at + fields[k]->size() + 2;
  }
  if (at == std::string::npos) return {line, 1};
  return {line, at + 2};
}

place checker::childplace(std::string_view parent, std::string_view child) {
  place p = recordplace(filekind::tree, facts_.frag.lookup(parent).number());
  const std::string& file = table(filekind::tree).file;
  // The columns of a line's quoted names, found in one scan of the line.
  auto [at, isnew] = childcolumns_.try_emplace(fileline{file, p.line});
  if (isnew) {
    std::string_view text = sources_.lineview(file, p.line);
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
  if (auto column = at->second.find(std::string(child)); column != at->second.end())
    p.column = column->second;
  return p;
}

// --- whole files ---------------------------------------------------------------

void checker::rawchecks(filekind kind, const std::string& file) {
  auto at = rawfindings_.find(file);
  if (at == rawfindings_.end()) {
    // A load that staged no line, or kept its records: the text is read here.
    sourcefiles once;
    const std::string* text = once.bytes(file);
    if (!text) return;
    at = rawfindings_.emplace(file, findrawmistakes(kind, file, *text, maker())).first;
  }
  for (const finding& f : at->second) add(f);
}

// Names defined twice in the file just loaded: which definition wins.
void checker::duplicates(filekind kind, const std::string& file) {
  auto at = duplicatefindings_.find(file);
  if (at == duplicatefindings_.end()) {
    std::vector<finding> found;
    // Most files define every name once: a look at each record's first record
    // of its name says so without a table.
    auto once = [](const auto& records) {
      const auto& all = records.all();
      for (std::uint32_t k = 0; k < all.size(); ++k)
        if (records.lookup(all[k].name).number() != k) return false;
      return true;
    };
    if (kind == filekind::tree ? once(facts_.frag) : once(facts_.el)) {
      // nothing defined twice
    } else if (kind == filekind::tree) {
      const auto& all = facts_.frag.all();
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        std::uint32_t first = facts_.frag.lookup(all[k].name).number();
        if (first == k) continue;
        found.push_back(make(severity::warning, file, recordplace(kind, k), "definedtwice",
                             "the fragment " + inquotes(all[k].name) +
                                 " is defined again: the first definition (line " +
                                 std::to_string(recordplace(kind, first).line) +
                                 ") wins, this one is never used",
                             "give each fragment one line", true));
      }
    } else if (kind == filekind::elems) {
      // The first text node of a name wins over its other records; without
      // one, the first record does.
      struct firsts {
        std::uint32_t first = 0, text = nameindex::none, count = 0;
      };
      const auto& all = facts_.el.all();
      std::unordered_map<std::string_view, firsts> seen;
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        firsts& f = seen[all[k].name];
        if (f.count++ == 0) f.first = k;
        if (f.text == nameindex::none && istextnode(all[k])) f.text = k;
      }
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        const firsts& f = seen[all[k].name];
        std::uint32_t winner = f.text != nameindex::none ? f.text : f.first;
        if (f.count < 2 || k == winner) continue;
        found.push_back(make(severity::warning, file, recordplace(kind, k), "definedtwice",
                             "the element " + inquotes(all[k].name) + " is defined again: the " +
                                 (f.text != nameindex::none ? "text node" : "first definition") +
                                 " (line " + std::to_string(recordplace(kind, winner).line) +
                                 ") wins, this one is never used",
                             "give each element one line", true));
      }
    }
    at = duplicatefindings_.emplace(file, std::move(found)).first;
  }
  for (const finding& f : at->second) add(f);
}

// A fragment whose name is also a text node's never renders: the text node wins.
void checker::textnodeclashes() {
  const std::string& tree = table(filekind::tree).file;
  const std::string& elems = table(filekind::elems).file;
  filepair key{tree, elems};
  if (!clashchecked_.insert(key).second) return;
  oncekey_ = key;
  const auto& all = facts_.el.all();
  for (std::uint32_t k = 0; k < all.size(); ++k) {
    const elrec& el = all[k];
    if (!istextnode(el)) continue;
    auto frags = facts_.frag.lookup(el.name);
    if (frags.empty()) continue;
    report(severity::warning, tree, recordplace(filekind::tree, frags.number()), "definedtwice",
           "the fragment " + inquotes(el.name) + " is never used: " + inquotes(el.name) +
               " is also a text node (" + elems + " line " +
               std::to_string(recordplace(filekind::elems, k).line) + "), which wins",
           "rename the fragment or the text node");
  }
  oncekey_.reset();
}

// --- names that find nothing -------------------------------------------------------

// The names defined for this page, all of them (prefix empty) or those that
// begin with prefix; gathered once per page.
const std::vector<std::string_view>& checker::definednames(std::string_view prefix) {
  if (namespage_ != statementnumber_ + 1) {
    names_.clear();
    hints_.clear();
    hintbudget_ = hintcomparisons;
    namespage_ = statementnumber_ + 1;
  }
  auto [at, isnew] = names_.try_emplace(std::string(prefix));
  std::vector<std::string_view>& names = at->second;
  if (isnew) {
    auto take = [&](const std::string& name) {
      if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    };
    for (const fragrec& f : facts_.frag.all()) take(f.name);
    for (const elrec& e : facts_.el.all()) take(e.name);
  }
  return names;
}

// "did you mean" a defined name close to name (among those that begin with
// prefix), or empty text; each name is looked up once per page.
std::string checker::namehint(std::string_view name, std::string_view prefix) {
  const auto& candidates = definednames(prefix);
  auto [at, isnew] = hints_.try_emplace(hintkey{std::string(prefix), std::string(name)});
  // A page of very many names and mistakes gets its first hints only.
  if (isnew && hintbudget_ >= candidates.size()) {
    hintbudget_ -= candidates.size();
    auto near = nearname(name, candidates);
    if (near && !numberedsiblings(name, *near))
      at->second = "did you mean " + inquotes(*near) + "?";
  }
  return at->second;
}

// Where a text first stands in the page's elements, HTMX and Alpine files, or
// in an include file one of them names.
std::optional<std::pair<std::string, place>> checker::findtext(std::string_view text) {
  std::vector<std::string> files;
  for (filekind k : {filekind::elems, filekind::htmx, filekind::alpine})
    if (!table(k).file.empty()) files.push_back(table(k).file);
  for (const elrec& el : facts_.el.all())
    for (const attritem& item : el.attrs)
      if (item.k == attritem::kind::v && item.value.size() > 1 && item.value[0] == '@')
        files.push_back(item.value.substr(1));
  for (const std::string& file : files) {
    const std::string* bytes = sources_.bytes(file);
    if (!bytes) continue;
    auto at = bytes->find(text);
    if (at == std::string::npos) continue;
    placecounter counter;
    counter.reset(*bytes);
    place p = counter.at(at);
    // CRs are not columns for the loaders either.
    std::size_t start = bytes->rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    for (std::size_t k = start; k < at; ++k)
      if ((*bytes)[k] == '\r') --p.column;
    return std::pair{file, p};
  }
  return std::nullopt;
}

void checker::unresolved(std::string_view name, std::string_view parent) {
  auto frags = facts_.frag.lookup(name);
  if (parent.empty() && !page_->isdoingmagic) {
    if (name == "~" && frags.empty() && facts_.frag.size() > 0) {
      const std::string& tree = table(filekind::tree).file;
      const std::string* bytes = sources_.bytes(tree);
      bool mark = bytes && bytes->substr(0, 3) == byteordermark;
      report(severity::warning, tree, {1, 1}, "nobody",
             "the tree file defines no body fragment \"~\": the page body is empty",
             mark ? "the file begins with a byte-order mark, which a reader that does not "
                    "expect it takes as part of the first name"
                  : "write the body's children on a line such as: ~, [\"header\", \"main\"]",
             false);
    }
    return;
  }
  auto candidate = getel(*page_, name, nullptr);
  if (!frags.empty()) {
    // A fragment takes its tag from an element line, or else from its name.
    std::string tag = candidate ? std::string(candidate->tag) : "";
    if (candidate && (tag.empty() || ishtmltag(tag))) return;
    report(severity::warning, table(filekind::tree).file,
           recordplace(filekind::tree, frags.number()), "notag",
           candidate ? "the fragment " + inquotes(name) + " takes the tag <" + tag +
                           "> from its name, which is no HTML element"
                     : "the fragment " + inquotes(name) +
                           " has no element line and no \"_\" in its name, so it has no tag: "
                           "the page gets nothing for it and its children",
           "give it an element line, such as: " + std::string(name) + ", " +
               inquotes(ishtmltag(name) ? name : "div") + ", []");
    return;
  }
  bool nothing = !candidate || candidate->tag.empty();
  std::string tag = nothing ? "" : std::string(candidate->tag);
  // A name made into an element is held against the names of its own tag:
  // a mistake in the tag itself makes a tag that is no HTML element.
  std::string near = nothing || !ishtmltag(tag) ? namehint(name) : namehint(name, tag + "_");
  if (!nothing && ishtmltag(tag) && near.empty()) return;  // an element made from its name
  std::string what = nothing
                         ? "the page gets nothing for it"
                         : "the page gets only an empty <" + tag + "> element made from the name";
  std::string hint = !near.empty() ? near
                     : nothing ? "define it in the tree or the elements file, or give it a tag by "
                                 "its name (div_" +
                                     std::string(name) + ")"
                               : "<" + tag +
                                     "> is no HTML element; define the name, or begin it with "
                                     "a tag and \"_\"";
  if (parent.empty()) {
    std::string marker = "!=!" + std::string(name);
    auto where = findtext(marker);
    if (!where) where = findtext("!=! " + std::string(name));  // a blank may stand between
    std::string file = where ? where->first : buildfile_;
    place p = where ? where->second : statementplace();
    report(severity::warning, file, p, "unknowninsert",
           "the magic insert " + inquotes(marker) +
               " names no fragment, element or text node: " + what,
           hint, true);
    return;
  }
  report(severity::warning, table(filekind::tree).file, childplace(parent, name), "unknownname",
         inquotes(name) + " is neither a fragment nor an element: " + what, hint);
}

void checker::textnodeused(std::string_view name) {
  if (options_.unreached) textnodes_.emplace(name);
}

void checker::includemissing(std::string_view name) {
  std::string file(name);
  bool exists = false;
  try {
    exists = fileexists(file) ||
             fileexists(filenamepath(filenamepath(syspath().dir, "templates"), name));
  } catch (const vantrelerror&) {
    // A name the system refuses is as good as missing.
  }
  auto where = findtext("\"@" + file + "\"");
  std::string at = where ? where->first : buildfile_;
  place p = where ? place{where->second.line, where->second.column + 1} : statementplace();
  report(severity::error, at, p, "missinginclude",
         exists ? "the include file " + inquotes(name) + " cannot be read: the text is left out"
                : "the include file " + inquotes(name) +
                      " is in neither the current folder nor the templates folder beside the "
                      "program: the text is left out",
         "include names are relative to the folder vantrel runs in");
}

void checker::unbound(std::string_view name) {
  bool htmx = bindingpass_ == filekind::htmx;
  std::uint32_t number = htmx ? facts_.on.lookup(name).number() : facts_.al.lookup(name).number();
  auto frags = facts_.frag.lookup(name);
  auto els = facts_.el.lookup(name);
  std::string hint;
  if (name == "!" || name == "~")
    hint = "the head and the body carry no id: bind an element inside them";
  else if (!frags.empty() || !els.empty())
    hint = page_->done.marked(name, frags.number(), els.number())
               ? inquotes(name) + " is on the page, but without a tag of its own"
               : inquotes(name) + " is defined, but this page does not place it";
  else
    hint = namehint(name).empty() ? "no fragment or element has this name" : namehint(name);
  report(severity::warning, table(bindingpass_).file, recordplace(bindingpass_, number),
         "unboundbinding",
         "no element of the page has id=\"" + std::string(name) + "\": this " +
             (htmx ? "HTMX" : "Alpine") + " binding is not applied",
         hint);
}

// --- the run -----------------------------------------------------------------

bool checker::startup() {
  std::string text;
  for (const std::string& word : options_.buildfile) text += (text.empty() ? "" : " ") + word;
  std::size_t blanks = text.find_first_not_of(" \t");
  text = blanks == std::string::npos ? "" : text.substr(blanks);
  buildpath_ = getbuildfilename(text);
  buildfile_ = text.empty() ? "build.vant.txt" : buildpath_;
  return loadstartup(facts_, loads_, buildpath_, *this) && buildexists_;
}

// Whether a file exists, as the loaders see it; asked once per name.
bool checker::exists(const std::string& file) {
  auto [at, isnew] = existing_.try_emplace(file, true);
  if (isnew) {
    // The very name, wildcards and all, as the loaders open it.
    entryinfo info;
    if (!fs().queryentry(file, info) || info.kind == entrykind::missing) {
      try {
        at->second = fileexists(file);
      } catch (const vantrelerror&) {
        // A name the system refuses: the load reports it.
      }
    }
  }
  return at->second;
}

// The file kind of a load step, and the build line's field that names it.
filekind kindof(runstep step) {
  switch (step) {
    case runstep::build: return filekind::build;
    case runstep::singletons: return filekind::singletons;
    case runstep::tree: return filekind::tree;
    case runstep::elems: return filekind::elems;
    case runstep::htmx: return filekind::htmx;
    default: return filekind::alpine;
  }
}

std::size_t fieldof(runstep step) {
  return static_cast<std::size_t>(step) - static_cast<std::size_t>(runstep::tree) + 1;
}

void checker::beforeload(runstep step, const std::string& file) {
  filekind kind = kindof(step);
  if (step == runstep::build) {
    try {
      buildexists_ = fileexists(file);
    } catch (const vantrelerror&) {
      buildexists_ = false;
    }
    beginload(kind, buildfile_);
    return;
  }
  if (step == runstep::singletons) {
    // Without a build file nothing else is worth saying.
    if (!buildexists_) return;
    bool havesingletons = false;
    try {
      havesingletons = fileexists(file);
    } catch (const vantrelerror&) {
    }
    if (!havesingletons)
      report(severity::warning, file, {1, 1}, "nosingletons",
             "the singletons file is missing beside the program: no tag counts as void, so br, "
             "img and the like get end tags",
             "copy singletons.dat.txt from the Vantrel sources' data folder beside the program",
             false);
    beginload(kind, file);
    return;
  }
  if (!file.empty() && !exists(file)) {
    const char* loses = kind == filekind::tree    ? "no fragments"
                        : kind == filekind::elems ? "no elements"
                        : kind == filekind::htmx  ? "no HTMX bindings"
                                                  : "no Alpine bindings";
    report(severity::error, buildfile_, statementplace(fieldof(step)), "missingfile",
           "the " + std::string(textof(kind).title) + " " + inquotes(file) +
               " does not exist: the page gets " + loses,
           "names in the build file are relative to the folder vantrel runs in, not to the "
           "build file");
  }
  beginload(kind, file);
}

void checker::afterload(runstep step, const std::string& file, int failed) {
  filekind kind = kindof(step);
  // The build file's lines are the statements' lines; the singletons' are no one's.
  if (step != runstep::build && step != runstep::singletons) endload();
  if (step == runstep::build) {
    if (!buildexists_) {
      report(severity::error, buildfile_, {1, 1}, "nobuildfile", "the build file does not exist",
             "run in the folder of the site, or name the build file: vantrel-dev check site "
             "reads site.vant.txt",
             false);
    } else if (failed) {
      report(severity::error, buildfile_, {1, 1}, "unreadablefile",
             "the build file cannot be read: " + errortext(failed) + " (error " +
                 std::to_string(failed) + "); no page is built",
             "vantrel writes \"Error " + std::to_string(failed) +
                 " when processing build file\" and builds nothing",
             false);
    } else {
      statementlines_ = loadlines_;
      rawchecks(filekind::build, buildpath_);
      if (facts_.build.empty() && !loadread_)
        report(severity::error, buildfile_, {1, 1}, "emptybuildfile",
               "the build file holds no build statement: no page is built",
               "write one line per page: " + std::string(textof(filekind::build).record), false);
    }
    return;
  }
  if (step == runstep::singletons) {
    if (failed && buildexists_)
      report(severity::error, file, {1, 1}, "unreadablefile",
             "the singletons file cannot be read: " + errortext(failed) + " (error " +
                 std::to_string(failed) + "); no page is built",
             "vantrel writes \"Error " + std::to_string(failed) +
                 " when processing singletons\" and builds nothing",
             false);
    return;
  }
  if (failed) {
    report(severity::error, buildfile_, statementplace(fieldof(step)), "unreadablefile",
           "the " + std::string(textof(kind).title) + " " + inquotes(file) + " cannot be read: " +
               errortext(failed) + " (error " + std::to_string(failed) + "); the page is not built",
           "vantrel writes \"Error " + std::to_string(failed) + " when processing " +
               std::string(kind == filekind::tree    ? "tree"
                           : kind == filekind::elems ? "elems"
                           : kind == filekind::htmx  ? "htmx"
                                                     : "alpine") +
               "\" and goes on with the next page");
    return;
  }
  if (!file.empty() && exists(file)) rawchecks(kind, file);
  if (kind == filekind::tree || kind == filekind::elems) duplicates(kind, file);
}

void checker::pagebegins(pagecontext& page) {
  page_ = &page;
  textnodeclashes();
}

void checker::beforestep(runstep step) {
  if (step == runstep::htmxpass) bindingpass_ = filekind::htmx;
  if (step == runstep::alpinepass) bindingpass_ = filekind::alpine;
}

void checker::refused(runstep step, magicresult magic) {
  const buildrec& statement = *statement_;
  if (step == runstep::assembly) {
    report(severity::error, buildfile_, statementplace(), "bareroot",
           "a root renders as its own bare name (\"Definition of <head> and/or <body> not "
           "found!\"): the page is not written",
           "a text node named \"!\" or \"~\" must not hold its own name");
    return;
  }
  if (magic == magicresult::endless) {
    std::optional<place> self;
    const auto& all = facts_.el.all();
    for (std::uint32_t k = 0; k < all.size() && !self; ++k)
      if (istextnode(all[k]) &&
          all[k].attrs.front().value.find("!=!" + all[k].name) != std::string::npos)
        self = recordplace(filekind::elems, k);
    report(severity::error, self ? table(filekind::elems).file : buildfile_,
           self.value_or(statementplace()), "endlessinserts",
           "the magic inserts of the page " + inquotes(statement.output) +
               " never end: the page is not written",
           "a text node, or an include file, holds !=! and its own name, or text nodes "
           "insert each other in a ring");
    return;
  }
  report(severity::error, buildfile_, statementplace(), "emptyinsert",
         "a magic insert \"!=!\" at the end of the page names nothing: the page is not "
         "written",
         "write a name right after !=!, or write !&#61;! for the text itself");
}

void checker::rendered(pagecontext&) {
  rendered_ = true;
  markreached();
}

// What writing the page would meet, asked as writefile asks it.
void checker::checkoutput(const buildrec& statement) {
  if (auto mistake = outputmistake(statement.output, whywritefails(statement.output)))
    report(severity::error, buildfile_, statementplace(), mistake->code, mistake->message,
           mistake->hint);
}

void checker::markreached() {
  if (!options_.unreached) return;
  auto mark = [&](filekind kind, auto& records, auto reachedfn) {
    const std::string& file = table(kind).file;
    if (file.empty()) return;
    auto [r, isnew] = reach_.open(kind == filekind::tree, file, statementnumber_);
    const auto& all = records.all();
    if (isnew) {
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        r->names.push_back(all[k].name);
        r->lines.push_back(recordplace(kind, k).line);
        r->reached.push_back(records.lookup(all[k].name).number() != k);  // a later duplicate
      }
    }
    for (std::uint32_t k = 0; k < all.size() && k < r->reached.size(); ++k)
      if (!r->reached[k] && reachedfn(all[k].name)) r->reached[k] = 1;
  };
  auto isreached = [&](const std::string& name) {
    return page_->done.marked(name, facts_.frag.lookup(name).number(),
                              facts_.el.lookup(name).number()) ||
           textnodes_.count(name) > 0;
  };
  mark(filekind::tree, facts_.frag, isreached);
  mark(filekind::elems, facts_.el, isreached);
  textnodes_.clear();
}

void checker::noteunreached() {
  reach_.eachunreached(
      [&](const std::string& file, bool tree, const std::string& name, std::size_t line) {
        report(severity::note, file, {line, 1}, "unreached",
               std::string(tree ? "the fragment " : "the element ") + inquotes(name) +
                   " is never reached from \"!\" or \"~\" on any page that uses this file",
               {}, false);
      });
}

bool checker::checkpage(const buildrec& statement, std::size_t number) {
  statement_ = &statement;
  statementnumber_ = number;
  out_.setpage(number + 1);
  rendered_ = false;
  try {
    renderstatement(facts_, loads_, statement, *this);
  } catch (const vantrelerror& e) {
    page_ = nullptr;
    report(severity::error, buildfile_, statementplace(), "fatalerror",
           "building this page ends the run with error " + std::to_string(e.number()) +
               ": no later page is built",
           e.number() == errnum::toomanyblanks ? "a negative indentation setting makes this" : "");
    return false;
  }
  page_ = nullptr;
  if (rendered_) checkoutput(statement);
  return true;
}

bool checker::checkinorder(const std::vector<buildrec>& statements) {
  for (std::size_t k = 0; k < statements.size(); ++k)
    if (!checkpage(statements[k], k)) return false;
  return true;
}

// One worker's share: runs of statements taken in turn until none is left or
// an earlier page ended the run.
void checker::checkpages(const std::vector<buildrec>& statements, std::atomic<std::size_t>& next,
                         std::atomic<std::size_t>& fatalat, std::vector<pagelog>& logs,
                         std::size_t atonce) {
  for (;;) {
    std::size_t from = next.fetch_add(atonce);
    if (from >= statements.size()) return;
    std::size_t to = std::min(from + atonce, statements.size());
    for (std::size_t k = from; k < to; ++k) {
      if (k > fatalat.load()) return;
      log_ = &logs[k];
      bool goes = checkpage(statements[k], k);
      log_ = nullptr;
      if (goes) continue;
      logs[k].fatal = true;
      std::size_t seen = fatalat.load();
      while (k < seen && !fatalat.compare_exchange_weak(seen, k)) {
      }
      return;
    }
  }
}

void checker::checksidebyside(const std::vector<buildrec>& statements, std::size_t workers) {
  std::vector<pagelog> logs(statements.size());
  std::vector<findinglist> unused(workers);
  std::vector<std::unique_ptr<checker>> checkers;
  for (std::size_t w = 0; w < workers; ++w)
    checkers.push_back(std::make_unique<checker>(*this, unused[w]));
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> fatalat = statements.size();
  std::size_t atonce = std::clamp<std::size_t>(statements.size() / (8 * workers), 1, mostatonce);
  std::exception_ptr failure;
  std::mutex failing;
  std::vector<std::function<void()>> jobs;
  for (std::size_t w = 0; w < workers; ++w)
    jobs.emplace_back([&, w] {
      try {
        checkers[w]->checkpages(statements, next, fatalat, logs, atonce);
      } catch (...) {
        std::scoped_lock hold(failing);
        if (!failure) failure = std::current_exception();
        fatalat.store(0);
      }
    });
  threadpool().run(std::move(jobs));
  if (failure) std::rethrow_exception(failure);
  std::size_t last = std::min(fatalat.load(), statements.size() - 1);
  if (last + 1 < statements.size() && options_.unreached) {
    // The workers reached files on pages that are never built: only a check
    // in order tells which files the built pages reach.
    checkinorder(statements);
    return;
  }
  std::unordered_map<filepair, std::size_t, keyhash> firstpage;
  for (std::size_t k = 0; k <= last; ++k) {
    out_.setpage(k + 1);
    for (pagelog::logged& l : logs[k].found) {
      if (l.once && firstpage.try_emplace(*l.once, k).first->second != k) continue;
      out_.add(std::move(l.f));
    }
  }
  if (options_.unreached) {
    std::vector<const reachlog*> seen;
    seen.reserve(checkers.size());
    for (const auto& w : checkers) seen.push_back(&w->reach_);
    reach_.merge(seen);
  }
}

void checker::run() {
  if (!startup()) return;
  std::vector<buildrec> statements(facts_.build.begin(), facts_.build.end());
  facts_.build.clear();
  std::unordered_map<std::string_view, std::size_t> readers;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    const buildrec& b = statements[k];
    out_.describepage(k + 1, {b.output, k < statementlines_.size() ? statementlines_[k] : 1});
    for (const std::string* file : {&b.tree, &b.elems, &b.htmx, &b.alpine})
      if (!file->empty() && ++readers[*file] == 2) out_.sharedfile(*file);
  }
  // Two statements with one output: the later page replaces the earlier.
  std::unordered_map<std::string, std::size_t> outputs;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    auto [at, isnew] = outputs.try_emplace(statements[k].output, k);
    if (isnew) continue;
    statement_ = &statements[k];
    statementnumber_ = k;
    report(severity::warning, buildfile_, statementplace(), "definedtwice",
           "the page " + inquotes(statements[k].output) + " is also built by line " +
               std::to_string(statementlines_[at->second]) +
               ": this statement wins, its page replaces the earlier one",
           "give each page its own output name");
    at->second = k;
  }
  std::size_t workers = std::min(poolforhardware(statements.size()).workers, statements.size());
  if (workers < 2)
    checkinorder(statements);
  else
    checksidebyside(statements, workers);
  out_.setpage(0);
  if (options_.unreached) noteunreached();
}

}  // namespace

checkresult collectfindings(const checkoptions& options) {
  checkresult result;
  setconsolesink(dropconsole);
  try {
    checker c(result.findings, options);
    c.run();
    result.buildfile = c.buildfile();
  } catch (...) {
    setconsolesink(nullptr);
    throw;
  }
  setconsolesink(nullptr);
  return result;
}

int runcheck(const checkoptions& options) {
  checkresult result;
  try {
    result = collectfindings(options);
  } catch (const std::bad_alloc&) {
    write("vantrel-dev check: memory ran out\n");
    return 1;
  }
  const findinglist& found = result.findings;
  try {
    write(options.format == reportformat::json ? jsonreport(found) : textreport(found));
  } catch (const vantrelerror&) {
    return 1;  // an unwritten report must not pass for a clean site
  }
  bool failed =
      found.count(severity::error) > 0 || (options.strict && found.count(severity::warning) > 0);
  return failed ? 1 : 0;
}

}  // namespace vantrel::dev
