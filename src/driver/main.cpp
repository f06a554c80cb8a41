// The entry point: start the services, run the build, end with the status.
#include <cstdlib>

#include "driver/driver.h"

// _Exit ends the process without running destructors: the run's records are
// given back with the process, not one by one.
int main(int argc, char** argv) { std::_Exit(vantrel::runprogram(argc, argv)); }
