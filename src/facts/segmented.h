// Append-only storage in blocks that double in size: records never move once
// added (a growing vector would copy them all and briefly hold two copies),
// a page's few dozen records take one or two small blocks, and a million
// records take about twenty. Emptied with its items kept, it hands them out
// again for reuse, so a record read into one reuses its text buffers.
#pragma once

#include <bit>
#include <cstddef>
#include <vector>

#include "textio/largepages.h"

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

  // The place of the next item: a kept item of an earlier fill, or a new
  // empty one. It joins the sequence only by commit.
  item& nextitem() {
    std::size_t k = blockof(size_);
    if (k == blocks_.size()) {
      blocktype block;  // whole before it joins, should memory run out
      block.reserve(blocksize(k));
      blocks_.push_back(std::move(block));
    }
    blocktype& block = blocks_[k];
    std::size_t offset = size_ - blockstart(k);
    if (offset == block.size()) block.emplace_back();
    return block[offset];
  }
  void commit() { ++size_; }
  item& back() { return itemat(size_ - 1); }
  const item& operator[](std::size_t at) const {
    std::size_t k = blockof(at);
    return blocks_[k][at - blockstart(k)];
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Empties the sequence; with keepitems its items stay for nextitem().
  void clear(bool keepitems = false) {
    if (!keepitems) blocks_.clear();
    size_ = 0;
  }
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size_}; }

 private:
  // Block k holds firstblock * 2^k items and starts at firstblock * (2^k - 1).
  static constexpr std::size_t blocksize(std::size_t k) { return firstblock << k; }
  static constexpr std::size_t blockstart(std::size_t k) {
    return firstblock * ((std::size_t{1} << k) - 1);
  }
  static std::size_t blockof(std::size_t at) { return std::bit_width(at / firstblock + 1) - 1; }
  item& itemat(std::size_t n) {
    std::size_t k = blockof(n);
    return blocks_[k][n - blockstart(k)];
  }

  using blocktype = std::vector<item, largepageallocator<item>>;
  std::vector<blocktype> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vantrel
