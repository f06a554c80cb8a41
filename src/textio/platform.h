// The one interface to the operating system. platform_posix.cpp and
// platform_win32.cpp implement it; the build picks one. Nothing outside
// src/textio/ includes this header. Everything here is a thin system call:
// the rules built on top of them (line ends, backups, paths, the command
// line) live in the shared files so that both platforms run the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "textio/filesystem.h"
#include "textio/paths.h"

namespace vantrel::platform {

// Letter class and case partners of one byte by the system's code page
// (the ANSI code page on Windows, a fixed Windows-1252 table on POSIX).
struct bytecase {
  bool upper = false;
  bool lower = false;
  unsigned char toupper = 0;
  unsigned char tolower = 0;
};
bytecase classifybyte(unsigned char b);

// Process start-up: keeps the arguments (POSIX builds the command line from
// them); on Windows standard output becomes binary, so that only the program
// decides where a CR goes.
void start(int argc, char** argv);

// Whether the console writes a line feed as CR LF (Windows) or LF (POSIX).
bool consolecrlf();

// Sends bytes to standard output at once. Returns false on failure and sets
// the error number of systemerror().
bool consolewrite(std::string_view bytes);

// The error number (7000 + the Windows error, 7000 when there is no such
// number) of the last failed call of this interface.
int systemerror();

// How this platform writes file names.
namestyle names();

// An open file, the kinds of entries and the answers of a look-up are the
// file system seam's (filesystem.h), which the real file system forwards here.
using vantrel::entryinfo;
using vantrel::entrykind;
using vantrel::filehandle;
using vantrel::filestatus;
using vantrel::lookup;
using vantrel::nofile;

// Opens an existing file for reading, other readers allowed. nofile on
// failure. A folder fails with 7005, either here or at its first read (POSIX
// opens it, and a check here would cost every file one more system call).
filehandle openread(const std::string& name);

// The process's standard input.
filehandle standardinput();

// Creates a file that must not exist yet, open for writing, other readers
// allowed. Fails with 7080 when the name is taken. nofile on failure.
filehandle createnew(const std::string& name);

// Opens a Windows device (PRN, LPT1, COM1, ...) for writing; nofile on failure
// and on platforms without devices.
filehandle opendevice(const std::string& name);

// Opens an existing plain file of one name (no link, folder or device, no
// second name) for writing over its bytes from the start, with its size;
// nofile for anything else, and on Windows, where pages always get new files.
filehandle openrewrite(const std::string& name, std::uint64_t& size);

// Ends a file open for writing after size bytes.
bool cutfile(filehandle f, std::uint64_t size);

// Reads up to size bytes: the count read, 0 at the end, -1 on failure.
std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size);

// A hint that the memory [at, at + size), not yet touched, holds one large
// table: the system may back it with large pages, which spares the address
// translations that random access to a table of many megabytes otherwise
// costs. Does nothing where the system has no such pages to give.
void preferlargepages(void* at, std::size_t size);

// Writes all bytes. A write that the system reports complete but short fails
// with 7000.
bool writeall(filehandle f, std::string_view bytes);

// Closes the file; false when the system reports a failure (for a file just
// written, data may be lost).
bool closehandle(filehandle f);

// Deletes a file.
bool removefile(const std::string& name);

// Renames a file, replacing a file of the new name.
bool renamefile(const std::string& from, const std::string& to);

// Renames a file to a name that must be free: fails with 7080 when it is
// taken, and never replaces what holds it.
bool movetonew(const std::string& from, const std::string& to);

// Swaps the names of two existing files in one step. Fails with 7050 where
// the system or the file system cannot.
bool exchangefiles(const std::string& a, const std::string& b);

// Whether the file name may be moved aside or replaced now: false (with the
// error) on Windows when another program holds it open, with delete sharing
// or without (editors and browsers), longer than a moment, which is waited
// for. POSIX answers with the rename itself: always true.
bool mayreplace(const std::string& name);

// Gives an existing file a second name (a hard link), which must be free
// (7080 when it is taken).
bool linkfile(const std::string& existing, const std::string& newname);

