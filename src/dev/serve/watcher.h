// Watching the site: which change asks for what (a build, a stylesheet
// swap, a reload), gathered over a short quiet time so that an editor's
// several writes make one build.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dev/serve/devplatform.h"
#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

struct watchsetup {
  std::string sitefolder;       // the served folder, watched with all below it
  std::string programfolder;    // settings and singletons beside the program
  std::string templatesfolder;  // templates/ beside the program
  std::string webroot;          // the folder the pages are served from, inside the site or not
};

enum class changekind { ignore, rebuild, stylesheet, reload };

// What a change of the entry path asks for. An empty path (changes lost)
// asks for a build. Pages the build writes, their backups and temporary
// files ask for nothing, or every build would start the next; nor do
// editor copies and files that are never served (servedfile.h).
changekind classify(const std::string& path, const sitefiles& files, const watchsetup& setup);

// The files a build reads: the build file, every statement's files, the
// include files, the settings and singletons beside the program and the
// templates. Pages of earlier statements that a statement includes are
// among the includes.
std::vector<std::string> readfiles(const sitefiles& files, const std::string& programfolder,
                                   const std::string& templatesfolder);

// The status of each of the files, missing ones too.
sitestate::statusmap statusofall(const std::vector<std::string>& paths);

// The files of the web root that are not the build's own (its pages, their
// backups and temporary files): what a change there reloads.
sitestate::statusmap staticstatus(const std::string& webroot, const sitefiles& files);

// When changes were lost: the files whose status differs from what was
// known. A file the build reads is compared with its status when the last
// build began (one not known then counts as changed); a file of the web
// root with its status when last seen. known is brought up to date.
std::vector<std::string> lostchanges(const sitefiles& files, const sitestate::statusmap& read,
                                     const watchsetup& setup, sitestate::statusmap& known);

struct changebatch {
  bool rebuild = false;
  bool reloadall = false;
  std::vector<std::string> stylesheets;  // URL paths of changed stylesheets
  std::string reason;                    // the first change that asks for something
  std::vector<std::string> changed;      // the files that ask for a build; none: all
};

// Polls the folders for changes: the fallback where the system gives no
// notifications.
std::unique_ptr<folderwatch> makepollingwatch();

class watcher {
 public:
  // source: the change notifications to take instead of the system's (tests).
  watcher(watchsetup setup, sitestate& state, std::function<void(const changebatch&)> onbatch,
          std::unique_ptr<folderwatch> source = nullptr);
  ~watcher();

  // Starts the watching thread; false when it polls.
  bool start();
  void stop();

 private:
  void loop();
  void addroots();
  changebatch gather(std::vector<std::string> changes);

  watchsetup setup_;
  sitestate& state_;
  std::function<void(const changebatch&)> onbatch_;
  std::unique_ptr<folderwatch> watch_;
  std::vector<std::string> roots_;
  sitestate::statusmap statics_;  // the web root's own files as last seen
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vantrel::dev
