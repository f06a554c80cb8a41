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
// error line and adds nothing. The staging list is empty afterwards, also when
// memory runs out on the way. True when every text was read.
template <class record, class addfn>
bool readstaged(factstore& facts, recordtype type, std::string_view what, addfn add) {
  bool clean = true;
  try {
    for (std::size_t at = 0; at < facts.sl.size(); ++at) {
      try {
        add(std::get<record>(readrecord(type, facts.sl[at])));
      } catch (const vantrelerror& e) {
        efail(e.number(), what);
        clean = false;
      }
    }
  } catch (...) {
    facts.sl.clear();
    throw;
  }
  return clean;
}

// The load of a record kind. A file that stages the very texts of the kind's
// last clean load gives the very same records, so they stay: the pages of a
// site mostly share one tree file and one pair of binding files.
template <class record>
void load(factstore& facts, recordkind<record>& kind, const std::string& file,
          std::string_view kindname, recordtype type, std::string_view what) {
  try {
    myconsultfile(facts, file, kindname);
  } catch (...) {
    kind.removeall();
    throw;
  }
  if (!facts.sl.empty() && facts.sl == kind.readfrom()) {
    facts.sl.clear();
    return;
  }
  kind.removeall();
  bool clean = readstaged<record>(facts, type, what, [&](record r) { kind.add(std::move(r)); });
  if (clean && facts.sl.bytes() <= staginglist::keptbytes) kind.setreadfrom(std::move(facts.sl));
  facts.sl.clear();
}

}  // namespace

std::string readyline::text() const {
  std::string joined;
  for (std::size_t at = 0; at < count; ++at) joined += pieces[at];
  return joined;
}

readyline putq(std::string_view kindname, std::string_view line) {
  if (kindname == "singleton" && !firstchar(line, '"')) return {{"\"", line, "\""}, 3};
  return {{line}, 1};
}

std::optional<readyline> putfrontq(const readyline& line) {
  // A wrapped line begins with its double quote and goes on whole.
  if (line.count != 1) return line;
  std::string_view text = line.pieces[0];
  if (concatprefix("//", text)) return std::nullopt;
  if (!hastoken(text)) return std::nullopt;
  if (firstchar(text, '"')) return line;
  auto comma = searchchar(text, ',');
  if (!comma) return std::nullopt;
  auto parts = splitat(*comma - 1, text);
  return readyline{{"\"", parts->first, "\"", parts->rest}, 4};
}

void myconsultfile(factstore& facts, const std::string& file, std::string_view kindname) {
  if (file.empty()) return;
  if (!fileexists(file)) return;
  facts.sl.clear();
  try {
    openinput(inputhandle::loader, file);
    setinput(inputhandle::loader);
    std::string line;  // one buffer for every line of the file
    bool firstline = true;
    while (firstline || !eof(inputhandle::loader)) {
      firstline = false;
      if (!readline(line)) break;
      auto ready = putfrontq(putq(kindname, line));
      if (!ready) continue;
      const auto& p = ready->pieces;
      facts.sl.push_back({kindname, "(", p[0], p[1], p[2], p[3], ")"});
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
  facts.sl.clear();
}

void consultfrag(factstore& facts, const std::string& file) {
  load(facts, facts.frag, file, "frag", recordtype::frag, "tree fragments");
}

void consultelems(factstore& facts, const std::string& file) {
  load(facts, facts.el, file, "el", recordtype::el, "elems");
}

void consulthtmx(factstore& facts, const std::string& file) {
  load(facts, facts.on, file, "on", recordtype::on, "HTMX");
}

void consultalpine(factstore& facts, const std::string& file) {
  load(facts, facts.al, file, "al", recordtype::al, "AlpineJS (or equiv)");
}

void consultsing(factstore& facts, const std::string& file) {
  facts.singleton.removeall();
  myconsultfile(facts, file, "singleton");
  readstaged<singletonrec>(facts, recordtype::singleton, "singletons",
                           [&](singletonrec r) { facts.singleton.add(r.name); });
  facts.sl.clear();
}

}  // namespace vantrel