// Creates a file without a name in folder ("" for the current one), open for
// writing; it vanishes when closed unless named first. nofile where the
// system has no such files, and on failure.
filehandle createunnamed(const std::string& folder);

// Gives the unnamed file f the name, which must be free (7080 when it is
// taken). The file stays open.
bool nameunnamed(filehandle f, const std::string& name);

// Fills info for name: a missing entry, or a missing folder on the way, is
// kind missing. A symbolic link counts as the kind of what it points to (a
// dangling one as a file). false on any other system error.
bool queryentry(const std::string& name, entryinfo& info);

// Gives the file name the permission bits, owner and group (POSIX) or the
// attributes (Windows) of an existing entry, as far as the process may.
void keepaccess(const std::string& name, const entryinfo& of);

// Calls each with the name of every entry of folder ("" for the current
// one), "." and ".." left out. false when the folder cannot be listed.
bool listfolder(const std::string& folder, const std::function<void(std::string_view)>& each);

// Whether a process of this number runs (or may run: when the system does
// not tell, the answer is yes).
bool processalive(unsigned long number);

// Opens name and locks it exclusively, waiting while another process holds
// the lock. The lock leaves the file's bytes readable by everyone. nofile
// when the file cannot be opened (then nothing is locked).
filehandle lockexclusive(const std::string& name);

// The status of a regular file by its name (a symbolic link: of what it
// points to), in one system call where the system has one; false for
// anything else, a missing file, and on failure.
bool statusof(const std::string& name, filestatus& status);

// Whether a directory entry (file or folder, hidden ones included) matches
// name, whose last component may hold * and ?. A name without wildcards is
// asked about alone, never by listing its folder: on Windows by the system's
// own view of it, so that a name it opens (a short 8.3 name, one with a
// trailing dot or blank) is a name that exists. failed when the system
// reports an error, not-found ones included (the caller sorts them).
lookup findentry(const std::string& name);

// The full path of the running executable, as the system reports it.
std::string executablepath();

// The current folder, absolute.
std::string currentfolder();

// The current folder of a drive (Windows); the current folder elsewhere.
std::string drivefolder(char letter);

// The command line after the program name, blanks before the arguments not
// yet skipped. POSIX: the arguments joined with single blanks.
std::string argumenttext();

// A number that tells this process from the others running (for temporary names).
unsigned long processnumber();

// Interrupts: SIGINT, SIGTERM and SIGHUP (POSIX); Ctrl-C, Ctrl-Break and
// the console closing (Windows). Each one calls take, which says whether
// the process must end at once; otherwise the run is left to end by itself
// (on Windows a closing console waits for it, as long as the system lets
// it).
void catchinterrupts(bool (*take)(int status));
#ifdef _WIN32
// The console handler catchinterrupts installs, as the system calls it for
// a console event (CTRL_C_EVENT and the others): true when the event is
// taken, false to leave it to the system's own handler, which ends the
// process.
bool consoleevent(unsigned long event);
#endif
// The exit status of a process ended by an interrupt: 128 + the signal
// number on POSIX, STATUS_CONTROL_C_EXIT on Windows.
int interruptstatus(int signal);
// Ends the process at once with status, from a handler.
[[noreturn]] void endnow(int status);

// Creates name (7080 when it exists) and holds it while the handle is open
// or the process lives: an exclusive flock on POSIX, no sharing on Windows.
filehandle holdalive(const std::string& name);
// Removes name unless a live process holds it: none when not held (removed,
// or missing), found when held, failed otherwise.
lookup removeunheld(const std::string& name);

#ifdef __linux__
// A write lease on the file open at fd, which Linux grants only while no
// other process has the file open or mapped: true when granted. Another
// process's open of the file then waits until letgowritelease, and the
// system tells this process with SIGURG (ignored), never with the SIGIO
// that would end it.
bool takewritelease(int fd);
void letgowritelease(int fd);
#endif

// How many processors this process may run on: its affinity mask and, on
// Linux, its cgroup's CPU quota; 0 when the system does not say.
std::size_t usableprocessors();

}  // namespace vantrel::platform
