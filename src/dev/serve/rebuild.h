// Building the site: the real `vantrel` runs as a child in the site's
// folder, so pages, backups and console lines are exactly its own; then the
// check runs for the findings. Builds run on a thread of their own and never
// on the server's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dev/serve/inputs.h"
#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

struct buildsetup {
  std::string sitefolder;                 // absolute, the folder vantrel runs in
  std::string webroot;                    // absolute, the folder the pages are served from
  std::string buildargument;              // as given on the command line, or empty
  std::string buildfile;                  // the build file's name that vantrel takes
  std::string templatesfolder;            // templates/ beside the program
  std::vector<std::string> buildcommand;  // vantrel (and arguments before the build file)
  std::vector<std::string> checkcommand;  // the check; empty when there is none
  bool partialbuilds = true;              // false: every build whole, nothing recorded
};

struct buildresult {
  bool ran = false;                       // false: vantrel could not be started
  std::string whynot;                     // then the system's reason
  bool quiet = false;                     // vantrel's console text was not shown
  std::size_t written = 0;                // pages vantrel said it wrote
  std::chrono::milliseconds took{0};      // how long vantrel ran
  std::vector<std::string> said;          // its other lines, each once
  std::vector<std::string> changedpages;  // URL paths of the pages whose text changed
  bool checked = false;                   // the check has run: findings are its own
  bool checkran = false;                  // the check could be started
  std::string findings = "[]";            // the check's findings, a JSON array
  std::size_t errors = 0;
  std::size_t warnings = 0;
  // A build of some statements only, and how long the open pages' own run
  // took when they were built first.
  bool partial = false;
  std::optional<std::chrono::milliseconds> openfirst;
};

// What a change builds: the whole site, or these statements (in statement
// order), those of the open pages first.
struct buildplan {
  bool whole = true;
  std::vector<std::size_t> first;
  std::vector<std::size_t> rest;
};

class builder {
 public:
  builder(buildsetup setup, sitestate& state);

  // One whole build: tells which pages changed. The console text of the
  // first build that runs is shown unchanged; of later ones, only what
  // rebuildline and check say.
  buildresult build();
  // What the changed files (absolute names; none known: everything) ask
  // for, with the open pages (URL paths) first.
  buildplan plan(const std::vector<std::string>& changed, const std::vector<std::string>& open);
  // vantrel on a build file of these statements only, in a temporary file
  // outside the site; the pages compared are theirs.
  buildresult buildsome(const std::vector<std::size_t>& which);
  // Learns what the statements read, after a build: all after a whole one.
  void learn(const buildplan& plan);
  // The check after a build, whose findings it adds.
  void check(buildresult& result);
  // Shows the findings in the console as the check writes them, or what
  // vantrel said besides its pages when the check finds nothing.
  void tell(const buildresult& result);

  const buildsetup& setup() const { return setup_; }

 private:
  void comparepages(buildresult& result, const std::vector<std::string>& pages);
  bool rebuildsall(const std::string& path) const;
  std::string pageurl(std::size_t statement) const;

  buildsetup setup_;
  sitestate& state_;
  std::map<std::string, std::size_t> pagehashes_;
  bool shown_ = false;  // a build's console text has been shown
  siteinputs inputs_;
  std::string temporaryfolder_;  // empty: every build is whole
  unsigned long temporaries_ = 0;
};

// The line of one build after the first: "12:01:07 footer.html changed: 10000
// pages in 412 ms", with ", the open page in 38 ms" when it was built first.
std::string rebuildline(std::string_view when, std::string_view reason, const buildresult& r);

// The time of day as the console shows it: "12:01:07".
std::string timeofday();

// vantrel's console text without its banner: the pages it wrote and its
// other lines, each once, in order.
struct consolesummary {
  std::size_t written = 0;
  std::vector<std::string> said;
};
consolesummary summarize(std::string_view console);

// The findings of a JSON array in the form the check writes them, for a
// check that gave no text of its own.
std::string findingstext(const std::string& findings);

// Runs builds one after another on its own thread. Requests that come while
// a build runs make one more build after it, never a queue of them. done is
// called after the build (the pages can reload at once) and again after
// its check.
//
// A build that cannot start (no descriptors or processes left) is tried
// again after the next change or after a wait, whichever comes first; the
// wait doubles from one second to half a minute while it keeps failing:
//
//   idle --request--> building --ran--> checking --> idle
//                        |  ^
//               not ran  v  | request, or the wait is over
//                      waiting
class rebuilder {
 public:
  rebuilder(builder& b, std::function<void(const buildresult&)> done,
            std::function<std::vector<std::string>()> openpages = {});
  ~rebuilder();

  // Asks for a build of what the changed files (absolute names) need; none
  // named: the whole site. Safe from any thread.
  void request(std::string reason, std::vector<std::string> changed = {});
  // Asks to learn what the statements read, before any build it is asked
  // for: after the first build, off the path to serving.
  void learnfirst();
  // Ends the thread once its build is done.
  void stop();
  // The same, but waits at most so long; false when a build still runs
  // then (the thread is left to the end of the process).
  bool stopwithin(std::chrono::milliseconds most);

 private:
  void loop();
  buildresult runplan(const buildplan& plan);

  builder& builder_;
  std::function<void(const buildresult&)> done_;
  std::function<std::vector<std::string>()> openpages_;
  std::vector<std::string> changed_;
  bool whole_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string reason_;
  bool pending_ = false;
  bool learn_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

// Writes a line of the server's own to the console.
void say(std::string_view line);
// The same without the program's name in front.
void sayplain(std::string_view line);

}  // namespace vantrel::dev
