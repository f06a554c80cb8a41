/*
 * Runs the site's build and check as child processes and works out how little of the site a change
 * needs. The builder plans a build from recorded inputs, runs it for all statements or some,
 * compares the pages with their last hashes, and records the inputs again. The rebuilder drives it
 * from a thread of its own: plan, build, report, learn, check, report again, print. Callers hand
 * over work through a few fields under one mutex, and requests that arrive during a build are
 * merged into one batch for the next round.
 */
#include "dev/serve/rebuild.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "dev/serve/devplatform.h"
#include "dev/serve/nativepath.h"
#include "dev/serve/overlayfindings.h"
#include "dev/serve/watcher.h"
#include "dev/serve/webroot.h"
#include "textio/sitenames.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

// The command's first element is the program and the others come before args: {"vantrel-dev",
// "check"} with {"--format", "json"} runs vantrel-dev with check --format json. An empty command
// is not allowed here, so check tests for it first.
childresult runcommand(const std::vector<std::string>& command, std::vector<std::string> args,
                       const std::string& folder) {
  std::vector<std::string> all(command.begin() + 1, command.end());
  all.insert(all.end(), args.begin(), args.end());
  return runchild(command.front(), all, folder);
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

void say(std::string_view line) {
  std::string text = "vantrel-dev: ";
  text += line;
  text += consolelineend();
  consolebytes(text);
}

void sayplain(std::string_view line) {
  std::string text(line);
  text += consolelineend();
  consolebytes(text);
}

std::string timeofday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  // Both variants fill the caller's own struct; plain localtime shares one buffer between threads,
  // and this runs on the rebuild thread.
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// With reason "a.txt" a line reads "12:30:05 a.txt: 3 pages in 140 ms, the open page in 60 ms";
// the last part appears when the open pages were built in a run of their own.
std::string rebuildline(std::string_view when, std::string_view reason, const buildresult& r) {
  std::string line(when);
  line += " ";
  line += reason;
  line +=
      ": " + plural(r.written, "page", "pages") + " in " + std::to_string(r.took.count()) + " ms";
  if (r.openfirst) {
    line += ", the open page in " + std::to_string(r.openfirst->count()) + " ms";
  }
  return line;
}

// Splits the output into lines, skips the banner, counts the "Wrote " lines and keeps each other
// line once, in order of first appearance. From "x", "===", "Wrote a.htm", "note", "note" it makes
// written 1 and said {"note"}. Output without a line of "=" is taken from its start, so nothing
// said is lost.
consolesummary summarize(std::string_view console) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < console.size();) {
    std::size_t end = console.find('\n', at);
    if (end == std::string_view::npos) end = console.size();
    std::string line(console.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  // The banner ends with the line of "=" under the build file's name.
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (!l.empty() && l.find_first_not_of('=') == std::string::npos) {
      first = i + 1;
      break;
    }
  }
  consolesummary summary;
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty()) continue;
    if (l.rfind("Wrote ", 0) == 0) {
      ++summary.written;
    } else if (std::find(summary.said.begin(), summary.said.end(), l) == summary.said.end()) {
      summary.said.push_back(l);
    }
  }
  return summary;
}

std::string findingstext(const std::string& findings) {
  std::string out;
  std::size_t errors = 0;
  std::size_t warnings = 0;
  std::size_t notes = 0;
  nlohmann::json all = nlohmann::json::parse(findings, nullptr, false);
  if (!all.is_array()) return out;
  for (const auto& f : all) {
    std::string level = f.value("severity", "error");
    // A comparison adds 0 or 1. A severity other than these three still gets its line above but
    // enters no total, and if no finding has one of the three the closing line is left out.
    errors += level == "error";
    warnings += level == "warning";
    notes += level == "note";
    std::string file = f.value("file", "");
    if (!file.empty()) {
      out += file + ":" + std::to_string(f.value("line", 0)) + ":" +
             std::to_string(f.value("column", 0)) + ": ";
    }
    out += level + ": " + f.value("message", "");
    if (f.value("pages", 1) > 1) out += " (" + std::to_string(f.value("pages", 1)) + " pages)";
    if (!f.value("code", "").empty()) out += " [" + f.value("code", "") + "]";
    out += "\n";
    if (!f.value("hint", "").empty()) out += "    hint: " + f.value("hint", "") + "\n";
  }
  if (errors + warnings + notes == 0) return out;
  out += plural(errors, "error", "errors") + ", " + plural(warnings, "warning", "warnings");
  if (notes) out += ", " + plural(notes, "note", "notes");
  return out + "\n";
}

