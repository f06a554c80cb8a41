#include "textio/process.h"

#include "textio/charclass.h"
#include "textio/console.h"
#include "textio/paths.h"
#include "textio/platform.h"

namespace vantrel {

namespace {

constexpr std::size_t maxnamelength = 255;

struct message {
  int number;
  const char* text;
};

constexpr message messages[] = {
    {1001, "Out of memory"},
    {1031, "Number out of range"},
    {1047, "Unexpected text after the record"},
    {1101, "The input file handle is already open"},
    {1102, "The input file handle is open for writing"},
    {1104, "The input file handle is not open"},
    {1107, "End of file asked of a file handle that is not open"},
    {1109, "More arguments than placeholders in a format"},
    {1135, "File name or path too long"},
    {1140, "Out of memory while formatting"},
    {1401, "A number was expected"},
    {1403, "A quoted text was expected"},
    {1405, "A list was expected"},
    {1406, "A comma or ] was expected after a list element"},
    {1407, "Unknown record name"},
    {1408, "( was expected after the record name"},
    {1409, "A comma or ) was expected after a record field"},
    {1602, "Too many blanks for an indentation"},
    {7000, "Operating system error"},
    {7002, "File not found"},
    {7003, "Folder not found"},
    {7004, "Too many open files"},
    {7005, "Access denied"},
    {7008, "Not enough memory"},
    {7032, "The file is in use by another process"},
    {7080, "The file already exists"},
    {7112, "The disk is full"},
    {7123, "Invalid file name"},
    {7206, "File name too long"},
};

std::string messagefor(int number) {
  for (const message& m : messages) {
    if (m.number == number) return m.text;
  }
  if (number > errnum::system && number < errnum::system + 1000) {
    return "Operating system error " + std::to_string(number - errnum::system);
  }
  return "Run-time error " + std::to_string(number);
}

}  // namespace

void startservices(int argc, char** argv) {
  initcharclasses();
  platform::start(argc, argv);
}

std::string comline() { return std::string(skipblanks(platform::argumenttext())); }

syspathresult syspath() {
  std::string path = platform::executablepath();
  std::size_t cut = platform::names().windows ? path.find_last_of("\\:") : path.rfind('/');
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
  if (full.size() > maxnamelength) raise(errnum::nametoolong, where);
  return full;
}

int fatalreport(int number) {
  std::string report = "\nPROGRAM ERROR. Module:";
  report += moduleidentifier;
  report += " Pos:" + std::to_string(lasterror().position);
  report += "\n Message:" + messagefor(number) + "\n";
  try {
    write(report);
  } catch (const vantrelerror&) {
    // The console is gone; the exit status still tells.
  }
  return number;
}

}  // namespace vantrel
