// The seam between the file services and the file system. readfile,
// writefile, fileexists, the input handles and the run lock reach the system
// only through the current filesystem: the real one forwards to the platform
// layer. Three others take its place for a while (usefilesystem): the build
// puts orderedreads (driver/orderedreads.h) in front of it while statements
// are built side by side, vantrel-dev's language server its overlay of open
// buffers while a check runs, and tests an in-memory one (memoryfs.h, a test
// library of its own) to hold files and to inject faults. A wrapper derives
// from forwardingfilesystem and overrides only what it changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "textio/paths.h"

namespace vantrel {

// An open file; nofile when there is none.
using filehandle = std::intptr_t;
inline constexpr filehandle nofile = -1;

// What an entry is, by its name as the system sees it.
enum class entrykind { missing, file, folder, other };
struct entryinfo {
  entrykind kind = entrykind::missing;
  bool readonly = false;   // read-only by attributes or mode, or no right to write it
  bool manynames = false;  // the file has more names than this one (hard links)
  std::uint32_t mode = 0;  // permission bits (POSIX), attributes (Windows)
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

enum class lookup { found, none, failed };

// What one status call tells of a file: enough to see that it changed since
// an earlier call. Equal statuses of one name mean the same file with the
// same bytes (as far as the system's times tell a change).
struct filestatus {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // last write (nanoseconds on POSIX, 100 ns units on Windows)
  std::int64_t changed = 0;   // last change of the entry itself: permissions, names
  std::uint64_t device = 0;   // device / volume serial number
  std::uint64_t index = 0;    // inode / file index
  std::uint32_t mode = 0;     // permission bits / attributes
  // Whether the times are old enough to show a later change: a change within
  // the clock tick of the last one (or of a coarse file system's time unit)
  // may leave them as they were, so a file changed in the last two seconds
  // is not settled.
  bool settled = false;
  bool operator==(const filestatus&) const = default;
};

// Every call that can fail returns false, nofile or -1 and leaves the error
// number (7000 + the Windows error) for systemerror(). The contracts are
// those of the same names in the platform layer.
class filesystem {
 public:
  virtual ~filesystem() = default;

  // The error number of the last failed call.
  virtual int systemerror() = 0;
  // How names are written.
  virtual namestyle names() = 0;
  // The number of this process (in temporary names) and whether another runs.
  virtual unsigned long processnumber() = 0;
  virtual bool processalive(unsigned long number) = 0;

  // Opens an existing file for reading, other readers allowed.
  virtual filehandle openread(const std::string& name) = 0;
  virtual filehandle standardinput() = 0;
  // Creates a file that must not exist yet (7080 when it does), for writing.
  virtual filehandle createnew(const std::string& name) = 0;
  // Opens a Windows device (PRN, LPT1, COM1, ...) for writing.
  virtual filehandle opendevice(const std::string& name) = 0;
  // Opens an existing plain file of one name for writing over its bytes from
  // the start, with its size; nofile for anything else, or where files are
  // not written over.
  virtual filehandle openrewrite(const std::string& name, std::uint64_t& size) = 0;
  // Ends a file open for writing after size bytes.
  virtual bool cutfile(filehandle f, std::uint64_t size) = 0;
  // Up to size bytes: the count read, 0 at the end, -1 on failure.
  virtual std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) = 0;
  // All bytes, or false.
  virtual bool writeall(filehandle f, std::string_view bytes) = 0;
  virtual bool closehandle(filehandle f) = 0;