namespace {

// Where the build files of some statements go: outside the site, so that
// neither the watcher nor the web root sees them, and under a name that
// vantrel takes as it is (on Windows its command line is the name, quotes
// and all, so no blanks there); empty when there is no such folder.
std::string temporaryfolderfor(const std::string& site) {
  std::error_code ec;
  std::string folder = fs::temp_directory_path(ec).lexically_normal().string();
  // An empty result makes plan choose whole builds, which need no temporary build file.
  if (ec || folder.empty()) return {};
#ifdef _WIN32
  if (folder.find_first_of(" \t\"") != std::string::npos) return {};
#endif
  std::string key = casekey(folder);
  std::string sitekey = casekey(nativepath(site).lexically_normal().string());
  if (!key.empty() && key.back() != '/') key += '/';
  if (!sitekey.empty() && sitekey.back() != '/') sitekey += '/';
  // Both keys end in "/" by now, so a site at "/tmp/site" does not take "/tmp/site2/" for a folder
  // within it.
  bool nested = key.compare(0, sitekey.size(), sitekey) == 0;
  return nested ? std::string() : folder;
}

}  // namespace

// The folder is worked out from setup_, because the parameter has been moved from; setup_
// therefore has to be declared before temporaryfolder_ in the class.
builder::builder(buildsetup setup, sitestate& state)
    : setup_(std::move(setup)),
      state_(state),
      temporaryfolder_(temporaryfolderfor(setup_.sitefolder)) {}

// Builds the whole site. The files' status is taken before the child starts, so an edit made
// during the run still differs from it afterwards. The scan for the watcher is renewed even if the
// child did not start, but the page hashes are left alone then, as no page was written.
buildresult builder::build() {
  buildresult result;
  std::vector<std::string> args;
  if (!setup_.buildargument.empty()) args.push_back(setup_.buildargument);
  // What the build is about to read, as it is now: a change lost later is
  // told by a status that differs from this.
  state_.setreadstatus(statusofall(
      readfiles(*state_.files(), nativepath(setup_.templatesfolder).parent_path().string(),
                setup_.templatesfolder)));
  auto began = std::chrono::steady_clock::now();
  childresult run = runcommand(setup_.buildcommand, args, setup_.sitefolder);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  // Until a run has started, output goes to the console as it came. Later runs are marked quiet,
  // and tell prints what they said; shown_ is set further down, after the test that the child
  // started.
  if (!shown_) consolebytes(run.output);
  result.quiet = shown_;
  consolesummary summary = summarize(run.output);
  result.written = summary.written;
  result.said = std::move(summary.said);
  sitefiles files = scansite(setup_.sitefolder, setup_.buildfile, setup_.templatesfolder);
  state_.setfiles(files);
  if (!run.started) {
    result.whynot = run.whynot.empty() ? std::string("the system gave no reason") : run.whynot;
    say("could not start " + setup_.buildcommand.front() + ": " + result.whynot);
    return result;
  }
  result.ran = true;
  shown_ = true;
  comparepages(result, files.pages);
  // Pages the build file no longer names are forgotten.
  std::unordered_set<std::string> named(files.pages.begin(), files.pages.end());
  // A page that is named again later therefore counts as changed, since comparepages finds no old
  // hash for it.
  std::erase_if(pagehashes_, [&](const auto& page) { return named.count(page.first) == 0; });
  return result;
}

// Tells whether a change concerns all statements, so that no partial plan is tried: the build file
// itself, anything below the templates folder, or a file directly in the folder that holds the
// templates folder.
bool builder::rebuildsall(const std::string& path) const {
  std::string key = casekey(nativepath(path).lexically_normal().string());
  std::string programfolder = nativepath(setup_.templatesfolder).parent_path().string();
  auto inside = [&](const std::string& folder) {
    std::string f = casekey(nativepath(folder).lexically_normal().string());
    if (!f.empty() && f.back() != '/') f += '/';
    return key.compare(0, f.size(), f) == 0;
  };
  if (key == casekey(absolutename(setup_.sitefolder, setup_.buildfile))) return true;
  // Settings and singletons beside the program, and the templates, are
  // every statement's.
  if (inside(setup_.templatesfolder)) return true;
  // Looks for a further "/" behind the folder's own. With the folder "/opt/v" the search starts at
  // 7: "/opt/v/a.txt" has none and counts, while "/opt/v/sub/a.txt" has one at 10 and does not.
  return inside(programfolder) &&
         key.find('/', casekey(programfolder).size() + 1) == std::string::npos;
}

