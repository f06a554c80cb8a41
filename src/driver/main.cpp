// The entry point: start the services, run the build, end with the status.
#include <cstdlib>

#include "driver/driver.h"
#include "textio/threads.h"

// _Exit ends the process without running destructors: the run's records are
// given back with the process, not one by one.
// Interrupts are caught from the start, so that one during start-up also
// lets the run end by itself, having written nothing.
int main(int argc, char** argv) {
  vantrel::catchinterrupts();
  std::_Exit(vantrel::runprogram(argc, argv));
}
