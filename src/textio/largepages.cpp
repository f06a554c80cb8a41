/*
 * Hands out memory blocks: big ones rounded up to whole 2 MiB pages and hinted to the platform,
 * small ones from the ordinary heap.
 */
#include "textio/largepages.h"

#include <new>

#include "textio/platform.h"

namespace vantrel {

namespace {

constexpr std::size_t pagesize = std::size_t{2} << 20;

bool islarge(std::size_t bytes) { return bytes >= 2 * pagesize; }

}  // namespace

void* newlargeblock(std::size_t bytes) {
  if (!islarge(bytes)) return ::operator new(bytes);
  // Whole large pages only: the block is rounded up to them.
  bytes = (bytes + pagesize - 1) / pagesize * pagesize;
  void* block = ::operator new (bytes, std::align_val_t{pagesize});
  platform::preferlargepages(block, bytes);
  return block;
}

void freelargeblock(void* block, std::size_t bytes) {
  // The size picks the matching delete, so it must equal the one given to newlargeblock.
  if (!islarge(bytes)) {
    ::operator delete(block);
  } else {
    ::operator delete (block, std::align_val_t{pagesize});
  }
}

}  // namespace vantrel
