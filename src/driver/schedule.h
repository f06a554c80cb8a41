// Ordered parallel building: the build statements of a run are rendered side
// by side on a pool of workers, and written and reported exactly as if they
// ran one after another. The stages of a statement and the invariants of the
// scheduler are drawn at the top of schedule.cpp; the reads' waits are in
// orderedreads.h, the names each statement writes in writemap.h.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facts/records.h"

namespace vantrel {

// What rendering one statement gave: its page, or nothing when the statement
// is abandoned; whether memory ran out on the way (a guarded step's 1001).
struct renderedpage {
  std::optional<std::string> page;
  bool outofmemory = false;
};

// The two halves of a build statement. render runs on a worker (0 to
// workers - 1, or workers itself for a statement run again alone) with that
// worker's own state; an error it raises is fatal for the run. write writes
// the page and says so, and gives 0, or the number of the error line it
// wrote instead; it never raises. Their console text is the statement's own.
struct buildsteps {
  std::function<renderedpage(std::size_t worker, const buildrec& statement)> render;
  std::function<int(const buildrec& statement, std::string_view page)> write;
};

// How many threads render and write, and how many statements may be under
// way at once (rendered pages wait in memory until they are written).
struct poolsize {
  std::size_t workers = 1;
  std::size_t writers = 1;
  std::size_t window = 4;
};

// The pool for this machine: half its hardware threads render (at most six),
// up to four write. The hidden
// environment variables VANTREL_WORKERS and VANTREL_WRITERS force the
// numbers (tests, benchmarks); VANTREL_WORKERS=0 runs every statement on
// the calling thread, one after another, with no pool at all.
// A run of a single statement gains nothing from threads and, unless
// forced, gets none (starting them would double a small run's time).
poolsize poolforhardware(std::size_t statements);

// Builds the statements in order. Statement k's reads of a name that an
// earlier statement writes (its page or the page's backup) wait for that
// write; its page is written once every earlier statement is rendered, after
// the earlier writes to the same names; its console text is printed after
// every earlier statement's, in one piece. An error that render raises
// prints the text up to that statement and its own, and is raised again
// here: nothing of a later statement is written or printed. A statement that
// ran out of memory is rendered again alone before its outcome counts, and a
// write that found the disk full (or the system out of handles or memory) is
// done again alone, once every earlier write is done.
// Output names with wildcards and device names run alone. With no workers
// every statement runs on the calling thread.
void buildinorder(const std::vector<buildrec>& statements, const buildsteps& steps, poolsize size);

}  // namespace vantrel
