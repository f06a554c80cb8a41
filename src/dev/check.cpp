/*
 * Builds each page of a site in memory with the loaders, assembly and passes of a real run, and
 * turns what goes wrong into findings. The checker is the observer those parts call back; it turns
 * names and record numbers into file places through line tables gathered during the loads.
 * Start-up comes first, then for each statement the four loads, assembly, magic inserts, HTMX and
 * Alpine. With two or more workers each has its own checker and store, and fills a log per page;
 * the logs are merged in statement order.
 */
#include "dev/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <filesystem>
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
#include "dev/findings.h"
#include "dev/names.h"
#include "dev/nativepath.h"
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

namespace vantrel::dev {

namespace {

// The values index kindtexts and tables_, so a new kind needs a row in kindtexts at the same
// position and a higher count in kinds.
enum class filekind { build, singletons, tree, elems, htmx, alpine };
constexpr std::size_t kinds = 6;

struct kindtext {
  const char* title;   // "elements file"
  const char* record;  // how a line of it reads
};

constexpr std::array<kindtext, kinds> kindtexts = {{
    {"build file", "page.html, \"tree file\", \"elements file\", \"HTMX file\", \"Alpine file\""},
    {"singletons file", "a void tag name alone, such as br"},
    {"tree file", "name, [\"child\", \"child\"]"},
    {"elements file",
     "name, \"tag\", [nv(\"attribute\", \"value\"), n(\"attribute\"), v(\"text\")]"},
    {"HTMX file",
     "name, \"trigger\", \"request attribute\", \"its value\", \"target\", \"swap\", []"},
    {"Alpine file", "name, [nv(\"attribute\", \"value\")]"},
}};

const kindtext& textof(filekind k) { return kindtexts[static_cast<std::size_t>(k)]; }

// Puts quotes around the text and escapes nothing. statementplace also searches the build line for
// the result, so it must stay byte for byte what a quoted field looks like.
std::string inquotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// What a reader error number says about a line.
std::string readermeaning(int code) {
  switch (code) {
    case 1031: return "a number out of range";
    case 1047: return "the record ends at this \")\", and something follows it";
    case 1401: return "a number is expected";
    case 1403: return "a text in double quotes is expected";
    case 1405: return "a list in [ ] is expected";
    case 1406: return "\",\" or \"]\" is expected after a list item";
    case 1407: return "nv(...), v(...) or n(...) is expected";
    case 1408: return "\"(\" is expected";
    case 1409: return "\",\" or \")\" is expected after a field";
    default: return "the line cannot be read";
  }
}

// What a file error number says.
std::string filemeaning(int code) {
  switch (code) {
    case 7002: return "the file does not exist";
    case 7003: return "a folder on the way does not exist";
    case 7005: return "access is denied, or it is a folder";
    case 7032: return "another program has locked it";
    case 7112: return "the disk is full";
    case 1001: return "memory ran out";
    case 1135: return "the name is too long";
    default: return "the system reported a failure";
  }
}

// A hint for a line the reader stopped in, from the bytes around the stop.
std::string readerhint(int code, std::string_view source, std::size_t offset, filekind kind) {
  // An offset at or past the end reads as a line feed, so a stop at the end of the text is treated
  // like a stop at a line end. The tests below go from the most specific to the general one, and
  // the first that fits wins.
  char at = offset < source.size() ? source[offset] : '\n';
  char before = offset > 0 && offset <= source.size() ? source[offset - 1] : '\n';
  if (at == '\t') return "only blanks may stand between fields: replace the tab with a blank";
  if (code == 1407 && before == ' ') return "no blank may stand between nv, v or n and its \"(\"";
  if ((code == 1403 || code == 1407) && at == ']')
    return "a comma before \"]\" asks for one more item";
  // An unquoted field: in a line such as p_1, div, [] the reader stops at the d, the word runs up
  // to the comma, and the hint shows "div" in quotes. The line-end test above also keeps the
  // offset inside the source for substr.
  if (code == 1403 && at != '\n' && at != '\r') {
    std::size_t end = source.find_first_of(",)] \t\n", offset);
    std::string_view word =
        source.substr(offset, end == std::string_view::npos ? end : end - offset);
    if (!word.empty() && word.find('"') == std::string_view::npos)
      return "write the text in double quotes: " + inquotes(word);
  }
  if (code == 1409 && (at == '\n' || at == '\r' || offset >= source.size()))
    return "a closing double quote is missing: the text runs to the end of the line";
  if (code == 1047) return "remove the extra \")\", or what follows it";
  return std::string("a line of the ") + textof(kind).title + " reads: " + textof(kind).record;
}

// The console sink during a check: the lines that the shared code writes for a normal run would
// otherwise mix with the report.
void dropconsole(std::string_view) {}

// How many names the "did you mean" hints of one page may compare.
constexpr std::size_t hintcomparisons = 20000000;

// A text node: tag "t" and a v item first.
bool istextnode(const elrec& el) {
  // Must agree with the test that the assembly makes for a text node, or the findings would name
  // another winner than the page shows.
  return el.tag == "t" && !el.attrs.empty() && el.attrs.front().k == attritem::kind::v;
}

// The lines of the records of one load, by record number.
struct linetable {
  // The entry at index k is the line, counted from 1, of record k in the store. This holds because
  // a line is added only when a record is reported as read.
  std::string file;
  std::vector<std::size_t> lines;
};

// What the unreached note needs of one file: each record's name and line
// and whether a page reached it.
struct reach {
  // The three lists run side by side by record number. They are copies, because the store holds
  // the records of other files by the time the notes are written.
  std::vector<std::string> names;
  std::vector<std::size_t> lines;
  std::vector<char> reached;
};

// What checking one page found, kept until the pages before it are merged:
// its findings in the order they came, and whether the run ends there.
struct pagelog {
  struct logged {
    // The finding is complete, with its source line already cut out, so merging needs no access to
    // the worker's files.
    finding f;
    std::string once;  // made on the first page of this key only, or empty
  };
  std::vector<logged> found;
  bool fatal = false;
};

// Pages checked side by side are dealt out in runs of up to this many
// statements, so that a worker's next statement mostly names the files of its
// last one; a small site in runs small enough to keep every worker busy.
constexpr std::size_t mostatonce = 32;

// Lives for a whole run, or for one worker's share of it. Its caches are keyed by file name and
// are not refreshed, so an input is taken to stay the same while the check runs.
class checker : public observer {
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
  // Not copyable: the load state points back at this object, and the page context refers to its
  // store, so a plain copy would report to the old checker.
  checker(const checker&) = delete;
  checker& operator=(const checker&) = delete;
  ~checker() override = default;

