/*
 * Turns the platform's raw answers about arguments, executable and folders into strings for
 * callers, and an error object into a console report and an exit number.
 */
#include "textio/process.h"

#include "textio/charclass.h"
#include "textio/console.h"
#include "textio/paths.h"
#include "textio/platform.h"

namespace vantrel {

void startservices(int argc, char** argv) {
  initcharclasses();
  platform::start(argc, argv);
}

std::string comline() { return std::string(skipblanks(platform::argumenttext())); }

syspathresult syspath() {
  std::string path = platform::executablepath();
  std::size_t cut = platform::names().windows ? path.find_last_of("\\:") : path.rfind('/');
  // The cut falls after the separator: "/usr/bin/ed" gives cut 8 and split 9, so "/usr/bin/" and
  // "ed"; without a separator the folder is empty.
  std::size_t split = cut == std::string::npos ? 0 : cut + 1;
  return {path.substr(0, split), path.substr(split)};
}

std::string disk() { return platform::currentfolder(); }

std::string filenamepath(std::string_view dir, std::string_view name, const callsite& where) {
  if (dir.size() > maxnamelength || name.size() > maxnamelength) {
    raise(errnum::nametoolong, where);
  }
  folderquery folders{platform::currentfolder, platform::drivefolder};
  std::string full = joinpath(dir, name, platform::names(), folders);
  // Two parts within the limit can still join to a longer name, so the result is checked too.
  if (full.size() > maxnamelength) raise(errnum::nametoolong, where);
  return full;
}

int fatalreport(const vantrelerror& error) {
  int number = error.number();
  // The leading newline keeps the report off a line left unfinished.
  std::string report = "\nPROGRAM ERROR. Module:";
  report += moduleidentifier;
  report += " Pos:" + std::to_string(error.position());
  report += "\n Message:" + errormessagefor(number) + "\n";
  try {
    write(report);
  } catch (const vantrelerror&) {
    // The console is gone; the exit status still tells.
  }
  return number;
}

}  // namespace vantrel
