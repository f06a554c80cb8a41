/*
 * Predicts a write's refusal by asking the file system about entries, without changing any. The
 * checks run in order: the name itself, its folder, the existing page, then its backup, and the
 * first refusal is returned. Folder and backup are derived from the page's name, and one
 * replacement rule serves both page and backup.
 */
#include "textio/writecheck.h"

#include "textio/charclass.h"
#include "textio/error.h"
#include "textio/files.h"

namespace vantrel {

std::string folderof(std::string_view name, namestyle style) {
  std::size_t start = lastcomponentstart(name, style);
  // With no earlier component start, "C:page.html" still yields "C:", not an empty folder.
  if (style.windows && start == 0 && name.size() >= 2 && name[1] == ':') start = 2;
  return std::string(name.substr(0, start));
}

bool samename(std::string_view a, std::string_view b, namestyle style) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (style.windows ? tolowerbyte(x) != tolowerbyte(y) : x != y) return false;
  }
  return true;
}

int replacerefusal(const entryinfo& info) {
  // Must come first: a missing entry is not a file either, and the next test would refuse it.
  if (info.kind == entrykind::missing) return 0;
  if (info.kind != entrykind::file || info.readonly) return errnum::accessdenied;
  return 0;
}

writerefusal whywritefails(const std::string& name) {
  using stopper = writerefusal::stopper;
  namestyle style = fs().names();
  writerefusal r;
  // Leaves r.info as the latest query filled it, so the refusal also describes the entry that
  // caused it.
  auto stop = [&](int number, stopper by, std::string entry) {
    r.number = number;
    r.by = by;
    r.entry = std::move(entry);
    return r;
  };
  // A device takes the text as it comes.
  if (style.windows && isdevicename(name)) return r;
  if (style.windows && isreservedname(name)) return stop(errnum::invalidname, stopper::name, name);
  // An empty name has an empty folder part, so the folder check below would let it through.
  if (name.empty()) return stop(errnum::foldernotfound, stopper::folder, name);
  std::string folder = folderof(name, style);
  if (!folder.empty()) {
    // The temporary file is made in the folder first.
    if (!fs().queryentry(folder, r.info)) return stop(fs().systemerror(), stopper::folder, folder);
    if (r.info.kind != entrykind::folder)
      return stop(errnum::foldernotfound, stopper::folder, folder);
  }
  if (!fs().queryentry(name, r.info)) return stop(fs().systemerror(), stopper::page, name);
  // Resetting r drops the info left by the folder and page queries.
  if (r.info.kind == entrykind::missing) return r = {};
  if (int why = replacerefusal(r.info)) return stop(why, stopper::page, name);
  std::string backup = backupname(name);
  if (backup.size() > maxnamelength) return stop(errnum::nametoolong, stopper::backup, backup);
  // A page whose backup name is its own keeps no backup.
  if (samename(backup, name, style)) return r = {};
  if (!fs().queryentry(backup, r.info)) return stop(fs().systemerror(), stopper::backup, backup);
  if (int why = replacerefusal(r.info)) return stop(why, stopper::backup, backup);
  return r = {};
}

}  // namespace vantrel
