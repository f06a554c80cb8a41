/*
 * Turns events of a page's assembly, such as a name that resolves to nothing, an include that is
 * missing or a refused page, into findings placed at the line of the user's file that caused them.
 * pagebegins has to come first, since the later reports read the page through page_, and
 * beforestep has to name the binding pass before unbound is called. During the page, textnodeused
 * gathers names that markreached then folds into reach_, which lives across pages. noteunreached
 * reads that sum, so it belongs after the last page. Name lists and hints are cached for one build
 * statement at a time.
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

// A fragment whose name is also a text node's never renders: the text node wins.
void checker::textnodeclashes() {
  const std::string& tree = table(filekind::tree).file;
  const std::string& elems = table(filekind::elems).file;
  filepair key{tree, elems};
  // Pages often share a tree and an elements file; the pair is checked at the first page that uses
  // it, and later pages return here.
  if (!clashchecked_.insert(key).second) return;
  // While this is set, add stores the key beside each logged finding, which marks the finding as
  // belonging to the file pair rather than to one page. It must be reset before any other report
  // is made.
  oncekey_ = key;
  const auto& all = facts_.el.all();
  // k is the record's number as well as its index, so it can go straight to recordplace.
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

// The names defined for this page, all of them (prefix empty) or those that
// begin with prefix; gathered once per page.
const std::vector<std::string_view>& checker::definednames(std::string_view prefix) {
  // The stored number is one above the statement's, so statement 0 is kept as 1 and cannot be
  // taken for a plain 0. A new statement drops both caches and refills the hint budget together;
  // hints kept from an earlier page could offer names this page does not define.
  if (namespage_ != statementnumber_ + 1) {
    names_.clear();
    hints_.clear();
    hintbudget_ = hintcomparisons;
    namespage_ = statementnumber_ + 1;
  }
  auto [at, isnew] = names_.try_emplace(std::string(prefix));
  // The list holds views of the records' own strings, not copies, so it is good only while the
  // fact store keeps those records in place.
  std::vector<std::string_view>& names = at->second;
  if (isnew) {
    auto take = [&](const std::string& name) {
      // An empty prefix takes every name. With the prefix "div_", "div_main" is taken, while "div"
      // is too short to compare equal and is left out.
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
  // An empty hint is stored before the search, so a name without a close match, or one met when
  // the budget is spent, is not searched again on this page.
  auto [at, isnew] = hints_.try_emplace(hintkey{std::string(prefix), std::string(name)});
  // A page of very many names and mistakes gets its first hints only.
  if (isnew && hintbudget_ >= candidates.size()) {
    // A search costs as many units as it has candidates. With 1000 units and 400 names, two
    // searches run and leave 200; a third over the same list is skipped, but one over a prefix
    // with 150 names still fits.
    hintbudget_ -= candidates.size();
    auto near = nearname(name, candidates);
    if (near && !numberedsiblings(name, *near))
      at->second = "did you mean " + inquotes(*near) + "?";
  }
  return at->second;
}

// Sorts an unresolved name by where it was met. An empty parent outside the magic pass means a
// root, an empty parent inside it means a magic insert, and otherwise the name is a child in the
// tree file. A name that does have a fragment is here because of its tag and is dealt with before
// the names that are defined nowhere.
void checker::unresolved(std::string_view name, std::string_view parent) {
  auto frags = facts_.frag.lookup(name);
  if (parent.empty() && !page_->isdoingmagic) {
    // A missing "!" passes silently, and so does a missing "~" when the tree file holds no
    // fragments at all.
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
    // Only a tag that is present and no HTML element is worth a warning: a fragment "dvi_main"
    // would be reported for <dvi>, while an empty tag passes here.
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
  // An empty tag counts the same as no element: in both cases nothing is put on the page for the
  // name.
  bool nothing = !candidate || candidate->tag.empty();
  std::string tag = nothing ? "" : std::string(candidate->tag);
  // A name made into an element is held against the names of its own tag:
  // a mistake in the tag itself makes a tag that is no HTML element.
  std::string near = nothing || !ishtmltag(tag) ? namehint(name) : namehint(name, tag + "_");
  // A valid tag is reported only when a close defined name suggests a slip: "div_mian" is reported
  // if "div_main" is offered as its hint, while "div_extra" with nothing near it is accepted as
  // intended. A spent hint budget also leaves near empty, so such names then pass without a
  // warning.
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
  // Roots have returned above, so an empty parent can only mean a magic insert here. The insert
  // carries no position of its own; its text is searched for in the page's files, and the build
  // statement stands in when it is not found.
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

// The names are kept until markreached folds them in and empties the set; without the unreached
// option nothing is gathered.
void checker::textnodeused(std::string_view name) {
  if (options_.unreached) textnodes_.emplace(name);
}

// Looks in the current folder and then in the templates folder beside the program, only to choose
// the message: a file that is there but could not be read needs another remedy than one that is
// nowhere.
void checker::includemissing(std::string_view name) {
  std::string file(name);
  bool exists = false;
  try {
    exists = fileexists(file) ||
             fileexists(filenamepath(filenamepath(syspath().dir, "templates"), name));
  } catch (const vantrelerror&) {
    // A name the system refuses is as good as missing.
  }
  // The search includes the opening quote, so that a longer name ending the same way does not
  // match; the column is then moved one on, to the "@". A quote at column 10 gives column 11.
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

// Any pass other than htmx is read as Alpine, so bindingpass_ must already be set for the pass
// that is running. It selects the table, the record number and the wording alike.
void checker::unbound(std::string_view name) {
  bool htmx = bindingpass_ == filekind::htmx;
  std::uint32_t number = htmx ? facts_.on.lookup(name).number() : facts_.al.lookup(name).number();
  auto frags = facts_.frag.lookup(name);
  auto els = facts_.el.lookup(name);
  std::string hint;
  // The cases go from the roots, through names that are defined but have no element on this page,
  // to names unknown everywhere. The order matters, because a root usually has a fragment too and
  // would otherwise get the wrong advice. The second namehint call is answered from the cache and
  // costs no budget.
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

// Only the address is kept, so the page context must live until the last report about this page.
// The tree and elements tables must already be those of this page, since the clash check reads
// them at once.
void checker::pagebegins(pagecontext& page) {
  page_ = &page;
  textnodeclashes();
}

// Other steps leave the last binding pass as it was.
void checker::beforestep(runstep step) {
  if (step == runstep::htmxpass) bindingpass_ = filekind::htmx;
  if (step == runstep::alpinepass) bindingpass_ = filekind::alpine;
}

// Explains why a page was given up, so statement_ must be set. In the assembly step the magic
// result is not looked at; in any other step, whatever is not endless is reported as an empty
// insert.
void checker::refused(runstep step, magicresult magic) {
  const buildrec& statement = *statement_;
  if (step == runstep::assembly) {
    report(severity::error, buildfile_, statementplace(), "bareroot",
           "a root renders as its own bare name (\"Definition of <head> and/or <body> not "
           "found!\"): the page is not written",
           "a text node named \"!\" or \"~\" must not hold its own name");
    return;
  }
  // A text node that inserts itself can be shown at its own line. The search stops at the first
  // one; a ring of several nodes, or a loop through an include file, leaves self empty and the
  // finding goes to the build statement.
  if (magic == magicresult::endless) {
    std::optional<place> self;
    const auto& all = facts_.el.all();
    for (std::uint32_t k = 0; k < all.size() && !self; ++k)
      if (istextnode(all[k]) &&
          all[k].attrs.front().value.find("!=!" + all[k].name) != std::string::npos)
        self = recordplace(filekind::elems, k);
    // File and place both depend on self, so a line of the elements file is never paired with the
    // build file's name.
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

// Reach is taken from page_->done, so this has to run after the page's marks are complete and
// while page_ still points to it.
void checker::rendered(pagecontext&) {
  rendered_ = true;
  markreached();
}

// What writing the page would meet, asked as writefile asks it.
void checker::checkoutput(const buildrec& statement) {
  // Nothing is reported when outputmistake gives no answer.
  if (auto mistake = outputmistake(statement.output, whywritefails(statement.output)))
    report(severity::error, buildfile_, statementplace(), mistake->code, mistake->message,
           mistake->hint);
}

// Adds this page's reached names to the record kept for each file. A file used by several pages
// has one record, so a name counts as reached once a single page reaches it.
void checker::markreached() {
  if (!options_.unreached) return;
  auto mark = [&](filekind kind, auto& records, auto reachedfn) {
    const std::string& file = table(kind).file;
    // An empty file name means the page has no table of this kind.
    if (file.empty()) return;
    auto [r, isnew] = reach_.open(kind == filekind::tree, file, statementnumber_);
    const auto& all = records.all();
    // The first page to use a file lists its names and lines, because noteunreached needs them
    // when the tables may already hold another page's files.
    if (isnew) {
      for (std::uint32_t k = 0; k < all.size(); ++k) {
        r->names.push_back(all[k].name);
        r->lines.push_back(recordplace(kind, k).line);
        // A duplicate starts out as reached and so is never noted. If "nav" stands at records 2
        // and 5 and lookup gives 2, record 2 starts at 0 and record 5 at 1.
        r->reached.push_back(records.lookup(all[k].name).number() != k);  // a later duplicate
      }
    }
    // Flags only go from 0 to 1. The second bound keeps the loop inside the list made by the first
    // page, should the table be longer now.
    for (std::uint32_t k = 0; k < all.size() && k < r->reached.size(); ++k)
      if (!r->reached[k] && reachedfn(all[k].name)) r->reached[k] = 1;
  };
  // Either source is enough: the page's own marks, or the text nodes noted during the page.
  auto isreached = [&](const std::string& name) {
    return page_->done.marked(name, facts_.frag.lookup(name).number(),
                              facts_.el.lookup(name).number()) ||
           textnodes_.count(name) > 0;
  };
  mark(filekind::tree, facts_.frag, isreached);
  mark(filekind::elems, facts_.el, isreached);
  // Left in place, these names would count as reached on the next page too.
  textnodes_.clear();
}

// Before every page has been marked, a name that only a later page reaches would be noted wrongly.
// No source line is shown with these notes.
void checker::noteunreached() {
  reach_.eachunreached(
      [&](const std::string& file, bool tree, const std::string& name, std::size_t line) {
        report(severity::note, file, {line, 1}, "unreached",
               std::string(tree ? "the fragment " : "the element ") + inquotes(name) +
                   " is never reached from \"!\" or \"~\" on any page that uses this file",
               {}, false);
      });
}

}  // namespace vantrel::dev