  void run();

  // These are called in the middle of a load or of a page. They read loading_, page_, bindingpass_
  // and the statement fields, which must therefore be set before the call that leads to them.
  void lineread(std::string_view source, std::size_t offset, int code) override;
  void unresolved(std::string_view name, std::string_view parent) override;
  void textnodeused(std::string_view name) override;
  void includemissing(std::string_view name) override;
  void unbound(std::string_view name) override;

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
  void mergereach(std::vector<std::unique_ptr<checker>>& workers);
  void add(finding f);
  bool loadinput(filekind kind, const std::string& file, std::size_t field);
  void checkoutput(const buildrec& statement);
  void afterpasses();

  void beginload(filekind kind, const std::string& file);
  void endload();

  void rawchecks(filekind kind, const std::string& file);
  std::vector<finding> findrawmistakes(filekind kind, const std::string& file,
                                       std::string_view text);
  bool exists(const std::string& file);
  void duplicates(filekind kind, const std::string& file);
  void textnodeclashes();
  void noteunreached();
  void markreached();

  void report(severity level, const std::string& file, place p, std::string code,
              std::string message, std::string hint = {}, bool showline = true);
  finding make(severity level, const std::string& file, place p, std::string code,
               std::string message, std::string hint, bool showline);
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
  // Made anew for each page by emplace, so the done marks start empty. It refers to facts_, which
  // must not be reloaded between assembly and markreached.
  std::optional<pagecontext> page_;  // the page being checked
  findinglist& out_;
  const checkoptions& options_;
  sourcefiles sources_;

  std::string buildfile_;  // as the user named it
  std::vector<std::size_t> statementlines_;
  // Points into the statement list of the run, which has to outlive the page being checked.
  const buildrec* statement_ = nullptr;
  std::size_t statementnumber_ = 0;

  filekind loading_ = filekind::build;
  std::string loadingfile_;
  bool loadread_ = false;  // lines of this load were read (not kept from the last one)
  placecounter counter_;
  // The lines of the load under way; endload moves them into the table of its kind once it is
  // known that the records are new.
  std::vector<std::size_t> loadlines_;
  std::array<linetable, kinds> tables_;

  filekind bindingpass_ = filekind::htmx;
  // Holds the mistakes in a file's raw text under the file's name, and its repeated definitions
  // under the name with a \x01 byte before it.
  std::unordered_map<std::string, std::vector<finding>> filefindings_;
  std::unordered_set<std::string> clashchecked_;
  std::unordered_map<std::string, bool> existing_;
  std::unordered_map<std::string, bool> folders_;  // output folders: whether they exist
  // The views point into the records in facts_, so the lists are good for one page only and
  // definednames drops them when the statement changes.
  std::unordered_map<std::string, std::vector<std::string_view>> names_;  // by prefix
  std::unordered_map<std::string, std::string> hints_;
  std::size_t hintbudget_ = 0;  // name comparisons left for the hints of this page
  // From a file name, a zero byte and a line number to the column of each quoted name on that
  // line. A fragment with many unknown children then costs one scan of its line.
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> childcolumns_;
  // The statement number plus one, so that 0 can mean that no page's names were gathered yet.
  std::size_t namespage_ = 0;

  std::unordered_set<std::string> textnodes_;  // used on this page (for unreached)
  // Kept apart for tree and elements files, because record numbers of the two kinds have nothing
  // to do with each other.
  std::unordered_map<std::string, reach> reachtree_, reachelems_;
  std::vector<std::string> reachorder_;
  // Where each file of reachorder_ came up: the page and which map (tree 0).
  std::vector<std::pair<std::size_t, int>> reachfirst_;

