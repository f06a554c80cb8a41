// The file system as the statements of a parallel build read it: each read
// of a name first waits for the writes of earlier statements to that name (a
// name with wildcards: for every earlier write), and the bytes read count
// toward the build's memory budget. Every other call, and every call of a
// thread that reads for no statement, goes straight through. The build puts
// it in front of the current file system for as long as it runs.
#pragma once

#include <cstddef>
#include <string>

#include "textio/filesystem.h"

namespace vantrel {

// What the reads of a statement wait for; the build answers.
class readorder {
 public:
  // Waits until the last write of name by a statement before k is done.
  virtual void awaitwrite(std::size_t k, const std::string& name) = 0;
  // Waits until every statement before k is written.
  virtual void awaitallwrites(std::size_t k) = 0;
  // Counts bytes statement k has read as in flight, and may wait while the
  // bytes in flight exceed the budget.
  virtual void countread(std::size_t k, std::size_t bytes) = 0;

 protected:
  ~readorder() = default;
};

// Makes this thread's reads those of statement k of build while it lives.
class readingfor {
 public:
  readingfor(readorder& build, std::size_t k);
  ~readingfor();
  readingfor(const readingfor&) = delete;
  readingfor& operator=(const readingfor&) = delete;

 private:
  friend class orderedreads;
  readorder& build_;
  std::size_t statement_;
  std::size_t uncounted_ = 0;  // bytes read and not yet counted as in flight
};

class orderedreads final : public forwardingfilesystem {
 public:
  using forwardingfilesystem::forwardingfilesystem;

  filehandle openread(const std::string& name) override;
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override;
  bool queryentry(const std::string& name, entryinfo& info) override;
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override;
  lookup findentry(const std::string& name) override;
  bool statusof(const std::string& name, filestatus& status) override;

 private:
  void before(const std::string& name);
};

}  // namespace vantrel
