#include "driver/loaders.h"

#include "driver/diagnostics.h"
#include "facts/termreader.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/lineinput.h"
#include "textio/text.h"

namespace vantrel {

namespace {

// How many lines ahead a name is announced: reading one line takes less time
// than fetching an index slot from memory.
constexpr std::size_t lookahead = 4;

// Empties the staging list when it ends, also when an error or running out
// of memory ends the load.
struct clearstaging {
  staginglist& sl;
  ~clearstaging() { sl.clear(); }
};

// Runs its cleanup when it ends unless the step got to done(): what an error
// or running out of memory leaves half way is undone.
template <class cleanupfn>
class unlessdone {
 public:
  explicit unlessdone(cleanupfn cleanup) : cleanup_(cleanup) {}
  ~unlessdone() {
    if (!done_) cleanup_();
  }
  unlessdone(const unlessdone&) = delete;
  unlessdone& operator=(const unlessdone&) = delete;
  void done() { done_ = true; }

 private:
  cleanupfn cleanup_;
  bool done_ = false;
};

// Closes the loader's input handle when it ends, on every path.
struct closeloader {
  ~closeloader() { closefile(inputhandle::loader); }
};

// Reads every staged record text as a record of the type, each into the
// place slot() gives, which add(place) then keeps; a bad line gets its error
// line and adds nothing. True when every text was read.
template <class record, class slotfn, class addfn, class hintfn>
bool readstaged(loadstate& loading, std::string_view kindname, std::string_view what, slotfn slot,
                addfn add, hintfn comingname) {
  staginglist& sl = loading.sl;
  observer* watch = loading.watch;
  bool clean = true;
  std::string& text = sl.recordbuffer();
  for (std::size_t at = 0; at < sl.size(); ++at) {
    if (at + lookahead < sl.size()) comingname(sl.head(at + lookahead));
    sl.recordtext(at, kindname, text);
    try {
      record& place = slot();
      readtyped(text, place);
      add(place);
      if (watch) watch->lineread(sl.source(), sl.start(at), 0);
    } catch (const vantrelerror& e) {
      efail(e, what);
      if (watch)
        watch->lineread(sl.source(), sl.sourceoffset(at, kindname, lastreadstop()), e.number());
      clean = false;
    }
  }
  return clean;
}

// readstaged into one record that add(record&) then takes.
template <class record, class addfn>
bool readstagedeach(loadstate& loading, std::string_view kindname, std::string_view what,
                    addfn add) {
  record one;
  return readstaged<record>(
      loading, kindname, what, [&]() -> record& { return one; }, add, [](std::string_view) {});
}

// Reads the whole file into the staging list's text. False, with nothing
// read, when the name is empty or no such file exists. On an error the file
// is closed and the staging list emptied before the error passes on. A
// status given tells the size, and the read stops there.
bool readlinefile(staginglist& sl, const std::string& file, const filestatus* status = nullptr) {
  if (file.empty()) return false;
  sl.clear();
  bool open = status ? openinputifexists(inputhandle::loader, file, status->size)
                     : openinputifexists(inputhandle::loader, file);
  if (!open) return false;
  closeloader closing;
  unlessdone emptied([&] { sl.clear(); });
  setinput(inputhandle::loader);
  readrest(sl.source());
  emptied.done();
  return true;
}

// Stages every line of the staging list's text that is not to be ignored.
// A line feed ends a line, a last line without one still counts, and a line's
// text ends at its first NUL byte.
void stagelines(staginglist& sl, std::string_view kindname) {
  std::string_view text(sl.source());
  const char* base = text.data();
  bool anynul = text.find('\0') != std::string_view::npos;  // else no line needs a look
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (std::size_t nul = anynul ? line.find('\0') : std::string_view::npos;
        nul != std::string_view::npos)
      line = line.substr(0, nul);
    auto ready = putfrontq(putq(kindname, line));
    if (!ready) continue;
    auto offset = [&](std::string_view piece) {
      return static_cast<std::size_t>(piece.data() - base);
    };
    const auto& p = ready->pieces;
    switch (ready->count) {
      case 1:
        sl.push_back(offset(p[0]), offset(p[0]), offset(p[0]) + p[0].size(),
                     staginglist::form::whole);
        break;
      case 3:
        sl.push_back(offset(p[1]), offset(p[1]), offset(p[1]) + p[1].size(),
                     staginglist::form::wrapped);
        break;
      default:
        sl.push_back(offset(p[1]), offset(p[3]), offset(p[3]) + p[3].size(),
                     staginglist::form::quotedhead);
        break;
    }
  }
}

// The kind's entry in the loaders' state, made when missing.
keptload& keptfor(loadstate& loading, std::string_view kindname) {
  for (keptload& k : loading.kept) {
    if (k.kindname == kindname) return k;
  }
  return loading.kept.emplace_back(keptload{kindname, {}, {}});
}

// The load of a record kind. A file whose text is the very text of the kind's
// last clean load gives the very same records, so they stay: the pages of a
// site mostly share one tree file and one pair of binding files (site 10000:
// 0.58 s with it, 0.61 s without). Before that, one status call tells whether
// the file is the one those records came from, unchanged: then it is not
// read at all. A file that changes during the run is read again.
template <class record>
void load(loadstate& loading, recordkind<record>& kind, const std::string& file,
          std::string_view kindname, std::string_view what) {
  staginglist& sl = loading.sl;
  keptload& kept = keptfor(loading, kindname);
  filestatus status;
  bool known = statusof(file, status);
  if (known && !kind.readfrom().empty() && kept.file == file && kept.status == status) return;
  kept.file.clear();
  {
    unlessdone emptied([&] { kind.removeall(); });
    if (!readlinefile(sl, file, known ? &status : nullptr)) sl.clear();
    emptied.done();
  }
  auto keep = [&] {
    if (known && status.settled) kept.file = file, kept.status = status;
  };
  if (!sl.source().empty() && sl.source() == kind.readfrom()) {
    sl.clear();
    keep();
    return;
  }
  clearstaging emptied{sl};
  kind.removeall();
  stagelines(sl, kindname);
  kind.reserve(sl.size());
  bool clean = readstaged<record>(
      loading, kindname, what, [&]() -> record& { return kind.freerecord(); },
      [&](record&) { kind.addfreerecord(); }, [&](std::string_view name) { kind.prefetch(name); });
  bool small = sl.source().size() <= staginglist::keptbytes;
  kind.setreusable(small);
  if (clean && small) {
    kind.setreadfrom(sl.source());
    keep();
  }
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

void myconsultfile(loadstate& loading, const std::string& file, std::string_view kindname) {
  if (readlinefile(loading.sl, file)) stagelines(loading.sl, kindname);
}

void consultbuild(factstore& facts, loadstate& loading, const std::string& file) {
  facts.build.clear();
  clearstaging emptied{loading.sl};
  myconsultfile(loading, file, "build");
  readstagedeach<buildrec>(loading, "build", "build statements",
                           [&](buildrec& r) { facts.build.push_back(std::move(r)); });
}

void consultfrag(factstore& facts, loadstate& loading, const std::string& file) {
  load(loading, facts.frag, file, "frag", "tree fragments");
}

void consultelems(factstore& facts, loadstate& loading, const std::string& file) {
  load(loading, facts.el, file, "el", "elems");
}

void consulthtmx(factstore& facts, loadstate& loading, const std::string& file) {
  load(loading, facts.on, file, "on", "HTMX");
}

void consultalpine(factstore& facts, loadstate& loading, const std::string& file) {
  load(loading, facts.al, file, "al", "AlpineJS (or equiv)");
}

void consultsing(factstore& facts, loadstate& loading, const std::string& file) {
  facts.singleton.removeall();
  clearstaging emptied{loading.sl};
  myconsultfile(loading, file, "singleton");
  readstagedeach<singletonrec>(loading, "singleton", "singletons",
                               [&](singletonrec& r) { facts.singleton.add(r.name); });
}

}  // namespace vantrel