  // Null when pages are checked in order; findings then go straight to out_.
  pagelog* log_ = nullptr;  // the page's log when pages are checked side by side
  std::string oncekey_;     // the key of findings made on the first page of it only
};

// All findings pass through here, so this one test decides between a page's log and the final
// list. The once key in force at this moment travels with the logged finding.
void checker::add(finding f) {
  if (log_)
    log_->found.push_back({std::move(f), oncekey_});
  else
    out_.add(std::move(f));
}

// Counts what the store holds now, whether read by this load or kept from an earlier one; endload
// needs it to tell an empty load from a kept one.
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
  f.column = p.column;
  f.level = level;
  f.code = std::move(code);
  f.message = std::move(message);
  f.hint = std::move(hint);
  // Callers pass false where the place has no line worth showing, as for a file that does not
  // exist, or where they fill in the line text themselves.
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
  // Has to run before the matching consult call: lineread uses these fields to know which file a
  // line belongs to and whether it is the first of this load.
  loading_ = kind;
  loadingfile_ = file;
  loadread_ = false;
  loadlines_.clear();
}

void checker::endload() {
  linetable& t = table(loading_);
  // There are three cases. Lines were read: the new table replaces the old. None were read and the
  // store is empty: the table is emptied. None were read but records are there: the loader kept
  // them, as when two pages in a row use one tree file, and the old line numbers still fit.
  if (loadread_ || recordcount(loading_) == 0) {
    t.lines.swap(loadlines_);
    if (!loadread_) t.lines.clear();
  }
  // Records kept from the last load came from the very same text.
  t.file = loadingfile_;
}

void checker::lineread(std::string_view source, std::size_t offset, int code) {
  // The first line reported in a load brings the whole source, so the position counter is set up
  // here once and not for each line.
  if (!loadread_) {
    counter_.reset(source);
    loadread_ = true;
    // The whole text is at hand during the load: its own mistakes are found now.
    if (loading_ != filekind::singletons && !filefindings_.count(loadingfile_))
      filefindings_.emplace(loadingfile_, findrawmistakes(loading_, loadingfile_, source));
  }
  // Past the end of a record, the record's own ")" is the place to show.
  if (code == 1047 && offset > 0) --offset;
  // Turns the byte offset into a line and column of the text as the loader sees it.
  place p = counter_.at(offset);
  // Code 0 means a record was read. Only then is a line added; a bad line adds none, which keeps
  // index k of the table in step with record k of the store.
  if (code == 0) {
    loadlines_.push_back(p.line);
    return;
  }
  report(severity::error, loadingfile_, p, "badline",
         "this line of the " + std::string(textof(loading_).title) +
             " cannot be read: " + readermeaning(code) + " (error " + std::to_string(code) + ")",
         readerhint(code, source, offset, loading_));
}

// A number beyond the table, such as that of a name without a record, gives the start of the file
// and not a read past the end.
place checker::recordplace(filekind kind, std::uint32_t number) {
  const linetable& t = table(kind);
  if (number < t.lines.size()) return {t.lines[number], 1};
  return {1, 1};
}

// Field 0 stands for the whole statement; 1 to 4 are the tree, elements, HTMX and Alpine files in
// the order of the build line.
place checker::statementplace(std::size_t field) {
  std::size_t line =
      statementnumber_ < statementlines_.size() ? statementlines_[statementnumber_] : 1;
  if (field == 0 || !statement_) return {line, 1};
  std::string text = sources_.line(buildfile_, line);
  const std::string* fields[] = {&statement_->output, &statement_->tree, &statement_->elems,
                                 &statement_->htmx, &statement_->alpine};
  // Each search starts behind the field before it, so one name used twice gets two places. In
  // a.html, "x", "x" the search for field 2 finds the first quote at offset 8, goes on from 11,
  // finds the next at 13, and gives column 15, the second x.
  std::size_t from = text.find(',');
  std::size_t at = std::string::npos;
  for (std::size_t k = 1; k <= field && from != std::string::npos; ++k) {
    at = text.find(inquotes(*fields[k]), from);
    from = at == std::string::npos ? at : at + fields[k]->size() + 2;
  }
  // The field does not stand in the line in this quoted form, so the start of the statement has to
  // do.
  if (at == std::string::npos) return {line, 1};
  return {line, at + 2};
}

place checker::childplace(std::string_view parent, std::string_view child) {
  // The walk renders the children of a name's first fragment record, so that record's line is the
  // one that lists the child.
  place p = recordplace(filekind::tree, facts_.frag.lookup(parent).number());
  const std::string& file = table(filekind::tree).file;
  // The columns of a line's quoted names, found in one scan of the line.
  auto [at, isnew] = childcolumns_.try_emplace(file + '\0' + std::to_string(p.line));
  if (isnew) {
    std::string_view text = sources_.lineview(file, p.line);
    std::size_t from = text.find(',');
    while (from != std::string_view::npos) {
      std::size_t open = text.find('"', from);
      if (open == std::string_view::npos) break;
      std::size_t close = text.find('"', open + 1);
      if (close == std::string_view::npos) break;
      // try_emplace keeps the first place of a repeated child. For ul_nav, ["li_1", "li_2"] the
      // opening quotes are at offsets 9 and 17, giving columns 11 and 19: one to step past the
      // quote and one because columns count from 1.
      at->second.try_emplace(std::string(text.substr(open + 1, close - open - 1)), open + 2);
      from = close + 1;
    }
  }
  if (auto column = at->second.find(std::string(child)); column != at->second.end())
    p.column = column->second;
  return p;
}

// --- whole files ---------------------------------------------------------------

// The mistakes of a file's text that the loaders do not see: a byte-order
// mark, CRs without LF, blanks before a line's first field. text is the file
// as the loader read it; only when that is not the file's bytes (a CR, or a
// mark the loader skipped, was dropped) are the bytes read again.
std::vector<finding> checker::findrawmistakes(filekind kind, const std::string& file,
                                              std::string_view text) {
  std::vector<finding> found;
  std::error_code ec;
  std::optional<std::string> bytes;
  auto size = std::filesystem::file_size(nativepath(file), ec);
  // Equal sizes mean the loader dropped nothing, so the text at hand serves and a second read is
  // saved. A failed size query also leads to the read.
  if (ec || size != text.size()) {
    sourcefiles once;
    const std::string* read = once.bytes(file);
    if (!read) return found;
    // A copy, because the bytes belong to the local reader, which ends with this block, while text
    // is used until the function returns.
    bytes = *read;
    text = *bytes;
  }
  if (text.substr(0, byteordermark.size()) == byteordermark)
    // vantrel skips the mark, so it is only a note: other tools may not.
    found.push_back(make(severity::note, file, {1, 1}, "byteordermark",
                         "the file begins with a byte-order mark (the bytes EF BB BF), which "
                         "vantrel skips",
                         "a reader that does not expect the mark takes it as part of the first "
                         "line; save the file as UTF-8 without a byte-order mark to be safe",
                         false));
  // Only the first such CR is reported. If the text has no LF at all the message speaks of the
  // whole file, otherwise of the one line.
  if (auto cr = lonecr(text)) {
    bool only = text.find('\n') == std::string_view::npos;
    found.push_back(make(severity::warning, file, *cr, "crlineends",
                         only ? "the lines of this file end in CR alone: every CR is dropped on "
                                "reading, so the whole file is read as one line"
                              : "this line ends in CR alone: every CR is dropped on reading, so "
                                "it runs on into the next line",
                         "save the file with LF or CR LF line ends", false));
  }
  if (kind == filekind::singletons) return found;
  for (std::size_t line : linesstartingblank(text)) {
    std::string shown = lineof(text, line);
    std::string_view rest(shown);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The cases are tried in this order because a comment may hold commas or quotes too. A line of
    // two blanks and nav, ["a"] reaches the last case: its name is "  nav", so a lookup of "nav"
    // misses it.
    std::string message;
    if (rest.substr(0, 2) == "//")
      message =
          "a comment must begin in the first column: with blanks or tabs before \"//\" "
          "this line is no comment";
    else if (rest.front() == '"')
      message = "a quoted first field must begin in the first column";
    else if (rest.find(',') == std::string_view::npos)
      message = "this line begins with blanks or tabs and holds no comma: it is ignored";
    else
      message = "this line begins with blanks or tabs, which become part of the name " +
                inquotes(shown.substr(0, shown.find(','))) + ": no lookup of " +
                inquotes(std::string(rest.substr(0, rest.find(',')))) + " finds it";
    finding f = make(severity::warning, file, {line, 1}, "leadingblanks", message,
                     "remove the blanks and tabs at the start of the line", false);
    // The line is taken from the text already at hand, so the finding was made without a lookup in
    // sources_.
    f.linetext = shown;
    found.push_back(std::move(f));
  }
  return found;
}

void checker::rawchecks(filekind kind, const std::string& file) {
  // The findings are worked out once per file but added for each page that loads it, so that every
  // such page has them on its account.
  auto at = filefindings_.find(file);
  if (at == filefindings_.end()) {
    // A load that staged no line, or kept its records: the text is read here.
    sourcefiles once;
    const std::string* text = once.bytes(file);
    if (!text) return;
    at = filefindings_.emplace(file, findrawmistakes(kind, file, *text)).first;
  }
  for (const finding& f : at->second) add(f);
}

// Names defined twice in the file just loaded: which definition wins.
void checker::duplicates(filekind kind, const std::string& file) {
  // The extra first byte keeps this entry apart from the raw mistakes of the same file in the same
  // map.
  std::string key = "\x01" + file;
  auto at = filefindings_.find(key);
  if (at == filefindings_.end()) {
    std::vector<finding> found;
    // Most files define every name once: a look at each record's first record
    // of its name says so without a table.
    auto once = [](const auto& records) {
      // A lookup gives the number of the first record of a name. If that is not k, record k
      // repeats an earlier name, and the slower search below is needed.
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
        // The assembly takes the first fragment record of a name, so each later one is reported
        // with the line of the first.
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
        // For one name: its first record, its first text node if there is one, and how many
        // records it has.
        std::uint32_t first = 0, text = nameindex::none, count = 0;
      };
      const auto& all = facts_.el.all();
      std::unordered_map<std::string_view, firsts> seen;
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        firsts& f = seen[all[k].name];
        // The count is 0 only at the first record, so first is set once; text likewise keeps the
        // earliest text node.
        if (f.count++ == 0) f.first = k;
        if (f.text == nameindex::none && istextnode(all[k])) f.text = k;
      }
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        const firsts& f = seen[all[k].name];
        // If records 5 and 9 share a name and only 9 is a text node, 9 wins and 5 is reported. If
        // neither is one, 5 wins and 9 is reported.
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
    // An empty list is stored as well, so that a file without repeats is not searched again for
    // the next page.
    at = filefindings_.emplace(key, std::move(found)).first;
  }
  for (const finding& f : at->second) add(f);
}

