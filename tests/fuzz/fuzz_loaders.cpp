// The line-file loaders on arbitrary file bytes. The first byte picks the
// loader (build, tree, elements, HTMX, Alpine, singletons, or the settings
// step); the rest is the file.
//
// Properties: a loader never raises for a readable file; the console holds
// nothing but complete error lines, one per line that was staged and not
// added, each with a code of the reader and the loader's what-text; the
// staging list is empty and the input handle closed afterwards; loading the
// same file again gives the same records. The settings step writes nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/diagnostics.h"
#include "driver/loaders.h"
#include "facts/termreader.h"
#include "fuzzsupport.h"
#include "textio/error.h"
#include "textio/lineinput.h"
#include "textio/process.h"

namespace {

using namespace vantrel;

struct loader {
  void (*consult)(factstore&, loadstate&, const std::string&);
  const char* kind;
  const char* what;
};

const loader loaders[] = {
    {consultbuild, "build", "build statements"},
    {consultfrag, "frag", "tree fragments"},
    {consultelems, "el", "elems"},
    {consulthtmx, "on", "HTMX"},
    {consultalpine, "al", "AlpineJS (or equiv)"},
    {consultsing, "singleton", "singletons"},
};

// The records of the kind that loader fills.
std::size_t recordcount(const factstore& f, std::size_t pick) {
  switch (pick) {
    case 0: return f.build.size();
    case 1: return f.frag.size();
    case 2: return f.el.size();
    case 3: return f.on.size();
    case 4: return f.al.size();
    default: return f.singleton.size();
  }
}

// The same records in the same order, whatever container holds them.
template <class records>
bool sameitems(const records& a, const records& b) {
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j)
    if (!(*i == *j)) return false;
  return i == a.end() && j == b.end();
}

bool samerecords(const factstore& a, const factstore& b, std::size_t pick) {
  switch (pick) {
    case 0: return sameitems(a.build, b.build);
    case 1: return sameitems(a.frag.all(), b.frag.all());
    case 2: return sameitems(a.el.all(), b.el.all());
    case 3: return sameitems(a.on.all(), b.on.all());
    case 4: return sameitems(a.al.all(), b.al.all());
    default: return a.singleton.size() == b.singleton.size();  // a set: no order to compare
  }
}

// A store holding one record of every kind, as an earlier load leaves it.
factstore earlierload() {
  factstore f;
  f.build.push_back({"earlier", "", "", "", ""});
  f.frag.add({"earlier", {}});
  f.el.add({"earlier", "div", {}});
  f.on.add({"earlier", "", "", "", "", "", {}});
  f.al.add({"earlier", {}});
  f.singleton.add("earlier");
  return f;
}

bool isreadercode(std::string_view n) {
  for (int code :
       {readerr::range, readerr::leftover, readerr::nodigit, readerr::notext, readerr::nolist,
        readerr::listsep, readerr::unknownname, readerr::noparen, readerr::fieldsep})
    if (n == std::to_string(code)) return true;
  return false;
}

bool alldigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether the line is "Error N when processing W (Source position: P)" with
// a code of the reader and this what-text.
bool iserrorline(std::string_view line, std::string_view what) {
  constexpr std::string_view start = "Error ", middle = " when processing ",
                             position = " (Source position: ";
  if (!line.starts_with(start) || !line.ends_with(")")) return false;
  line.remove_prefix(start.size());
  line.remove_suffix(1);
  auto m = line.find(middle);
  if (m == std::string_view::npos || !isreadercode(line.substr(0, m))) return false;
  line.remove_prefix(m + middle.size());
  if (!line.starts_with(what)) return false;
  line.remove_prefix(what.size());
  return line.starts_with(position) && alldigits(line.substr(position.size()));
}

// Counts the lines of the console text, each of which must be an error line
// of the reader for this what-text.
std::size_t errorlines(std::string_view console, std::string_view what) {
  std::size_t count = 0;
  while (!console.empty()) {
    auto end = console.find('\n');
    fuzz::require(end != std::string_view::npos, "a console line without its line end");
    fuzz::require(iserrorline(console.substr(0, end), what),
                  "a console line that is no error line of this loader");
    ++count;
    console.remove_prefix(end + 1);
  }
  return count;
}

void loadfile(std::size_t pick, const std::string& path) {
  const loader& l = loaders[pick];
  // The records of an earlier load go, whatever this file holds.
  factstore facts = earlierload();
  loadstate loading;
  fuzz::consolecapture capture;
  try {
    l.consult(facts, loading, path);
  } catch (const vantrelerror&) {
    fuzz::fault("a loader raised an error for a readable file");
  }
  std::string console = capture.finish();
  fuzz::require(loading.sl.empty(), "the staging list is not empty after a load");
  std::size_t errors = errorlines(console, l.what);

  // The file is closed: the loader's handle opens again.
  try {
    openinput(inputhandle::loader, path);
  } catch (const vantrelerror&) {
    fuzz::fault("the loader's input handle was left open");
  }
  closefile(inputhandle::loader);

  factstore again;
  loadstate fresh;
  fuzz::consolecapture second;
  l.consult(again, fresh, path);
  fuzz::require(second.finish() == console, "a second load wrote other error lines");
  fuzz::require(samerecords(facts, again, pick),
                "a second load, into a new store, gave other records");

  // Every staged line either became a record or got its error line; the
  // singletons keep one record per name.
  loadstate staged;
  myconsultfile(staged, path, l.kind);
  std::size_t accounted = errors + recordcount(facts, pick);
  fuzz::require(
      l.consult == consultsing ? accounted <= staged.sl.size() : accounted == staged.sl.size(),
      "staged lines that gave neither a record nor an error line");
}

void settingsfile(const std::string& folder) {
  factstore facts;
  fuzz::consolecapture capture;
  dosettings(facts, folder + "/");
  fuzz::require(capture.finish().empty(), "the settings step wrote to the console");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startservices(*argc, *argv);
  fuzz::quietconsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  unsigned pick = data[0] % 7;
  const std::string& folder = fuzz::scratchfolder();
  if (pick == 6) {
    fuzz::writebytes(folder + "/vantrel.settings.txt", file);
    settingsfile(folder);
  } else {
    std::string path = folder + "/input.txt";
    fuzz::writebytes(path, file);
    loadfile(pick, path);
  }
  return 0;
}
