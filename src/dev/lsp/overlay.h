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

class overlayfs final : public filesystem {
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

  int systemerror() override;
  namestyle names() override { return base_.names(); }
  unsigned long processnumber() override { return base_.processnumber(); }
  bool processalive(unsigned long number) override { return base_.processalive(number); }
  filehandle openread(const std::string& name) override;
  filehandle standardinput() override { return base_.standardinput(); }
  filehandle createnew(const std::string& name) override { return base_.createnew(name); }
  filehandle opendevice(const std::string& name) override { return base_.opendevice(name); }
  filehandle openrewrite(const std::string& name, std::uint64_t& size) override {
    return base_.openrewrite(name, size);
  }
  bool cutfile(filehandle f, std::uint64_t size) override { return base_.cutfile(f, size); }
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override;
  bool writeall(filehandle f, std::string_view bytes) override { return base_.writeall(f, bytes); }
  bool closehandle(filehandle f) override;
  bool removefile(const std::string& name) override { return base_.removefile(name); }
  bool renamefile(const std::string& from, const std::string& to) override {
    return base_.renamefile(from, to);
  }
  bool movetonew(const std::string& from, const std::string& to) override {
    return base_.movetonew(from, to);
  }
  bool exchangefiles(const std::string& a, const std::string& b) override {
    return base_.exchangefiles(a, b);
  }
  bool mayreplace(const std::string& name) override { return base_.mayreplace(name); }
  bool linkfile(const std::string& existing, const std::string& newname) override {
    return base_.linkfile(existing, newname);
  }
  filehandle createunnamed(const std::string& folder) override {
    return base_.createunnamed(folder);
  }
  bool nameunnamed(filehandle f, const std::string& name) override {
    return base_.nameunnamed(f, name);
  }
  bool queryentry(const std::string& name, entryinfo& info) override;
  void keepaccess(const std::string& name, const entryinfo& of) override {
    base_.keepaccess(name, of);
  }
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override {
    return base_.listfolder(folder, each);
  }
  lookup findentry(const std::string& name) override;
  filehandle lockexclusive(const std::string& name) override { return base_.lockexclusive(name); }
  filehandle holdalive(const std::string& name) override { return base_.holdalive(name); }
  lookup removeunheld(const std::string& name) override { return base_.removeunheld(name); }
  bool statusof(const std::string& name, filestatus& status) override;
  void removelater(const std::string& name) override { base_.removelater(name); }
  void settle() override { base_.settle(); }

 private:
  // An open read of a buffer: the text as it was when opened, and how far it is read.
  struct reading {
    std::shared_ptr<const std::string> text;
    std::size_t at = 0;
  };
  std::shared_ptr<const std::string> find(const std::string& name) const;

  filesystem& base_;
  std::string folder_;
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<const std::string>> buffers_;
  std::unordered_map<filehandle, reading> readings_;
  filehandle next_ = -2;  // handles of buffers are below nofile, where no system gives one
};

}  // namespace vantrel::dev::lsp