// A fragment whose name is also a text node's never renders: the text node wins.
void checker::textnodeclashes() {
  const std::string& tree = table(filekind::tree).file;
  const std::string& elems = table(filekind::elems).file;
  std::string key = tree + '\0' + elems;
  // A pair of tree and elements file is compared once per checker, however many pages share it.
  if (!clashchecked_.insert(key).second) return;
  // Each worker has its own clashchecked_, so two workers can find the same clash. The key lets
  // the merge keep the findings of the first page only, as a check in order would.
  oncekey_ = "\x02" + key;
  const auto& all = facts_.el.all();
  for (std::uint32_t k = 0; k < all.size(); ++k) {
    const elrec& el = all[k];
    if (!istextnode(el)) continue;
    // The store holds this page's tree file, so a hit means that both files define the name.
    auto frags = facts_.frag.lookup(el.name);
    if (frags.empty()) continue;
    report(severity::warning, tree, recordplace(filekind::tree, frags.number()), "definedtwice",
           "the fragment " + inquotes(el.name) + " is never used: " + inquotes(el.name) +
               " is also a text node (" + elems + " line " +
               std::to_string(recordplace(filekind::elems, k).line) + "), which wins",
           "rename the fragment or the text node");
  }
  // Left set, the key would make the merge drop ordinary findings of later pages as repeats.
  oncekey_.clear();
}

// --- names that find nothing -------------------------------------------------------

