// Memory hints for the store's big tables, for the layers above the platform.
#pragma once

#include <cstddef>

namespace vantrel {

// Offers the block [at, at + size), aligned to the large-page size, to the
// system for large pages; does nothing where the system has none to give.
void preferlargepages(void* at, std::size_t size);

}  // namespace vantrel
