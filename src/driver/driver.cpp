#include "driver/driver.h"

#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "assembly/assembly.h"
#include "assembly/pagecontext.h"
#include "driver/diagnostics.h"
#include "driver/loaders.h"
#include "driver/schedule.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/format.h"
#include "textio/process.h"
#include "textio/sitenames.h"
#include "textio/text.h"
#include "textio/threads.h"

namespace vantrel {

namespace {

// The two addresses the banner shows, kept in one place.
constexpr const char* documentationaddress = "docs/guide.md in the Vantrel sources";
constexpr const char* donationaddress = "docs/guide.md#supporting-vantrel";

// Memory exhaustion counts as error 1001, with its position recorded like any
// other error.
vantrelerror outofmemory(const callsite& where = callsite::current()) {
  try {
    raise(errnum::outofmemory, where);
  } catch (const vantrelerror& e) {
    return e;
  }
}

// Whether a guarded step of this thread's statement ran out of memory; the
// build loop then runs the statement again alone.
thread_local bool ranoutofmemory = false;

// Runs a step under a what-text: a numbered error gets its error line and the
// step counts as failed.
template <class step>
bool guarded(std::string_view what, step run) {
  try {
    run();
    return true;
  } catch (const vantrelerror& e) {
    efail(e, what);
  } catch (const std::bad_alloc&) {
    ranoutofmemory = true;
    efail(outofmemory(), what);
  }
  return false;
}

void writebanner(const factstore& facts) {
  writef(
      "Vantrel - Version: %\n"
      "A Simple Generator for HTML frontends that can also use HTMX and AlpineJS\n"
      "Made by the Vantrel developers\n"
      "Docs: %",
      facts.version, documentationaddress);
  writef("\nIf Vantrel helps you, tell a friend: %\n\n", donationaddress);
}

// The last steps of a statement: its page written, and the line saying so.
// 0, or the number of the error that kept the page from being written.
int writepage(const buildrec& statement, std::string_view tempoutput) {
  int failed = 0;
  try {
    writefile(statement.output, tempoutput);
  } catch (const vantrelerror& e) {
    failed = e.number();
    efail(e, "output");
  } catch (const std::bad_alloc&) {
    failed = errnum::outofmemory;
    efail(outofmemory(), "output");
  }
  if (failed == 0) writef("Wrote %\n", statement.output);
  return failed;
}

// What one worker keeps from statement to statement: a store with the
// settings and void tags of the run (and the records of its current
// statement) and its loaders' state.
struct workerstate {
  factstore facts;
  loadstate loading;

