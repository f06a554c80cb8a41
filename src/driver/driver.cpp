#include "driver/driver.h"

namespace vantrel {

int runprogram(int, char**) { return 0; }

}  // namespace vantrel
