// The files of a site as far as the server must know them: the pages a
// build writes, the line files it reads and the include files they name.
// The names come from a tolerant look at the files' text, not from the
// loaders: they only decide what is watched and what is never served, so
// a name too many or too few costs a needless rebuild, never a wrong page.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dev/serve/devplatform.h"

namespace vantrel::dev {

struct sitefiles {
  std::vector<std::string> pages;      // the pages the build file names, absolute
  std::vector<std::string> linefiles;  // the build file and every statement's files
  std::vector<std::string> includes;   // "@" files, in the site and in templates/
  // The same names for lookups (by casekey, textio/sitenames.h): a site of ten thousand pages is
  // looked up for every change and every request.
  std::unordered_set<std::string> pageset;
  std::unordered_set<std::string> lineset;  // also with the links in the names resolved
  std::unordered_set<std::string> includeset;
  bool buildfileread = false;  // false: the build file was missing or could not be read
};

// An absolute, lexically reduced path of name taken relative to folder.
std::string absolutename(const std::string& folder, const std::string& name);

// Reads the build file and the statements' files named in it.
sitefiles scansite(const std::string& sitefolder, const std::string& buildfile,
                   const std::string& templatesfolder);

// The build file's first fields (the page names) and quoted names of one
// build-file text, in line order; comment lines skipped.
struct buildline {
  std::string page;
  std::vector<std::string> inputs;
};
std::vector<buildline> readbuildtext(const std::string& text);

// The names of "@" include files in a line file's text.
std::vector<std::string> readincludenames(const std::string& text);

// The files of the last build and its findings, shared by the server's
// threads.
class sitestate {
 public:
  std::shared_ptr<const sitefiles> files() const {
    std::lock_guard lock(mutex_);
    return files_;
  }
  // Takes the files of a new look at the site. A build file that could not
  // be read (gone for a moment, no descriptors left) changes nothing, and
  // a line file once named stays refused for the rest of the run: an edit
  // half done or a failed build never lets a line file out.
  void setfiles(sitefiles f) {
    std::lock_guard lock(mutex_);
    if (!f.buildfileread && files_->buildfileread) return;
    f.lineset.insert(files_->lineset.begin(), files_->lineset.end());
    files_ = std::make_shared<const sitefiles>(std::move(f));
  }

  // The status of every file the build reads, as it was when the last
  // build began: what the watcher compares with when changes were lost.
  using statusmap = std::map<std::string, filestatus>;
  std::shared_ptr<const statusmap> readstatus() const {
    std::lock_guard lock(mutex_);
    return readstatus_;
  }
  void setreadstatus(statusmap m) {
    std::lock_guard lock(mutex_);
    readstatus_ = std::make_shared<const statusmap>(std::move(m));
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const sitefiles> files_ = std::make_shared<const sitefiles>();
  std::shared_ptr<const statusmap> readstatus_ = std::make_shared<const statusmap>();
};

}  // namespace vantrel::dev
