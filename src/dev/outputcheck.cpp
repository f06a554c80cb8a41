/*
 * Turns a refused write into a finding with a message and a hint. The cases go from the specific
 * to the general: a folder that does not exist, access denied on the page or its backup, then any
 * other error with the error table's text.
 */
#include "dev/outputcheck.h"

#include "dev/checkkinds.h"
#include "dev/readerhints.h"
#include "textio/error.h"

namespace vantrel::dev {

std::optional<outputfinding> outputmistake(const std::string& output, const writerefusal& r) {
  using stopper = writerefusal::stopper;
  if (r.number == 0) return std::nullopt;
  std::string page = inquotes(output);
  std::string number = " (error " + std::to_string(r.number) + ")";
  std::string vantrel =
      "vantrel writes \"Error " + std::to_string(r.number) + " when processing output\"";
  if (r.by == stopper::folder && r.number == errnum::foldernotfound) {
    // Trailing separators are cut for the message, so "out/" is shown as "out"; a lone "/" stays.
    std::string folder = r.entry;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return outputfinding{"nooutputfolder",
                         "the folder " + inquotes(folder) + " of the page " + page +
                             " does not exist: the page cannot be written" + number,
                         "vantrel writes into existing folders only: create the folder first"};
  }
  if (r.number == errnum::accessdenied && (r.by == stopper::page || r.by == stopper::backup)) {
    // Access can be denied because a folder has the name or because the file is read-only; the
    // kind found there picks the wording and the advice.
    bool folder = r.info.kind != entrykind::file;
    std::string what = r.by == stopper::page
                           ? "the page " + page
                           : "the backup " + inquotes(r.entry) + " of the page " + page;
    return outputfinding{"unwritablepage",
                         what + (folder ? " is a folder" : " is read-only") +
                             ": the page cannot be written" + number,
                         vantrel +
                             (r.by == stopper::page ? "; " : " and leaves the page as it was; ") +
                             (folder ? "write the page under another name, or move the folder away"
                                     : "make the file writable, or remove it")};
  }
  // Access denied by anything but the page or its backup also ends here, as does a folder that
  // stops the write with another error number.
  return outputfinding{"unwritablepage",
                       "the page " + page + " cannot be written: " + errortext(r.number) + number,
                       vantrel};
}

}  // namespace vantrel::dev
