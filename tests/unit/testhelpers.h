// Small helpers shared by the unit tests.
#pragma once

#include "textio/error.h"

namespace vantrel {

// Runs f and returns the number of the vantrelerror it raises, or 0 when it
// raises none. Any other exception passes through to the test.
template <class F>
int errornumberof(F f) {
  try {
    f();
  } catch (const vantrelerror& e) {
    return e.number();
  }
  return 0;
}

}  // namespace vantrel
