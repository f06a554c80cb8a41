// Append-only storage in blocks that double in size: records never move once
// added (a growing vector would copy them all and briefly hold two copies),
// a page's few dozen records take one or two small blocks, and a million
// records take about twenty.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

#include "facts/largepages.h"

namespace vantrel {

template <class item>
class segmented {
  static constexpr std::size_t firstblock = 32;

 public:
  class iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = item;
    const item& operator*() const { return (*of_)[at_]; }
    const item* operator->() const { return &(*of_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class segmented;
    iterator(const segmented* of, std::size_t at) : of_(of), at_(at) {}
    const segmented* of_ = nullptr;
    std::size_t at_ = 0;
  };

  void push_back(item&& value) {
    if (blocks_.empty() || blocks_.back().size() == blocksize(blocks_.size() - 1)) {
      blocktype block;  // whole before it joins, should memory run out
      block.reserve(blocksize(blocks_.size()));
      blocks_.push_back(std::move(block));
    }
    blocks_.back().push_back(std::move(value));
    ++size_;
  }
  item& back() { return blocks_.back().back(); }
  const item& operator[](std::size_t at) const {
    // Block k holds firstblock * 2^k items and starts at firstblock * (2^k - 1).
    std::size_t k = std::bit_width(at / firstblock + 1) - 1;
    return blocks_[k][at - firstblock * ((std::size_t{1} << k) - 1)];
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    blocks_.clear();
    size_ = 0;
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size_}; }

 private:
  static constexpr std::size_t blocksize(std::size_t k) { return firstblock << k; }

  using blocktype = std::vector<item, largepageallocator<item>>;
  std::vector<blocktype> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vantrel