  // The run's store once the build statements have been taken out of it:
  // the settings and void tags, whatever kinds of them there are. One store
  // is copied into every worker, so it is taken by reference.
  workerstate(const factstore& run, observer* watch)  // NOLINT(modernize-pass-by-value)
      : facts(run) {
    loading.watch = watch;
  }
};

// vantrel's own run: nothing to watch.
stepwatch nowatch;

// A guarded load of the file that name gives (named inside the guard, since
// making the name can fail too), watched; false when it failed.
template <class namer, class load>
bool watchedload(stepwatch& watch, runstep step, std::string_view what, namer name, load run) {
  std::string file;
  int failed = 0;
  bool ok = guarded(what, [&] {
    try {
      file = name();
      watch.beforeload(step, file);
      run(file);
    } catch (const vantrelerror& e) {
      failed = e.number();
      throw;
    } catch (const std::bad_alloc&) {
      failed = errnum::outofmemory;
      throw;
    }
  });
  watch.afterload(step, file, failed);
  return ok;
}

}  // namespace

std::optional<std::string> renderstatement(factstore& facts, loadstate& loading,
                                           const buildrec& statement, stepwatch& watch) {
  if (!watchedload(
          watch, runstep::tree, "tree", [&] { return statement.tree; },
          [&](const std::string& file) { consultfrag(facts, loading, file); }))
    return {};
  if (!watchedload(
          watch, runstep::elems, "elems", [&] { return statement.elems; },
          [&](const std::string& file) { consultelems(facts, loading, file); }))
    return {};
  if (!watchedload(
          watch, runstep::htmx, "htmx", [&] { return statement.htmx; },
          [&](const std::string& file) { consulthtmx(facts, loading, file); }))
    return {};
  if (!watchedload(
          watch, runstep::alpine, "alpine", [&] { return statement.alpine; },
          [&](const std::string& file) { consultalpine(facts, loading, file); }))
    return {};

  pagecontext page(facts, loading.watch);
  watch.pagebegins(page);
  watch.beforestep(runstep::assembly);
  auto assembled = assemble(page);
  if (!assembled) {
    watch.refused(runstep::assembly, magicresult::done);
    return {};
  }
  std::string tempoutput = std::move(*assembled);

  dwritef(facts, "Processing magic inserts\n");
  watch.beforestep(runstep::magic);
  magicresult magic = processmagicinserts(page, tempoutput);
  if (magic == magicresult::endless) {
    // A page refused for its growth is over that many bytes, so the line
    // stays true as it is.
    writef(
        "Magic inserts in % never end (more than % inserts, or a page over % bytes); "
        "the page is not written.\n",
        statement.output, magicinsertlimit, magicgrowthlimit);
  }
  if (magic != magicresult::done) {
    watch.refused(runstep::magic, magic);
    return {};
  }

  watch.beforestep(runstep::htmxpass);
  tempoutput = processhtmx(page, std::move(tempoutput));
  watch.beforestep(runstep::alpinepass);
  tempoutput = processalpine(page, std::move(tempoutput));
  watch.rendered(page);
  return tempoutput;
}

std::string extend(std::string_view name) {
  if (concatsuffix(buildfilesuffix, name)) return std::string(name);
  return concat(name, buildfilesuffix);
}

std::string getbuildfilename(std::string_view commandline) {
  if (commandline.empty()) {
    std::string name;
    try {
      name = filenamepath(disk(), std::string(defaultbuildfile));
    } catch (const vantrelerror&) {
      // A current folder too long to join: the relative name means the same file.
      name = std::string(defaultbuildfile);
    }
    write(
        "\nUsing the build file: 'build.vant.txt' from current folder\n"
        "==========================================================\n\n");
    return name;
  }
  std::string name = extend(commandline);
  writef(
      "\nUsing the build file: % specified by you\n"
      "==========================================================\n\n",
      name);
  return name;
}

bool loadstartup(factstore& facts, loadstate& loading, const std::string& buildfile,
                 stepwatch& watch) {
  if (!watchedload(
          watch, runstep::build, "build file", [&] { return buildfile; },
          [&](const std::string& file) { consultbuild(facts, loading, file); }))
    return false;
  if (!watchedload(
          watch, runstep::singletons, "singletons",
          [] { return filenamepath(syspath().dir, std::string(singletonsfile)); },
          [&](const std::string& file) { consultsing(facts, loading, file); }))
    return false;
  dosettings(facts, syspath().dir);
  return true;
}

bool processargs(factstore& facts, loadstate& loading, runlock& lock) {
  writebanner(facts);
  std::string buildfile = getbuildfilename(comline());
  // Two runs over one build file would write the same pages at once: the
  // second waits here until the first has ended.
  lock.take(buildfile);
  if (loadstartup(facts, loading, buildfile, nowatch)) return true;
  write(
      "Was the build file available and correctly written?\n"
      "You can specify this build file on the command line.\n"
      "Read docs here: ");
  write(documentationaddress);
  write("\n");
  return false;
}

void buildloop(factstore& facts, loadstate& loading) {
  std::vector<buildrec> statements(std::make_move_iterator(facts.build.begin()),
                                   std::make_move_iterator(facts.build.end()));
  facts.build.clear();
  poolsize size = poolforhardware(statements.size());
  // A run without workers makes every call on this thread, old backups'
  // deletions included.
  deleteoldbackupsbehind(size.workers > 0);
  // One state per worker, and one more for a statement run again alone.
  std::vector<std::unique_ptr<workerstate>> workers;
  for (std::size_t w = 0; w <= size.workers; ++w)
    workers.push_back(std::make_unique<workerstate>(facts, loading.watch));
  buildsteps steps{
      .render =
          [&](std::size_t worker, const buildrec& statement) {
            workerstate& state = *workers[worker];
            ranoutofmemory = false;
            renderedpage rendered;
            rendered.page = renderstatement(state.facts, state.loading, statement, nowatch);
            rendered.outofmemory = ranoutofmemory;
            return rendered;
          },
      .write = writepage,
  };
  buildinorder(statements, steps, size);
}

void runmain(factstore& facts) {
  runlock lock;
  loadstate loading;
  if (!processargs(facts, loading, lock)) return;
  buildloop(facts, loading);
}

int runprogram(int argc, char** argv) {
  try {
    startservices(argc, argv);
    // The store lives to the end of the process, which gives its memory back
    // at once: freeing millions of records one by one first only costs time.
    auto* facts = new factstore;
    runmain(*facts);
    if (interrupted()) {
      write("The run was interrupted; pages not listed above are as they were.\n");
      return interruptstatus();
    }
    return 0;
  } catch (const vantrelerror& e) {
    return fatalreport(e);
  } catch (const std::bad_alloc&) {
    return fatalreport(vantrelerror(errnum::outofmemory, positionof(callsite::current())));
  }
}

}  // namespace vantrel
