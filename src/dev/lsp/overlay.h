// The open editors' texts in front of the file seam: reads of an open
// document are answered from its buffer, everything else goes to the file
// system below. Put in place with usefilesystem while a check runs, so that
// the check sees the buffers as if they were saved.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "textio/filesystem.h"

namespace vantrel::dev::lsp {

class overlayfs final : public forwardingfilesystem {
 public:
  // Names are made absolute against folder (the site's folder, which is the
  // current one while a check runs).
  overlayfs(filesystem& base, std::string folder);

  // The buffer of an open document by absolute path; set replaces, drop
  // forgets it. Not while a check runs on another thread.
  void set(const std::string& path, std::string text);
  void drop(const std::string& path);
  // The open document's text, or nullptr.
  const std::string* text(const std::string& path) const;
  // Its text when open, else the file's bytes; empty when neither is there.
  std::string read(const std::string& path);

  filehandle openread(const std::string& name) override;
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override;
  bool closehandle(filehandle f) override;
  bool queryentry(const std::string& name, entryinfo& info) override;
  lookup findentry(const std::string& name) override;
  bool statusof(const std::string& name, filestatus& status) override;

 private:
  // An open read of a buffer: the text as it was when opened, and how far it is read.
  struct reading {
    std::shared_ptr<const std::string> text;
    std::size_t at = 0;
  };
  std::shared_ptr<const std::string> find(const std::string& name) const;

  std::string folder_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<const std::string>> buffers_;
  std::unordered_map<filehandle, reading> readings_;
  filehandle next_ = -2;  // handles of buffers are below nofile, where no system gives one
};

}  // namespace vantrel::dev::lsp
