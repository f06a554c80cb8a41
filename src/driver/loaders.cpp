#include "driver/loaders.h"

#include <variant>

#include "driver/diagnostics.h"
#include "facts/termreader.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/lineinput.h"
#include "textio/text.h"

namespace vantrel {

namespace {

// Reads every staged record text as a record of the type; a bad line gets its
// error line and adds nothing. The staging list is empty afterwards.
template <class record, class addfn>
void readstaged(factstore& facts, recordtype type, std::string_view what, addfn add) {
  for (auto& text : facts.sl) {
    try {
      add(std::get<record>(readrecord(type, text)));
    } catch (const vantrelerror& e) {
      efail(e.number(), what);
    }
    std::string().swap(text);  // so that the staged text and the records never both peak
  }
  std::vector<std::string>().swap(facts.sl);  // its memory too: a file may be large
}

// The record text "kind(line)" that the term reader reads.
std::string recordtext(std::string_view kindname, std::string_view line) {
  std::string text;
  text.reserve(kindname.size() + line.size() + 2);
  text += kindname;
  text += '(';
  text += line;
  text += ')';
  return text;
}

}  // namespace

std::string putq(std::string_view kindname, std::string line) {
  if (kindname == "singleton" && !firstchar(line, '"')) return format("\"%\"", line);
  return line;
}

std::optional<std::string> putfrontq(std::string line) {
  if (concatprefix("//", line)) return std::nullopt;
  if (!firsttoken(line)) return std::nullopt;
  if (firstchar(line, '"')) return line;
  auto comma = searchchar(line, ',');
  if (!comma) return std::nullopt;
  auto parts = splitat(*comma - 1, line);
  std::string quoted;
  quoted.reserve(line.size() + 2);
  quoted += '"';
  quoted += parts->first;
  quoted += '"';
  quoted += parts->rest;
  return quoted;
}

void myconsultfile(factstore& facts, const std::string& file, std::string_view kindname) {
  if (file.empty()) return;
  if (!fileexists(file)) return;
  facts.sl.clear();
  try {
    openinput(inputhandle::loader, file);
    setinput(inputhandle::loader);
    bool firstline = true;
    while (firstline || !eof(inputhandle::loader)) {
      firstline = false;
      auto line = readline();
      if (!line) break;
      auto ready = putfrontq(putq(kindname, std::move(*line)));
      if (ready) facts.sl.push_back(recordtext(kindname, *ready));
    }
  } catch (...) {
    closefile(inputhandle::loader);
    facts.sl.clear();
    throw;
  }
  closefile(inputhandle::loader);
}

void consultbuild(factstore& facts, const std::string& file) {
  facts.build.clear();
  myconsultfile(facts, file, "build");
  readstaged<buildrec>(facts, recordtype::build, "build statements",
                       [&](buildrec r) { facts.build.push_back(std::move(r)); });
}

void consultfrag(factstore& facts, const std::string& file) {
  facts.frag.removeall();
  myconsultfile(facts, file, "frag");
  readstaged<fragrec>(facts, recordtype::frag, "tree fragments",
                      [&](fragrec r) { facts.frag.add(std::move(r)); });
}

void consultelems(factstore& facts, const std::string& file) {
  facts.el.removeall();
  myconsultfile(facts, file, "el");
  readstaged<elrec>(facts, recordtype::el, "elems", [&](elrec r) { facts.el.add(std::move(r)); });
}

void consulthtmx(factstore& facts, const std::string& file) {
  facts.on.removeall();
  myconsultfile(facts, file, "on");
  readstaged<onrec>(facts, recordtype::on, "HTMX", [&](onrec r) { facts.on.add(std::move(r)); });
}

void consultalpine(factstore& facts, const std::string& file) {
  facts.al.removeall();
  myconsultfile(facts, file, "al");
  readstaged<alrec>(facts, recordtype::al, "AlpineJS (or equiv)",
                    [&](alrec r) { facts.al.add(std::move(r)); });
}

void consultsing(factstore& facts, const std::string& file) {
  facts.singleton.removeall();
  myconsultfile(facts, file, "singleton");
  readstaged<singletonrec>(facts, recordtype::singleton, "singletons",
                           [&](singletonrec r) { facts.singleton.add(r.name); });
}

}  // namespace vantrel