std::string builder::pageurl(std::size_t statement) const {
  return urlpathin(setup_.webroot,
                   absolutename(setup_.sitefolder, inputs_.statements[statement].statement.output));
}

// A plan returned before whole is cleared means a build of everything. That is the answer when no
// names are given, when the inputs are not completely recorded, when no whole build has started
// yet, when there is no place for a temporary build file, or when a changed file is one that
// rebuildsall names or that no statement reads.
buildplan builder::plan(const std::vector<std::string>& changed,
                        const std::vector<std::string>& open) {
  buildplan p;
  if (changed.empty() || !inputs_.complete || !shown_ || temporaryfolder_.empty()) return p;
  if (std::any_of(changed.begin(), changed.end(),
                  [this](const std::string& path) { return rebuildsall(path); }))
    return p;
  std::vector<std::size_t> which;
  if (!affectedstatements(inputs_, changed, which)) return p;
  p.whole = false;
  // The open pages by the key of their file, not each statement's URL: ten
  // thousand URLs take longer than the open page's build.
  std::unordered_set<std::string> openfiles;
  // "/a/b.htm" loses its first "/" before it is joined to the web root, since it would otherwise
  // be an absolute name; a bare "/" names no file and is passed over.
  for (const std::string& url : open)
    if (url.size() > 1) openfiles.insert(casekey(absolutename(setup_.webroot, url.substr(1))));
  std::vector<std::size_t> opened;
  for (std::size_t i : which)
    if (openfiles.count(inputs_.statements[i].output) && !pageurl(i).empty()) opened.push_back(i);
  // The open pages may be made from pages that other affected statements write, so closurefor adds
  // those statements to the first run.
  if (!opened.empty()) p.first = closurefor(inputs_, which, opened);
  // Nothing to gain when the open pages' run is the whole of it.
  if (p.first.size() == which.size()) p.first.clear();
  for (std::size_t i : which)
    if (std::find(p.first.begin(), p.first.end(), i) == p.first.end()) p.rest.push_back(i);
  // What the build is about to read: the changed files' status now.
  sitestate::statusmap status = *state_.readstatus();
  // Just the changed files are renewed; the others keep the status from the build that last read
  // them.
  for (const std::string& path : changed) status[path] = statusof(path);
  state_.setreadstatus(std::move(status));
  return p;
}