// The names defined for this page, all of them (prefix empty) or those that
// begin with prefix; gathered once per page.
const std::vector<std::string_view>& checker::definednames(std::string_view prefix) {
  // The first use on a new statement drops the lists, the hints and what was left of the budget,
  // since all of them belong to the names of the page before.
  if (namespage_ != statementnumber_ + 1) {
    names_.clear();
    hints_.clear();
    hintbudget_ = hintcomparisons;
    namespage_ = statementnumber_ + 1;
  }
  auto [at, isnew] = names_.try_emplace(std::string(prefix));
  std::vector<std::string_view>& names = at->second;
  if (isnew) {
    // An empty prefix matches every name. A name with both a fragment and an element record is
    // listed twice, which does the comparison no harm.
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
  std::string key(prefix);
  key += '\0';
  key += name;
  // The entry starts as empty text. If the budget is spent or nothing is near, it stays so, and
  // later questions for the same name get that answer without a search.
  auto [at, isnew] = hints_.try_emplace(std::move(key));
  // A page of very many names and mistakes gets its first hints only.
  if (isnew && hintbudget_ >= candidates.size()) {
    // The cost is one comparison per candidate. With 50000 names defined, 20000000 comparisons pay
    // for 400 different names on one page.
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
  // The files are searched in this order and the first hit wins: elements, HTMX, Alpine, then the
  // include files named by v items. A bare "@" names no file and is passed over.
  std::vector<std::string> files;
  for (filekind k : {filekind::elems, filekind::htmx, filekind::alpine})
    if (!table(k).file.empty()) files.push_back(table(k).file);
  for (const elrec& el : facts_.el.all())
    for (const attritem& item : el.attrs)
      if (item.k == attritem::kind::v && item.value.size() > 1 && item.value[0] == '@')
        files.push_back(item.value.substr(1));
  for (const std::string& file : files) {
    const std::string* bytes = sources_.bytes(file);
    // A file that cannot be read is skipped; the search goes on with the next one.
    if (!bytes) continue;
    auto at = bytes->find(text);
    if (at == std::string::npos) continue;
    placecounter counter;
    counter.reset(*bytes);
    place p = counter.at(at);
    // CRs are not columns for the loaders either.
    std::size_t start = bytes->rfind('\n', at);
    // The start of the line that holds the hit; without a line feed before it that is the start of
    // the file. Each CR between there and the hit takes one off the column.
    start = start == std::string::npos ? 0 : start + 1;
    for (std::size_t k = start; k < at; ++k)
      if ((*bytes)[k] == '\r') --p.column;
    return std::pair{file, p};
  }
  return std::nullopt;
}

// Called for a name without an element record, before its start tag is tried. It sorts out four
// cases: a root, a fragment without an element line, a magic insert, and a child that nothing
// defines.
void checker::unresolved(std::string_view name, std::string_view parent) {
  auto frags = facts_.frag.lookup(name);
  // An empty parent means a root or a magic insert, and the magic mode tells them apart. A root is
  // reported only when it is the body, it has no fragment, and the tree file did define others.
  if (parent.empty() && !page_->isdoingmagic) {
    if (name == "~" && frags.empty() && facts_.frag.size() > 0) {
      const std::string& tree = table(filekind::tree).file;
      const std::string* bytes = sources_.bytes(tree);
      // The bytes on disk are looked at, as the loader skips the mark. It changes the hint only,
      // not whether the finding is made.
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
  // Asks the same function as the start step, with no element record as there, so the tag judged
  // here is the one the page would get.
  auto candidate = getel(*page_, name, nullptr);
  if (!frags.empty()) {
    // A fragment takes its tag from an element line, or else from its name.
    std::string tag = candidate ? std::string(candidate->tag) : "";
    // An empty tag renders the children without a tag around them, and a known HTML tag is what
    // the name asks for; neither is worth a finding.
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
  // Without a tag the page shows nothing for this name; with one it shows an empty element, which
  // is easy to overlook.
  bool nothing = !candidate || candidate->tag.empty();
  std::string tag = nothing ? "" : std::string(candidate->tag);
  // A name made into an element is held against the names of its own tag:
  // a mistake in the tag itself makes a tag that is no HTML element.
  std::string near = nothing || !ishtmltag(tag) ? namehint(name) : namehint(name, tag + "_");
  // For "li_hme" the tag li is valid, so only names that begin with "li_" are compared: a near
  // "li_home" gives a warning, and with none near the name is taken as meant. For "dvi_main" the
  // tag is not HTML, so all names are compared and a finding follows either way.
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
  // Roots have returned above, so an empty parent now means a magic insert. No tree line lists it;
  // its marker is searched for in the files, and failing that the build statement is shown.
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
  // The walk writes a text node before it sets any done mark, so the marks cannot tell that it was
  // used. The names are kept here for markreached, and only when that was asked for.
  if (options_.unreached) textnodes_.emplace(name);
}

void checker::includemissing(std::string_view name) {
  // The text is already left out when this is called. The test for existence only decides whether
  // the message says that the file is unreadable or that it is not there.
  std::string file(name);
  bool exists = false;
  try {
    exists = fileexists(file) ||
             fileexists(filenamepath(filenamepath(syspath().dir, "templates"), name));
  } catch (const vantrelerror&) {
    // A name the system refuses is as good as missing.
  }
  // The search includes the opening quote, so that the name is not found inside a longer text. One
  // is added to the column to point at the "@".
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
  // The passes report only the name; which file it comes from is known from bindingpass_, set by
  // checkpage before each pass.
  bool htmx = bindingpass_ == filekind::htmx;
  std::uint32_t number = htmx ? facts_.on.lookup(name).number() : facts_.al.lookup(name).number();
  auto frags = facts_.frag.lookup(name);
  auto els = facts_.el.lookup(name);
  // The hint goes from the special to the general: a root, a name that is defined, and last a name
  // that nothing defines, where a near name is offered if there is one.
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
  // The words are joined with one blank between them and blanks or tabs at the front are cut off,
  // so a file name given as several words works without quotes.
  std::string text;
  for (const std::string& word : options_.buildfile) text += (text.empty() ? "" : " ") + word;
  std::size_t blanks = text.find_first_not_of(" \t");
  text = blanks == std::string::npos ? "" : text.substr(blanks);
  std::string path = getbuildfilename(text);
  // Findings show the name as this line sets it: the default build file when the user named none.
  buildfile_ = text.empty() ? "build.vant.txt" : path;
  bool exists = false;
  try {
    exists = fileexists(path);
  } catch (const vantrelerror&) {
  }
  if (!exists) {
    report(severity::error, buildfile_, {1, 1}, "nobuildfile", "the build file does not exist",
           "run in the folder of the site, or name the build file: vantrel-dev check site "
           "reads site.vant.txt",
           false);
    return false;
  }
  // This load and the one of the singletons have no endload, because nothing asks for their line
  // tables; the build lines are copied further down instead.
  beginload(filekind::build, buildfile_);
  try {
    consultbuild(facts_, loads_, path);
  } catch (const vantrelerror& e) {
    report(severity::error, buildfile_, {1, 1}, "unreadablefile",
           "the build file cannot be read: " + filemeaning(e.number()) + " (error " +
               std::to_string(e.number()) + "); no page is built",
           "vantrel writes \"Error " + std::to_string(e.number()) +
               " when processing build file\" and builds nothing",
           false);
    return false;
  }
  // Copied now, since the next beginload clears the list. Entry k is the line of statement k,
  // which statementplace and the output check in run rely on.
  statementlines_ = loadlines_;
  // Runs before the test for an empty file, so a build file without statements still shows why,
  // such as CRs alone as line ends.
  rawchecks(filekind::build, path);
  // If a line was read but refused, it has its own finding, and calling the file empty would
  // mislead.
  if (facts_.build.empty() && !loadread_)
    report(severity::error, buildfile_, {1, 1}, "emptybuildfile",
           "the build file holds no build statement: no page is built",
           "write one line per page: " + std::string(textof(filekind::build).record), false);

  std::string singletons = filenamepath(syspath().dir, "singletons.dat.txt");
  // A singletons file that is not there is only a warning and the run goes on; one that cannot be
  // read ends start-up with an error.
  bool havesingletons = false;
  try {
    havesingletons = fileexists(singletons);
  } catch (const vantrelerror&) {
  }
  if (!havesingletons)
    report(severity::warning, singletons, {1, 1}, "nosingletons",
           "the singletons file is missing beside the program: no tag counts as void, so br, "
           "img and the like get end tags",
           "copy singletons.dat.txt from the Vantrel sources' data folder beside the program",
           false);
  beginload(filekind::singletons, singletons);
  try {
    consultsing(facts_, loads_, singletons);
  } catch (const vantrelerror& e) {
    report(severity::error, singletons, {1, 1}, "unreadablefile",
           "the singletons file cannot be read: " + filemeaning(e.number()) + " (error " +
               std::to_string(e.number()) + "); no page is built",
           "vantrel writes \"Error " + std::to_string(e.number()) +
               " when processing singletons\" and builds nothing",
           false);
    return false;
  }
  // Has to come before the first page: the assembly takes the indentation, the autoid rule and the
  // html attributes from the store.
  dosettings(facts_, syspath().dir);
  return true;
}

// Whether a file exists, as the loaders see it; asked once per name.
bool checker::exists(const std::string& file) {
  // The entry starts as true and is set otherwise only by a plain answer. A name that makes the
  // system fail thus counts as present and is reported once, by the load.
  auto [at, isnew] = existing_.try_emplace(file, true);
  if (isnew) {
    std::error_code ec;
    if (!std::filesystem::exists(nativepath(file), ec)) {
      try {
        at->second = fileexists(file);
      } catch (const vantrelerror&) {
        // A name the system refuses: the load reports it.
      }
    }
  }
  return at->second;
}

// False means that the page cannot be built. A named file that does not exist is reported but does
// not stop the page, which goes on without records of that kind; an empty field is no mistake.
bool checker::loadinput(filekind kind, const std::string& file, std::size_t field) {
  if (!file.empty()) {
    if (!exists(file)) {
      const char* loses = kind == filekind::tree    ? "no fragments"
                          : kind == filekind::elems ? "no elements"
                          : kind == filekind::htmx  ? "no HTMX bindings"
                                                    : "no Alpine bindings";
      report(severity::error, buildfile_, statementplace(field), "missingfile",
             "the " + std::string(textof(kind).title) + " " + inquotes(file) +
                 " does not exist: the page gets " + loses,
             "names in the build file are relative to the folder vantrel runs in, not to the "
             "build file");
    }
  }
  // The load is made even for an empty or missing name, so that the store is not judged by the
  // records of the page before without asking the loader.
  beginload(kind, file);
  try {
    switch (kind) {
      case filekind::tree: consultfrag(facts_, loads_, file); break;
      case filekind::elems: consultelems(facts_, loads_, file); break;
      case filekind::htmx: consulthtmx(facts_, loads_, file); break;
      default: consultalpine(facts_, loads_, file); break;
    }
  } catch (const vantrelerror& e) {
    // The load is closed on a failure too, so the table goes on naming the file that was tried
    // last.
    endload();
    report(severity::error, buildfile_, statementplace(field), "unreadablefile",
           "the " + std::string(textof(kind).title) + " " + inquotes(file) +
               " cannot be read: " + filemeaning(e.number()) + " (error " +
               std::to_string(e.number()) + "); the page is not built",
           "vantrel writes \"Error " + std::to_string(e.number()) + " when processing " +
               std::string(kind == filekind::tree    ? "tree"
                           : kind == filekind::elems ? "elems"
                           : kind == filekind::htmx  ? "htmx"
                                                     : "alpine") +
               "\" and goes on with the next page");
    return false;
  }
  // Must come before the duplicates check, which turns record numbers into lines through the table
  // that this call fills.
  endload();
  if (!file.empty() && exists(file)) rawchecks(kind, file);
  if (kind == filekind::tree || kind == filekind::elems) duplicates(kind, file);
  return true;
}

void checker::checkoutput(const buildrec& statement) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path page = nativepath(statement.output);
  fs::path folder = page.parent_path();
  // Asked once per folder. A page name without a folder means the current one; its entry keeps the
  // initial true.
  auto [known, isnew] = folders_.try_emplace(folder.string(), true);
  if (isnew && !folder.empty()) known->second = fs::is_directory(folder, ec);
  if (!known->second) {
    report(severity::error, buildfile_, statementplace(), "nooutputfolder",
           "the folder " + inquotes(folder.string()) + " of the page " +
               inquotes(statement.output) + " does not exist: the page cannot be written",
           "vantrel writes into existing folders only: create the folder first");
    return;
  }
  auto status = fs::status(page, ec);
  // A page that is not there yet has nothing that could stand in the way, so the checks below are
  // for an existing one.
  if (ec || !fs::exists(status)) return;
  if (fs::is_directory(status)) {
    report(severity::error, buildfile_, statementplace(), "unwritablepage",
           "the page " + inquotes(statement.output) + " is a folder: the page cannot be written",
           "write the page under another name, or move the folder away");
    return;
  }
  using fs::perms;
  // One write permission, of owner, group or others, is enough to pass; only a page with none of
  // the three is called read-only.
  if ((status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
      perms::none)
    report(severity::error, buildfile_, statementplace(), "unwritablepage",
           "the page " + inquotes(statement.output) + " is read-only: it cannot be replaced",
           "make the file writable, or remove it");
}

void checker::markreached() {
  if (!options_.unreached) return;
  // Serves both kinds of file. The first page that uses a file records its names and lines; later
  // pages only add to what was reached.
  auto mark = [&](std::unordered_map<std::string, reach>& files, filekind kind, auto& records,
                  auto reachedfn) {
    const std::string& file = table(kind).file;
    if (file.empty()) return;
    auto [at, isnew] = files.try_emplace(file);
    reach& r = at->second;
    const auto& all = records.all();
    if (isnew) {
      reachorder_.push_back(file);
      reachfirst_.emplace_back(statementnumber_, kind == filekind::tree ? 0 : 1);
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        r.names.push_back(all[k].name);
        r.lines.push_back(recordplace(kind, k).line);
        // A later record of a name already seen starts as reached, so it is not noted as unreached
        // on top of being reported as defined twice.
        r.reached.push_back(records.lookup(all[k].name).number() != k);  // a later duplicate
      }
    }
    // Marks are only set, not taken back: one page that reaches a record is enough for the whole
    // run.
    for (std::uint32_t k = 0; k < all.size() && k < r.reached.size(); ++k)
      if (!r.reached[k] && reachedfn(all[k].name)) r.reached[k] = 1;
  };
  // A name counts as reached when the walk marked it done or when it was used as a text node,
  // which gets no mark.
  auto isreached = [&](const std::string& name) {
    return page_->done.marked(name, facts_.frag.lookup(name).number(),
                              facts_.el.lookup(name).number()) ||
           textnodes_.count(name) > 0;
  };
  mark(reachtree_, filekind::tree, facts_.frag, isreached);
  mark(reachelems_, filekind::elems, facts_.el, isreached);
  textnodes_.clear();
}

void checker::noteunreached() {
  for (const std::string& file : reachorder_) {
    for (auto* files : {&reachtree_, &reachelems_}) {
      auto at = files->find(file);
      if (at == files->end()) continue;
      const reach& r = at->second;
      bool tree = files == &reachtree_;
      // The roots are left out, because the walk starts from them and nothing has to list them.
      for (std::size_t k = 0; k < r.names.size(); ++k)
        if (!r.reached[k] && r.names[k] != "!" && r.names[k] != "~")
          report(severity::note, file, {r.lines[k], 1}, "unreached",
                 std::string(tree ? "the fragment " : "the element ") + inquotes(r.names[k]) +
                     " is never reached from \"!\" or \"~\" on any page that uses this file",
                 {}, false);
    }
  }
}

// True means that the run goes on, even if this page came to nothing; false is kept for an error
// that would end a real run.
bool checker::checkpage(const buildrec& statement, std::size_t number) {
  statement_ = &statement;
  statementnumber_ = number;
  // Pages count from 1 in the findings; 0 is set at the end for what concerns the run as a whole.
  out_.setpage(number + 1);
  // A file that cannot be read ends the page at once, so its later files are not looked at, just
  // as in a real run.
  if (!loadinput(filekind::tree, statement.tree, 1)) return true;
  if (!loadinput(filekind::elems, statement.elems, 2)) return true;
  if (!loadinput(filekind::htmx, statement.htmx, 3)) return true;
  if (!loadinput(filekind::alpine, statement.alpine, 4)) return true;
  textnodeclashes();
  try {
    // The new context replaces the one of the last page and names this checker as the onlooker,
    // which switches on the callbacks of the walk.
    pagecontext& page = page_.emplace(facts_, this);
    auto assembled = assemble(page);
    if (!assembled) {
      report(severity::error, buildfile_, statementplace(), "bareroot",
             "a root renders as its own bare name (\"Definition of <head> and/or <body> not "
             "found!\"): the page is not written",
             "a text node named \"!\" or \"~\" must not hold its own name");
      return true;
    }
    std::string tempoutput = std::move(*assembled);
    // The inserts come before the bindings, so that elements they bring in can be bound as well.
    magicresult magic = processmagicinserts(page, tempoutput);
    if (magic == magicresult::endless) {
      std::optional<place> self;
      const auto& all = facts_.el.all();
      // Looks for a text node that inserts itself, to show its own line. In a ring of several text
      // nodes there may be none, and the build statement is shown.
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
      return true;
    }
    if (magic == magicresult::notoken) {
      report(severity::error, buildfile_, statementplace(), "emptyinsert",
             "a magic insert \"!=!\" at the end of the page names nothing: the page is not "
             "written",
             "write a name right after !=!, or write !&#61;! for the text itself");
      return true;
    }
    // Each pass needs its own value here before it starts, or a binding that finds no element
    // would be looked up in the wrong file.
    bindingpass_ = filekind::htmx;
    tempoutput = processhtmx(page, std::move(tempoutput));
    bindingpass_ = filekind::alpine;
    tempoutput = processalpine(page, std::move(tempoutput));
  } catch (const vantrelerror& e) {
    report(severity::error, buildfile_, statementplace(), "fatalerror",
           "building this page ends the run with error " + std::to_string(e.number()) +
               ": no later page is built",
           e.number() == 1602 ? "a negative indentation setting makes this" : "");
    return false;
  }
  // Reached only by a page that was built to the end, so a page that failed earlier is not blamed
  // for its output name as well.
  checkoutput(statement);
  markreached();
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
    // Claims the next run of statements in one atomic step, so no two workers get the same one.
    // With runs of 32, a worker that draws 64 checks statements 64 to 95, or fewer at the end of
    // the list.
    std::size_t from = next.fetch_add(atonce);
    if (from >= statements.size()) return;
    std::size_t to = std::min(from + atonce, statements.size());
    for (std::size_t k = from; k < to; ++k) {
      // Pages after the one that ends the run are not built, so checking them is wasted. Earlier
      // pages still have to be done, as an even earlier one may fail.
      if (k > fatalat.load()) return;
      // Each statement has a log of its own and belongs to one worker, so the logs need no lock.
      log_ = &logs[k];
      bool goes = checkpage(statements[k], k);
      log_ = nullptr;
      if (goes) continue;
      logs[k].fatal = true;
      std::size_t seen = fatalat.load();
      // Lowers fatalat to the smallest failing page. If it is 40 and page 25 fails it becomes 25;
      // a failure at 50 leaves it alone. When the exchange loses to another worker, seen is
      // reloaded and compared again.
      while (k < seen && !fatalat.compare_exchange_weak(seen, k)) {
      }
      return;
    }
  }
}

// The files the workers' pages reached, as if one checker had seen every page
// in order: a file comes up on the first page of any worker that uses it.
void checker::mergereach(std::vector<std::unique_ptr<checker>>& workers) {
  struct first {
    std::size_t page;
    int map;
    std::string file;
  };
  std::vector<first> order;
  std::unordered_map<std::string, std::size_t> where;  // the map, then the file
  for (auto& w : workers) {
    for (std::size_t k = 0; k < w->reachorder_.size(); ++k) {
      auto [page, map] = w->reachfirst_[k];
      const std::string& file = w->reachorder_[k];
      auto& mine = map == 0 ? reachtree_ : reachelems_;
      auto& theirs = map == 0 ? w->reachtree_ : w->reachelems_;
      reach& r = theirs.at(file);
      // The first worker to bring a file gives its whole record as a copy; the others only add
      // their marks to it.
      auto [at, isnew] = mine.try_emplace(file, r);
      // The map number goes in front, since one name could be used both as a tree and as an
      // elements file.
      std::string key = std::to_string(map) + file;
      if (isnew) {
        where.emplace(key, order.size());
        order.push_back({page, map, file});
        continue;
      }
      // A record is reached if any worker's pages reached it. All workers read the same file, so
      // the same index is the same record.
      for (std::size_t n = 0; n < at->second.reached.size() && n < r.reached.size(); ++n)
        at->second.reached[n] = static_cast<char>(at->second.reached[n] | r.reached[n]);
      first& f = order[where.at(key)];
      // Workers take pages in no fixed order between them, so the earliest page over all of them
      // is kept for the sort below.
      f.page = std::min(f.page, page);
    }
  }
  // On one page the tree file comes before the elements file, the order in which markreached meets
  // them.
  std::stable_sort(order.begin(), order.end(), [](const first& a, const first& b) {
    return a.page != b.page ? a.page < b.page : a.map < b.map;
  });
  for (const first& f : order) reachorder_.push_back(f.file);
}

void checker::checksidebyside(const std::vector<buildrec>& statements, std::size_t workers) {
  std::vector<pagelog> logs(statements.size());
  // Made at full size first, because each checker keeps a reference to its list and a growing
  // vector would move the lists. The findings themselves go to the logs.
  std::vector<findinglist> unused(workers);
  std::vector<std::unique_ptr<checker>> checkers;
  for (std::size_t w = 0; w < workers; ++w)
    checkers.push_back(std::make_unique<checker>(*this, unused[w]));
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> fatalat = statements.size();
  // Aims at about eight runs per worker. With 8 workers, 1000 statements give runs of 15, 10
  // statements give 0, raised to 1, and 10000 give 156, cut to 32.
  std::size_t atonce = std::clamp<std::size_t>(statements.size() / (8 * workers), 1, mostatonce);
  std::exception_ptr failure;
  std::mutex failing;
  std::vector<std::function<void()>> jobs;
  for (std::size_t w = 0; w < workers; ++w)
    jobs.emplace_back([&, w] {
      // An exception must not leave the job. The first one is kept for the calling thread, and
      // fatalat 0 makes the other workers stop before their next page.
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
  // The last page that counts: the one that ended the run, or the final statement when none did,
  // as fatalat then still equals the number of statements.
  std::size_t last = std::min(fatalat.load(), statements.size() - 1);
  if (last + 1 < statements.size() && options_.unreached) {
    // The workers reached files on pages that are never built: only a check
    // in order tells which files the built pages reach.
    checkinorder(statements);
    return;
  }
  std::unordered_map<std::string, std::size_t> firstpage;
  for (std::size_t k = 0; k <= last; ++k) {
    out_.setpage(k + 1);
    for (pagelog::logged& l : logs[k].found) {
      // The first page with a given key is remembered, and all of its findings under that key
      // pass; those of later pages are dropped.
      if (!l.once.empty() && firstpage.try_emplace(l.once, k).first->second != k) continue;
      out_.add(std::move(l.f));
    }
  }
  if (options_.unreached) mergereach(checkers);
}

void checker::run() {
  if (!startup()) return;
  std::vector<buildrec> statements(facts_.build.begin(), facts_.build.end());
  // The statements live in the local list from here on, so the copies of the store made for
  // workers do not carry them.
  facts_.build.clear();
  // Two statements with one output: the later page replaces the earlier.
  std::unordered_map<std::string, std::size_t> outputs;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    // The map holds the latest statement for each output. With three statements for one page, the
    // second is reported against the first and the third against the second.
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
  // No more workers than pages; with fewer than two, the pages are checked in order on this
  // thread.
  std::size_t workers = std::min(poolforhardware(statements.size()).workers, statements.size());
  if (workers < 2)
    checkinorder(statements);
  else
    checksidebyside(statements, workers);
  out_.setpage(0);
  if (options_.unreached) noteunreached();
}

}  // namespace

int runcheck(const checkoptions& options) {
  findinglist found;
  // Set before the checker is made and taken back before anything is written; otherwise the report
  // would be swallowed along with the rest.
  setconsolesink(dropconsole);
  try {
    checker c(found, options);
    c.run();
  } catch (const std::bad_alloc&) {
    setconsolesink(nullptr);
    write("vantrel-dev check: memory ran out\n");
    return 1;
  }
  setconsolesink(nullptr);
  try {
    write(options.format == reportformat::json ? jsonreport(found) : textreport(found));
  } catch (const vantrelerror&) {
    return 1;  // an unwritten report must not pass for a clean site
  }
  // The exit status is 1 for errors, and with strict for warnings too; notes alone leave it at 0.
  bool failed =
      found.count(severity::error) > 0 || (options.strict && found.count(severity::warning) > 0);
  return failed ? 1 : 0;
}

}  // namespace vantrel::dev
