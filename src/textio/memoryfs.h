// A file system held in memory, for tests: files, folders and hard links by
// POSIX names, with faults to inject. Put in place with usefilesystem. A
// library of its own (vantrelmemoryfs) that the tests and fuzzers link and
// the programs do not.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "textio/filesystem.h"

namespace vantrel {

class memoryfs final : public filesystem {
 public:
  // The calls that faults can be injected into.
  enum class op {
    openread,
    createnew,
    openrewrite,
    cut,
    createunnamed,
    nameunnamed,
    read,
    write,
    close,
    remove,
    rename,
    movetonew,
    exchange,
    link,
    query,
    list,
    find,
    lock,
    hold,
    status
  };

  // Faults. The nth call of the kind from now (1 is the next one) fails with
  // the number and changes nothing.
  void failon(op kind, int nth, int number);
  // Each read gives at most this many bytes (a read that stops short).
  std::size_t readlimit = std::numeric_limits<std::size_t>::max();
  // The bytes all files may hold together; a write beyond it stores what
  // fits and fails with 7112 (the disk is full).
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  // The process is killed after this many steps: every call after them fails
  // with 7000 and changes nothing, so the disk stays as the kill left it.
  void killafter(int steps);
  // Just before the nth call of the kind from now, every file whose name
  // begins with prefix is removed (by another process, as it were).
  void removeat(op kind, int nth, std::string prefix) {
    removals_[kind] = {calls_[kind] + nth, std::move(prefix)};
  }
  // Clears the faults not hit yet.
  void restartfaults() { faults_.clear(); }
  // Without the swap of two names (7050), hard links (7050) or unnamed files.
  bool noexchange = false;
  bool nolinks = false;
  bool nounnamed = false;
  // Statuses as of files changed a moment ago (not settled).
  bool unsettled = false;

  // The next run: a new process number, the old one counts as gone; open
  // files are dropped (unnamed ones vanish), faults and the kill cleared.
  void restart();
  // Steps so far: every call of the file system except the error number,
  // the name style and the process number.
  int steps() const { return steps_; }
  // Whether the kill has happened.
  bool killed() const { return killed_; }

  // The disk: files with their bytes, folders, read-only marks.
  void putfile(const std::string& name, std::string bytes);
  void makefolder(const std::string& name);
  void setreadonly(const std::string& name);
  std::optional<std::string> file(const std::string& name) const;
  // Every file name, in order.
  std::vector<std::string> files() const;
  // Files that are open now, apart from those held by holdalive.
  std::size_t openfiles() const;
  // Files held by holdalive now.
  std::size_t heldfiles() const { return handles_.size() - openfiles(); }

  int systemerror() override { return error_; }
  namestyle names() override { return {}; }
  unsigned long processnumber() override { return process_; }
  bool processalive(unsigned long number) override { return number == process_; }

  filehandle openread(const std::string& name) override;
  filehandle standardinput() override;
  filehandle createnew(const std::string& name) override;
  filehandle opendevice(const std::string& name) override;
  filehandle openrewrite(const std::string& name, std::uint64_t& size) override;
  bool cutfile(filehandle f, std::uint64_t size) override;
  std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) override;
  bool writeall(filehandle f, std::string_view bytes) override;
  bool closehandle(filehandle f) override;
  bool removefile(const std::string& name) override;
  bool renamefile(const std::string& from, const std::string& to) override;
  bool movetonew(const std::string& from, const std::string& to) override;
  bool exchangefiles(const std::string& a, const std::string& b) override;
  bool mayreplace(const std::string& name) override;
  bool linkfile(const std::string& existing, const std::string& newname) override;
  filehandle createunnamed(const std::string& folder) override;
  bool nameunnamed(filehandle f, const std::string& name) override;
  bool queryentry(const std::string& name, entryinfo& info) override;
  void keepaccess(const std::string& name, const entryinfo& of) override;
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override;
  lookup findentry(const std::string& name) override;
  filehandle lockexclusive(const std::string& name) override;
  filehandle holdalive(const std::string& name) override;
  lookup removeunheld(const std::string& name) override;
  bool statusof(const std::string& name, filestatus& status) override;
  // Deleted at once: one thread, and no device to wait for.
  void removelater(const std::string& name) override;
  void settle() override {}
  // No links: a folder's spelling, reduced, is its identity.
  std::string resolvefolder(const std::string& folder) override;

 private:
  struct node {
    node();
    std::uint64_t id;           // never the same for two files, in any memoryfs
    std::uint64_t version = 0;  // changes with every write
    std::string bytes;
    bool readonly = false;
    std::uint32_t mode = 0644;
    int links = 0;
  };
  struct openfile {
    std::shared_ptr<node> file;
    std::size_t pos = 0;
    bool holds = false;  // held by holdalive
  };

  bool step(op kind);
  bool fail(int number);
  int missingerror(const std::string& name) const;
  bool folderexists(const std::string& folder) const;
  std::shared_ptr<node>* find(const std::string& name);
  openfile* handle(filehandle f);
  std::size_t used() const;
  void unlink(const std::string& name);

  std::map<std::string, std::shared_ptr<node>> entries_;
  std::set<std::string> folders_;
  std::map<filehandle, openfile> handles_;
  std::map<op, std::map<int, int>> faults_;             // kind -> nth call -> error number
  std::map<op, std::pair<int, std::string>> removals_;  // kind -> (nth call, prefix)
  std::map<op, int> calls_;
  filehandle nexthandle_ = 3;
  int error_ = 7000;
  int steps_ = 0;
  int killafter_ = -1;
  bool killed_ = false;
  unsigned long process_ = 1000;
};

}  // namespace vantrel
