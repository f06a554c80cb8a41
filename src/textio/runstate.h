// The state of one run of the program over its page folders, in one object:
// what it learnt about each folder, its spares and the small files it keeps
// read. The run's lock (runlock) owns it; the file services take the current
// one once per call and pass it where it is used. Calls outside any run have
// a state of their own, which keeps no spares and no reads. Internal to
// src/textio/.
#pragma once

#include "textio/folderlooks.h"
#include "textio/keptreads.h"
#include "textio/spares.h"

namespace vantrel {

struct runstate {
  // A run, not the calls outside any: small files read whole are kept, old
  // backups are kept as spares or deleted later, and a file is held in each
  // folder written into. Outside one, each call does all its work itself.
  bool running = false;
  folderlooks looks;
  sparestore spares;
  keptreads reads;
};

// The run in progress (the one whose lock was taken last), else the state
// of the calls outside any run.
runstate& currentrun();

}  // namespace vantrel
