// The program driver: start-up, the build loop over build statements, the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembly/pagecontext.h"
#include "driver/loaders.h"
#include "facts/factstore.h"
#include "postpass/magic.h"
#include "textio/files.h"

namespace vantrel {

// The whole run: start the services, run main, and return the exit status
// (0 for every normal end, the error number for an error no guard catches).
int runprogram(int argc, char** argv);

// The steps of a run's start-up and of one build statement, in their order.
enum class runstep {
  build,       // the build file
  singletons,  // the singletons file beside the program
  tree,        // a statement's four loads
  elems,
  htmx,
  alpine,
  assembly,  // the page assembled from "!" and "~"
  magic,     // the magic inserts
  htmxpass,  // the two binding passes
  alpinepass
};

// What a caller sees of the steps as they run; every call does nothing
// unless overridden. vantrel's own run watches nothing; vantrel-dev check
// watches every step to say where and why a page goes wrong.
class stepwatch {
 public:
  virtual ~stepwatch() = default;
  // A load of file is about to run (step build to alpine).
  virtual void beforeload(runstep /*step*/, const std::string& /*file*/) {}
  // The load has run: failed is 0, or the number of the error that ended it
  // (its error line written); the start-up or the statement then ends.
  virtual void afterload(runstep /*step*/, const std::string& /*file*/, int /*failed*/) {}
  // The statement's loads are done and its page begins: page lives until
  // the statement's page is rendered or refused.
  virtual void pagebegins(pagecontext& /*page*/) {}
  // A step of the page (assembly to alpinepass) is about to run.
  virtual void beforestep(runstep /*step*/) {}
  // The page is refused at step: assembly (a root rendered as its bare
  // name) or magic (inserts that never end, or one that names nothing).
  virtual void refused(runstep /*step*/, magicresult /*magic*/) {}
  // The page's text is complete; page is still alive.
  virtual void rendered(pagecontext& /*page*/) {}
};

// The start-up's loads: the build file buildfile, then the singletons file
// beside the program, then the settings; each load guarded (an error writes
// its error line). False when the build file or the singletons file could
// not be read.
bool loadstartup(factstore& facts, loadstate& loading, const std::string& buildfile,
                 stepwatch& watch);

// Start-up: banner, build-file choice, the lock on the build file (held by
// lock until the run ends), build file, singletons and settings. False when
// the build file or the singletons file could not be read.
bool processargs(factstore& facts, loadstate& loading, runlock& lock);

// One build statement into its page text: its four loads, each guarded, the
// assembly, the magic inserts and the two binding passes, with the console
// lines vantrel writes for them. Nothing when the statement is abandoned.
// Errors no guard catches are raised. On several threads at once, each with
// its own store and loader state.
std::optional<std::string> renderstatement(factstore& facts, loadstate& loading,
                                           const buildrec& statement, stepwatch& watch);

// The build file named by the command-line text; writes the message naming it.
std::string getbuildfilename(std::string_view commandline);

// name with ".vant.txt" appended unless it already ends so (case-sensitive).
std::string extend(std::string_view name);

// The build loop: takes every build statement from the store, oldest first,
// and builds each into its page (a failed statement is abandoned). Pages are
// rendered side by side, and written and reported exactly as if one
// statement ran after another (driver/schedule.h).
void buildloop(factstore& facts, loadstate& loading);

// Start-up, then every build statement in file order, each into one page.
void runmain(factstore& facts);

}  // namespace vantrel
