#include "textio/filesystem.h"

#include "textio/platform.h"

namespace vantrel {

namespace {

// Forwards every call to the platform layer, nothing more: the program pays
// one indirect call per system call for the seam.
class systemfilesystem final : public filesystem {
 public:
  constexpr systemfilesystem() = default;

  int systemerror() override { return platform::systemerror(); }
  namestyle names() override { return platform::names(); }
  unsigned long processnumber() override { return platform::processnumber(); }
  bool processalive(unsigned long number) override { return platform::processalive(number); }

  filehandle openread(const std::string& name) override { return platform::openread(name); }
  filehandle standardinput() override { return platform::standardinput(); }
  filehandle createnew(const std::string& name) override { return platform::createnew(name); }
  filehandle opendevice(const std::string& name) override { return platform::opendevice(name); }
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override {
    return platform::readsome(f, buffer, size);
  }
  bool writeall(filehandle f, std::string_view bytes) override {
    return platform::writeall(f, bytes);
  }
  bool closehandle(filehandle f) override { return platform::closehandle(f); }

  bool removefile(const std::string& name) override { return platform::removefile(name); }
  bool renamefile(const std::string& from, const std::string& to) override {
    return platform::renamefile(from, to);
  }
  bool movetonew(const std::string& from, const std::string& to) override {
    return platform::movetonew(from, to);
  }
  bool exchangefiles(const std::string& a, const std::string& b) override {
    return platform::exchangefiles(a, b);
  }
  bool mayreplace(const std::string& name) override { return platform::mayreplace(name); }
  bool linkfile(const std::string& existing, const std::string& newname) override {
    return platform::linkfile(existing, newname);
  }
  filehandle createunnamed(const std::string& folder) override {
    return platform::createunnamed(folder);
  }
  bool nameunnamed(filehandle f, const std::string& name) override {
    return platform::nameunnamed(f, name);
  }

  bool queryentry(const std::string& name, entryinfo& info) override {
    return platform::queryentry(name, info);
  }
  void keepaccess(const std::string& name, const entryinfo& of) override {
    platform::keepaccess(name, of);
  }
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override {
    return platform::listfolder(folder, each);
  }
  lookup findentry(const std::string& name) override { return platform::findentry(name); }
  filehandle lockexclusive(const std::string& name) override {
    return platform::lockexclusive(name);
  }
  bool statusof(const std::string& name, filestatus& status) override {
    return platform::statusof(name, status);
  }
};

constinit systemfilesystem system;

}  // namespace

filesystem& realfilesystem() { return system; }

namespace seam {
constinit filesystem* current = &system;
}  // namespace seam

}  // namespace vantrel
