// What the development server needs from the operating system: change
// notifications for folders, running a child program with its output
// captured, opening a browser and the console. devplatform_posix.cpp and
// devplatform_win32.cpp implement it; the build picks one.
#pragma once

#include <boost/beast/core/file.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dev {

// Change notifications for a set of folders (inotify; ReadDirectoryChangesW).
class folderwatch {
 public:
  virtual ~folderwatch() = default;
  // Watches the entries of folder, and with deep those of every folder below
  // it, folders made later included. False when the system refuses.
  virtual bool add(const std::string& folder, bool deep) = 0;
  // Waits up to ms milliseconds for changes and returns the absolute paths
  // of the entries that changed (made, written, renamed or deleted). An
  // empty path in the list means that changes were lost: anything may have
  // changed.
  virtual std::vector<std::string> wait(int ms) = 0;
  // Makes a wait in another thread return at once, now and from then on.
  virtual void interrupt() = 0;
};

// The system's change notifications; nullptr when there are none.
std::unique_ptr<folderwatch> makefolderwatch();

struct childresult {
  bool started = false;  // false: the program could not be run at all
  std::string whynot;    // then the system's reason, when it gave one
  int status = -1;       // its exit status
  std::string output;    // standard output and standard error, as written
};

// Runs program with args in folder, waits for it and returns what it wrote.
childresult runchild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder);

// Opens the URL in the user's default browser, without waiting for it.
bool openbrowser(const std::string& url);

// The file name of a program of this platform: "vantrel" or "vantrel.exe".
std::string programfilename(std::string_view base);

// Writes bytes to standard output unchanged, at once.
void consolebytes(std::string_view bytes);

// The path with every short (8.3) name in it long, on Windows; the path
// itself elsewhere, and when the system cannot tell.
std::string longpathname(const std::string& path);

// A file opened to be sent. The open never waits (a FIFO, a device or a
// socket among the site's files is opened without blocking and is not
// regular), and realpath is the system's own name of the file opened, with
// every link and junction on its way resolved.
struct openedfile {
  boost::beast::file file;
  std::string realpath;
  bool regular = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

// Opens a file for reading; nothing when it cannot be opened (missing, a
// folder, no access).
std::optional<openedfile> openforserving(const std::string& path);

// The real path of an existing file or folder, links resolved and short
// names long; nothing when it cannot be opened.
std::optional<std::string> realpathof(const std::string& path);

// The bytes of a regular file; nothing when it is missing, cannot be read
// or is no regular file (which is never waited for).
std::optional<std::string> readregularfile(const std::string& path);

// Writes bytes to a file of a name that must be free (one of the server's own
// temporary files); false when it cannot be made or written whole, and then
// nothing of it is left.
bool writenewfile(const std::string& path, std::string_view bytes);

// What tells a file's versions apart without reading it: its size, its
// last write time and its file number (inode; on Windows the volume's file
// index). A file that is missing or cannot be looked at has exists false.
struct filestatus {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // in the system's own unit
  std::uint64_t inode = 0;
  bool operator==(const filestatus&) const = default;
};

// The status of the file at path, links followed; never opens it for reading.
filestatus statusof(const std::string& path);

// Whether a listening socket may take SO_REUSEADDR: on POSIX it only lets a
// restarted server bind a port whose old connections linger; on Windows it
// would let two servers share one port.
bool addressreuseallowed();

// The console's line end: "\n" on POSIX, "\r\n" on Windows.
std::string_view consolelineend();

}  // namespace vantrel::dev
