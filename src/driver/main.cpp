// The entry point: start the services, run the build, end with the status.
#include "driver/driver.h"

int main(int argc, char** argv) { return vantrel::runprogram(argc, argv); }