  virtual bool removefile(const std::string& name) = 0;
  // Renames, replacing a file of the new name.
  virtual bool renamefile(const std::string& from, const std::string& to) = 0;
  // Renames to a free name (7080 when it is taken).
  virtual bool movetonew(const std::string& from, const std::string& to) = 0;
  // Swaps two names in one step (7050 where that cannot be done).
  virtual bool exchangefiles(const std::string& a, const std::string& b) = 0;
  // Whether the file may be moved aside now (Windows: not held open elsewhere).
  virtual bool mayreplace(const std::string& name) = 0;
  // A second name for an existing file, which must be free (7080).
  virtual bool linkfile(const std::string& existing, const std::string& newname) = 0;
  // A file without a name in folder, open for writing; nofile where there is
  // no such file. nameunnamed gives it a free name (7080 when taken).
  virtual filehandle createunnamed(const std::string& folder) = 0;
  virtual bool nameunnamed(filehandle f, const std::string& name) = 0;

  // What name is; a missing entry or folder on the way is kind missing.
  virtual bool queryentry(const std::string& name, entryinfo& info) = 0;
  // Gives name the permission bits, owner and group (attributes) of another entry.
  virtual void keepaccess(const std::string& name, const entryinfo& of) = 0;
  // Each entry name of folder ("" for the current one), "." and ".." left out.
  virtual bool listfolder(const std::string& folder,
                          const std::function<void(std::string_view)>& each) = 0;
  // Whether an entry matches name, whose last component may hold * and ?.
  virtual lookup findentry(const std::string& name) = 0;
  // Opens name and locks it exclusively, waiting for another holder.
  virtual filehandle lockexclusive(const std::string& name) = 0;
  // Creates name, which must be free (7080), and holds it while the handle
  // is open, as a sign that this process lives; the system lets it go when
  // the process ends, however it ends.
  virtual filehandle holdalive(const std::string& name) = 0;
  // Removes name unless a live process holds it (by holdalive): none when it
  // was not held (now removed, or missing), found when it is held, failed
  // when that cannot be told.
  virtual lookup removeunheld(const std::string& name) = 0;
  // The status of a regular file (a symbolic link: of what it points to);
  // false for anything else, a missing one or a failure.
  virtual bool statusof(const std::string& name, filestatus& status) = 0;
  // Deletes a file that nothing needs any more, now or a little later (on
  // another thread, where deleting makes the caller wait for the device);
  // a failure is not reported. settle() returns once every such deletion
  // asked for is done.
  virtual void removelater(const std::string& name) = 0;
  virtual void settle() = 0;
  // The folder as an absolute path with its links resolved, so that two
  // spellings of one folder give one path; empty when that cannot be told.
  virtual std::string resolvefolder(const std::string& folder) = 0;
};

// A file system that passes every call on to another one: a wrapper derives
// from it and overrides only the calls it changes.
class forwardingfilesystem : public filesystem {
 public:
  explicit forwardingfilesystem(filesystem& target) : target_(target) {}

  int systemerror() override;
  namestyle names() override;
  unsigned long processnumber() override;
  bool processalive(unsigned long number) override;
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
  void removelater(const std::string& name) override;
  void settle() override;
  std::string resolvefolder(const std::string& folder) override;

 protected:
  filesystem& target() { return target_; }

 private:
  filesystem& target_;
};

// The file system of the operating system.
filesystem& realfilesystem();

namespace seam {
// The current file system; the real one unless another is in place (usefilesystem).
extern filesystem* current;
// Counts the changes of the current file system, so that what was learnt
// from one is not taken for the next.
extern std::size_t changes;
}  // namespace seam

inline filesystem& fs() { return *seam::current; }

// Puts a file system in place of the current one while it lives: the
// build's orderedreads, the language server's overlay, a test's memoryfs.
// Not while another thread uses the seam.
class usefilesystem {
 public:
  explicit usefilesystem(filesystem& replacement) : before_(seam::current) {
    seam::current = &replacement;
    ++seam::changes;
  }
  ~usefilesystem() {
    seam::current = before_;
    ++seam::changes;
  }
  usefilesystem(const usefilesystem&) = delete;
  usefilesystem& operator=(const usefilesystem&) = delete;

 private:
  filesystem* before_;
};

}  // namespace vantrel
