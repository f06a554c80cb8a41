// Cached reads: the texts of small files read whole during a run, each with
// the status its file had before it was read, so that a file every page
// includes costs one status call per page while it stays the same, and is
// read again once it changes. Internal to src/textio/.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "textio/filesystem.h"

namespace vantrel {

// The kept texts of one run, shared by the threads that read at once.
class keptreads {
 public:
  // The text kept for name when its file still has status; false otherwise.
  bool find(const std::string& name, const filestatus& status, std::string& text);
  // Keeps text as read from name with status, when it is small enough.
  void keep(const std::string& name, const filestatus& status, const std::string& text);

 private:
  struct kept {
    filestatus status;
    std::string text;
  };
  static constexpr std::size_t mostbytes = 1 << 20;
  static constexpr std::size_t mostfiles = 64;
  std::mutex guard_;
  std::unordered_map<std::string, kept> byname_;
};

}  // namespace vantrel