// Writes the chosen statements to a build file of their own and runs the same command on it, in
// the site folder. The caller gives them in statement order, because one may read a page that an
// earlier one writes.
buildresult builder::buildsome(const std::vector<std::size_t>& which) {
  buildresult result;
  result.partial = true;
  std::error_code ec;
  // The counter keeps two names apart even when the clock gives the same value for both.
  fs::path temporary =
      nativepath(temporaryfolder_) /
      nativepath("vantrel-dev-build-" +
                 std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-" +
                 std::to_string(++temporaries_) + ".vant.txt");
  // No temporary file (no descriptors, a full disk): a whole build instead.
  if (!writenewfile(temporary.string(), buildtext(inputs_, which))) return build();
  auto began = std::chrono::steady_clock::now();
  childresult run = runcommand(setup_.buildcommand, {temporary.string()}, setup_.sitefolder);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  // Removed before the test for a failed start, so that the file goes on both paths; with ec a
  // failed removal does not throw.
  fs::remove(temporary, ec);
  result.quiet = true;
  consolesummary summary = summarize(run.output);
  result.written = summary.written;
  result.said = std::move(summary.said);
  if (!run.started) {
    result.whynot = run.whynot.empty() ? std::string("the system gave no reason") : run.whynot;
    say("could not start " + setup_.buildcommand.front() + ": " + result.whynot);
    return result;
  }
  result.ran = true;
  std::vector<std::string> pages;
  // Two statements may write the same page, which is then read and hashed once. Hashes of pages
  // outside this list stay as they are, unlike in build, since these pages are only a part of the
  // site.
  for (std::size_t i : which) {
    std::string page = absolutename(setup_.sitefolder, inputs_.statements[i].statement.output);
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
  comparepages(result, pages);
  return result;
}

// Called after a build that started, or with a default plan for a first recording. A whole plan
// records all statements and can use the file list that build has just stored; a partial one
// records its own statements and scans again, because buildsome does not.
void builder::learn(const buildplan& plan) {
  if (!setup_.partialbuilds) {
    // Nothing recorded: every plan stays whole.
  } else if (plan.whole) {
    inputs_ = recordinputs(setup_.sitefolder, setup_.buildargument);
  } else {
    std::vector<std::size_t> all = plan.first;
    all.insert(all.end(), plan.rest.begin(), plan.rest.end());
    // first and rest are each in order, but not one after the other: {4} and {2, 7} join to {4, 2,
    // 7}, which becomes {2, 4, 7}.
    std::sort(all.begin(), all.end());
    rerecord(inputs_, setup_.sitefolder, setup_.buildargument, all);
  }
  // The watcher asks for a build when any of them changes: the names the
  // statements' files hold now (an include named since the last look), and
  // every name a statement was seen to read.
  sitefiles files = plan.whole
                        ? *state_.files()
                        : scansite(setup_.sitefolder, setup_.buildfile, setup_.templatesfolder);
  for (const statementinputs& s : inputs_.statements)
    files.includeset.insert(s.names.begin(), s.names.end());
  state_.setfiles(std::move(files));
}

void builder::comparepages(buildresult& result, const std::vector<std::string>& pages) {
  for (const std::string& page : pages) {
    std::optional<std::string> text = readregularfile(page);
    // A page that cannot be read hashes as 0, so its loss is reported as a change once and not
    // again at the next build.
    std::size_t hash = text ? std::hash<std::string>{}(*text) : 0;
    auto old = pagehashes_.find(page);
    if (old == pagehashes_.end() || old->second != hash) {
      // A page without a URL under the web root is not reported, but its hash is kept all the
      // same.
      std::string url = urlpathin(setup_.webroot, page);
      if (!url.empty()) result.changedpages.push_back(url);
    }
    pagehashes_[page] = hash;
  }
}

void builder::check(buildresult& result) {
  // Set even if no check is run, so that whoever gets the result can tell the final report from
  // the one before the check; checkran says whether there are findings to go by.
  result.checked = true;
  if (setup_.checkcommand.empty() || !result.ran) return;
  std::vector<std::string> args{"--format", "json"};
  if (!setup_.buildargument.empty()) args.push_back(setup_.buildargument);
  childresult run = runcommand(setup_.checkcommand, args, setup_.sitefolder);
  if (!run.started) return;
  result.checkran = true;
  result.findings = addsourcelines(readfindings(run.output), setup_.sitefolder);
  for (const auto& f : nlohmann::json::parse(result.findings)) {
    // On a const object operator[] needs the key to exist; readfindings has given each finding a
    // severity. Notes are not counted.
    if (f["severity"] == "error") {
      ++result.errors;
    } else if (f["severity"] == "warning") {
      ++result.warnings;
    }
  }
}

void builder::tell(const buildresult& result) {
  if (!result.ran) return;
  // What vantrel said besides its pages, when the check does not explain it.
  if (!result.checkran || result.errors + result.warnings == 0) {
    // The output of a run that was not quiet is already on the console in full.
    if (!result.quiet) return;
    for (const std::string& line : result.said) sayplain(line);
    return;
  }
  // The findings as the check writes them: its text, from a second run
  // only when there is something to say.
  std::vector<std::string> textargs;
  if (!setup_.buildargument.empty()) textargs.push_back(setup_.buildargument);
  childresult text = runcommand(setup_.checkcommand, textargs, setup_.sitefolder);
  if (text.started && !text.output.empty()) {
    consolebytes(text.output);
    return;
  }
  // The second run failed or printed nothing, so the text is made from the findings at hand.
  std::string own = findingstext(result.findings);
  for (std::size_t at = 0; (at = own.find('\n', at)) != std::string::npos;) {
    own.replace(at, 1, consolelineend());
    // Moves past the inserted ending; if that holds a "\n" itself, the search would otherwise find
    // it again without end.
    at += consolelineend().size();
  }
  consolebytes(own);
}

// The thread starts in loop as soon as thread_ is initialised, so the mutex, the flags and the
// callbacks have to be declared before it in the class.
rebuilder::rebuilder(builder& b, std::function<void(const buildresult&)> done,
                     std::function<std::vector<std::string>()> openpages)
    : builder_(b),
      done_(std::move(done)),
      openpages_(std::move(openpages)),
      thread_([this] { loop(); }) {}

// Destroying a thread that can still be joined ends the program, so it is joined first.
rebuilder::~rebuilder() { stop(); }

void rebuilder::learnfirst() {
  std::lock_guard lock(mutex_);
  learn_ = true;
  wake_.notify_all();
}

// Merges requests until the loop takes them: the first reason stays and the names add up. A
// request without names sets whole_ for the batch, so {"a.txt"} followed by {} builds everything
// under the first reason.
void rebuilder::request(std::string reason, std::vector<std::string> changed) {
  {
    std::lock_guard lock(mutex_);
    if (!pending_) {
      reason_ = std::move(reason);
      changed_.clear();
      whole_ = false;
    }
    if (changed.empty()) whole_ = true;
    changed_.insert(changed_.end(), changed.begin(), changed.end());
    pending_ = true;
  }
  wake_.notify_all();
}

// Waits without limit for the step in progress, including a running child.
void rebuilder::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Gives up after most and returns false with stopping_ set and the thread still running; a later
// stop or the destructor then waits for it. finished_ is announced on wake_ as well, so that one
// condition serves both directions and needs notify_all.
bool rebuilder::stopwithin(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  if (!wake_.wait_for(lock, most, [this] { return finished_; })) return false;
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void rebuilder::loop() {
  constexpr std::chrono::seconds firstwait{1};
  constexpr std::chrono::seconds longestwait{30};
  std::chrono::seconds retry{0};  // zero: the last build started
  for (;;) {
    std::string reason;
    std::vector<std::string> changed;
    bool learning = false;
    {
      std::unique_lock lock(mutex_);
      auto asked = [this] { return pending_ || learn_ || stopping_; };
      if (retry.count() == 0) {
        wake_.wait(lock, asked);
      } else {
        // After a failed start the wait also ends by itself, with nothing pending. The names are
        // then empty, so plan chooses a whole build, which covers what the failed one missed.
        wake_.wait_for(lock, retry, asked);
      }
      // Tested before any work is taken, so a request still pending at the stop is dropped.
      if (stopping_) {
        finished_ = true;
        wake_.notify_all();
        return;
      }
      learning = std::exchange(learn_, false);
    }
    if (learning) {
      // A request that came together with learnfirst stays pending and is taken in the next round,
      // where the wait returns at once.
      builder_.learn(buildplan{});
      continue;
    }
    {
      std::unique_lock lock(mutex_);
      reason = pending_ ? std::move(reason_) : std::string("the build could not start before");
      if (pending_ && !whole_) changed = std::move(changed_);
      // The batch is emptied before the build starts, so changes made during it begin a new one.
      changed_.clear();
      pending_ = false;
    }
    buildplan plan = builder_.plan(changed, openpages_ ? openpages_() : std::vector<std::string>());
    buildresult result = runplan(plan);
    if (result.ran) sayplain(rebuildline(timeofday(), reason, result));
    // Reported before the check, so that a reload need not wait for it; the same result goes out
    // again with the findings.
    done_(result);
    if (!result.ran) {
      // The waits are 1, 2, 4, 8, 16 and then 30 s, until a build starts and sets retry to zero.
      retry = retry.count() == 0 ? firstwait : std::min(retry * 2, longestwait);
      say("trying again in " + std::to_string(retry.count()) + " s, or after the next change");
      continue;
    }
    retry = std::chrono::seconds{0};
    builder_.learn(plan);
    builder_.check(result);
    done_(result);
    // The open pages have the findings; the console's text may take a
    // second run of the check.
    builder_.tell(result);
  }
}

// Carries out a plan in one run or two and returns one result for both. With two, done_ gets the
// first result at once, so the returned changedpages hold the second run's pages alone, while
// written and said cover both.
buildresult rebuilder::runplan(const buildplan& plan) {
  if (plan.whole) return builder_.build();
  if (plan.first.empty()) return builder_.buildsome(plan.rest);
  // The open pages' statements first, their reload out at once; the rest
  // after them.
  auto began = std::chrono::steady_clock::now();
  buildresult first = builder_.buildsome(plan.first);
  first.openfirst = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  // The rest is not tried if the child could not start; the loop then retries with a whole build.
  if (!first.ran) return first;
  done_(first);
  buildresult rest = builder_.buildsome(plan.rest);
  // Counted from the start of the first run: if that took 60 ms and the second ended at 140 ms,
  // took is 140 and openfirst 60.
  rest.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  rest.openfirst = first.openfirst;
  rest.written += first.written;
  std::vector<std::string> said = std::move(first.said);
  for (std::string& line : rest.said)
    if (std::find(said.begin(), said.end(), line) == said.end()) said.push_back(std::move(line));
  rest.said = std::move(said);
  return rest;
}

}  // namespace vantrel::dev
