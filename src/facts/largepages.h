// An allocator for the store's big tables: a block of several megabytes is
// aligned to the large-page size and offered to the system for large pages
// before anything is written to it. A million-name index or record block is
// then reached through a few hundred address translations instead of
// thousands, and filled with a few hundred page faults instead of thousands.
// Small blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>

#include "textio/memory.h"

namespace vantrel {

template <class item>
struct largepageallocator {
  using value_type = item;
  static constexpr std::size_t pagesize = std::size_t{2} << 20;

  largepageallocator() = default;
  template <class other>
  largepageallocator(const largepageallocator<other>&) {}

  item* allocate(std::size_t n) {
    std::size_t bytes = n * sizeof(item);
    if (bytes < 2 * pagesize) return static_cast<item*>(::operator new(bytes));
    // Whole large pages only: the block is rounded up to them.
    bytes = (bytes + pagesize - 1) / pagesize * pagesize;
    void* block = ::operator new (bytes, std::align_val_t{pagesize});
    preferlargepages(block, bytes);
    return static_cast<item*>(block);
  }
  void deallocate(item* p, std::size_t n) {
    if (n * sizeof(item) < 2 * pagesize) {
      ::operator delete(p);
    } else {
      ::operator delete (p, std::align_val_t{pagesize});
    }
  }
  template <class other>
  bool operator==(const largepageallocator<other>&) const {
    return true;
  }
};

}  // namespace vantrel
