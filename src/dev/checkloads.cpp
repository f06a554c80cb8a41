/*
 * Follows the loading of the build file, the singletons file and the four files a page names, and
 * turns what happens there into findings. The loaders call in before, during and after each load:
 * first a missing file is reported, then each line read is either noted for its place or reported
 * as unreadable, and at the end the noted lines become the table that later findings take their
 * places from. The state of the current load (kind, file name, lines noted so far) is shared by
 * these steps, so they must come in that order and loads must not overlap. Findings about a file
 * itself are kept by file name and added again on later loads, without searching the text or
 * records anew.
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

namespace {

// The file kind of a load step, and the build line's field that names it.
filekind kindof(runstep step) {
  switch (step) {
    case runstep::build: return filekind::build;
    case runstep::singletons: return filekind::singletons;
    case runstep::tree: return filekind::tree;
    case runstep::elems: return filekind::elems;
    case runstep::htmx: return filekind::htmx;
    // Every remaining step falls here, so only load steps may be passed in.
    default: return filekind::alpine;
  }
}

// Field 0 of a build line is the page, so the tree file gives 1 and the Alpine file 4. This holds
// only while runstep lists tree, elements, HTMX and Alpine in a row, in the order of the build
// line.
std::size_t fieldof(runstep step) {
  return static_cast<std::size_t>(step) - static_cast<std::size_t>(runstep::tree) + 1;
}

}  // namespace

// Must run before the first line of the load is read: lineread takes the kind and name for its
// findings from here, and a line number left from an earlier load would shift the place of every
// record.
void checker::beginload(filekind kind, const std::string& file) {
  loading_ = kind;
  loadingfile_ = file;
  loadread_ = false;
  loadlines_.clear();
}

// Makes the lines noted during the load the table for this kind. If no line was read but records
// are there, they were kept from the last load, and the old table still fits them. With neither
// lines nor records the table ends up empty.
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
  // Only the first line of a load gets here: the place counter has to start on this text before
  // any offset is turned into a line and column.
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

// Adds the mistakes in the file's own text, usually found already by lineread when the load began.
void checker::rawchecks(filekind kind, const std::string& file) {
  auto at = rawfindings_.find(file);
  if (at == rawfindings_.end()) {
    // A load that staged no line, or kept its records: the text is read here.
    sourcefiles once;
    const std::string* text = once.bytes(file);
    // Nothing is kept for a text that cannot be had, so a later load tries again.
    if (!text) return;
    at = rawfindings_.emplace(file, findrawmistakes(kind, file, *text, maker())).first;
  }
  for (const finding& f : at->second) add(f);
}

// Names defined twice in the file just loaded: which definition wins.
void checker::duplicates(filekind kind, const std::string& file) {
  // The records in the store must be those of this file, and endload must have run, since the
  // findings take their lines from the table. The result is kept by file name, even when it is
  // empty.
  auto at = duplicatefindings_.find(file);
  if (at == duplicatefindings_.end()) {
    std::vector<finding> found;
    // Most files define every name once: a look at each record's first record
    // of its name says so without a table.
    auto once = [](const auto& records) {
      // lookup gives the first record of a name, so with the names a, b, a record 2 gets number 0
      // back and the answer is false.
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
        // The value none means that no text node of this name has been met yet; record number 0
        // could not say that, being a real record.
        std::uint32_t first = 0, text = nameindex::none, count = 0;
      };
      const auto& all = facts_.el.all();
      std::unordered_map<std::string_view, firsts> seen;
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        firsts& f = seen[all[k].name];
        if (f.count++ == 0) f.first = k;
        if (f.text == nameindex::none && istextnode(all[k])) f.text = k;
      }
      // A second pass is needed because the winner may come after the records it beats. If a name
      // has a div as record 0 and text nodes as records 1 and 2, first is 0, text is 1 and count
      // is 3: record 1 wins, and 0 and 2 are each warned about.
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

bool checker::startup() {
  std::string text;
  // The words are joined with single blanks, so a build-file name with a space in it may be given
  // unquoted.
  for (const std::string& word : options_.buildfile) text += (text.empty() ? "" : " ") + word;
  std::size_t blanks = text.find_first_not_of(" \t");
  text = blanks == std::string::npos ? "" : text.substr(blanks);
  buildpath_ = getbuildfilename(text);
  // Set before the load starts, because beforeload and the findings of the build file already use
  // it.
  buildfile_ = text.empty() ? "build.vant.txt" : buildpath_;
  // The order matters: buildexists_ is set by beforeload while loadstartup runs, so it may only be
  // looked at afterwards.
  return loadstartup(facts_, loads_, buildpath_, *this) && buildexists_;
}

// Whether a file exists, as the loaders see it; asked once per name.
bool checker::exists(const std::string& file) {
  // The answer starts as true and stays so when the name is refused, which keeps such a file from
  // being reported as missing as well as unreadable.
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

void checker::beforeload(runstep step, const std::string& file) {
  filekind kind = kindof(step);
  if (step == runstep::build) {
    try {
      buildexists_ = fileexists(file);
    } catch (const vantrelerror&) {
      buildexists_ = false;
    }
    // The name as the user gave it is passed on, not the path that was opened, so that findings
    // show the former.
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
    // Only a warning, as pages can still be built. A name the system refuses counts as missing
    // here too.
    if (!havesingletons)
      report(severity::warning, file, {1, 1}, "nosingletons",
             "the singletons file is missing beside the program: no tag counts as void, so br, "
             "img and the like get end tags",
             "copy singletons.dat.txt from the Vantrel sources' data folder beside the program",
             false);
    beginload(kind, file);
    return;
  }
  // An empty name means that the page names no such file, which is no mistake. A missing one is
  // reported at its field of the build line, 3 for the HTMX file, and the load still goes on as
  // one without records.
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
    // Asked before the failure code, so that a missing build file gets this one finding and not a
    // second one about reading it.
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
      // Copied now because the next load clears loadlines_; statement k stands on the line in
      // entry k.
      statementlines_ = loadlines_;
      rawchecks(filekind::build, buildfile_);  // as the findings name it
      // If lines were read but none gave a statement, each has its own finding already, and
      // calling the file empty would be wrong.
      if (facts_.build.empty() && !loadread_)
        report(severity::error, buildfile_, {1, 1}, "emptybuildfile",
               "the build file holds no build statement: no page is built",
               "write one line per page: " + std::string(textof(filekind::build).record), false);
    }
    return;
  }
  if (step == runstep::singletons) {
    // Without a build file that finding stands alone, and a failure here is left out.
    if (failed && buildexists_)
      report(severity::error, file, {1, 1}, "unreadablefile",
             "the singletons file cannot be read: " + errortext(failed) + " (error " +
                 std::to_string(failed) + "); no page is built",
             "vantrel writes \"Error " + std::to_string(failed) +
                 " when processing singletons\" and builds nothing",
             false);
    return;
  }
  // The finding points at the field of the build line, since the file itself has no line to show.
  // Its text and records are not looked into after a failure.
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
  // A missing file was reported by beforeload and has no text to search.
  if (!file.empty() && exists(file)) rawchecks(kind, file);
  if (kind == filekind::tree || kind == filekind::elems) duplicates(kind, file);
}

}  // namespace vantrel::dev
