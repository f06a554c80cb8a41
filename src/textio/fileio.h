// Byte work shared by whole-file and line reading. Internal to src/textio/.
#pragma once

#include <cstddef>
#include <string>

#include "textio/error.h"
#include "textio/filesystem.h"

namespace vantrel {

// Removes every CR from the bytes in place; returns the new count.
std::size_t dropcr(char* data, std::size_t size);

// Opens an existing file for reading, other readers allowed; raises the
// system's error (7002 missing, 7003 missing folder, 7005 a folder or no right,
// 7032 locked).
filehandle openforreading(const std::string& name, const callsite& where);

// Closes the file when the guard ends, however it ends, and leaves nofile in
// its place; keep() hands the open file on instead.
class closeguard {
 public:
  explicit closeguard(filehandle& f) : file_(f) {}
  ~closeguard() {
    if (!kept_ && file_ != nofile) fs().closehandle(file_);
    if (!kept_) file_ = nofile;
  }
  closeguard(const closeguard&) = delete;
  closeguard& operator=(const closeguard&) = delete;
  void keep() { kept_ = true; }

 private:
  filehandle& file_;
  bool kept_ = false;
};

}  // namespace vantrel
