/*
 * Passes the large-page hint straight through to the platform layer.
 */
#include "textio/memory.h"

#include "textio/platform.h"

namespace vantrel {

void preferlargepages(void* at, std::size_t size) { platform::preferlargepages(at, size); }

}  // namespace vantrel
