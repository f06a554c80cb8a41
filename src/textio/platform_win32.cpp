// The platform layer on Windows.
#include <windows.h>
// (windows.h first: the headers below rely on its types.)
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "textio/error.h"
#include "textio/platform.h"

namespace vantrel::platform {

namespace {

// Each thread's own: a writer thread reads the error of its own failed call.
thread_local int lastnumber = errnum::system;

// The program's error number for a Windows error: 7000 plus the error below
// 1000, 7000 itself above.
int mapwinerror(DWORD e) {
  return e < 1000 ? errnum::system + static_cast<int>(e) : errnum::system;
}

// Records the failure of the call just made; always false, for returning.
bool failed() {
  lastnumber = mapwinerror(GetLastError());
  return false;
}

bool failedwith(int number) {
  lastnumber = number;
  return false;
}

HANDLE handleof(filehandle f) { return reinterpret_cast<HANDLE>(f); }
filehandle fromhandle(HANDLE h) { return reinterpret_cast<filehandle>(h); }

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t maxchunk = 1u << 30;

// The long name to compare with the entries the system finds: the part of
// name after its last separator or drive colon.
std::string_view lastpart(std::string_view name) {
  auto cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace

// The letter rules of the ANSI code page.
bytecase classifybyte(unsigned char b) {
  bytecase c;
  char ch = static_cast<char>(b);
  c.upper = IsCharUpperA(ch) != 0;
  c.lower = IsCharLowerA(ch) != 0;
  char s[2] = {ch, 0};
  CharUpperBuffA(s, 1);
  c.toupper = static_cast<unsigned char>(s[0]);
  s[0] = ch;
  CharLowerBuffA(s, 1);
  c.tolower = static_cast<unsigned char>(s[0]);
  return c;
}

void start(int, char**) {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool consolecrlf() { return true; }

bool consolewrite(std::string_view bytes) {
  return writeall(fromhandle(GetStdHandle(STD_OUTPUT_HANDLE)), bytes);
}

int systemerror() { return lastnumber; }

namestyle names() { return namestyle{true}; }

filehandle openread(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // Only a file on a disk: a pipe or a device would make the read wait.
  if (GetFileType(h) != FILE_TYPE_DISK ||
      (GetFileInformationByHandle(h, &info) &&
       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    CloseHandle(h);
    failedwith(errnum::accessdenied);
    return nofile;
  }
  return fromhandle(h);
}

filehandle standardinput() { return fromhandle(GetStdHandle(STD_INPUT_HANDLE)); }

filehandle createnew(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  return fromhandle(h);
}

filehandle opendevice(const std::string& name) {
  std::string device = name;
  if (!device.empty() && device.back() == ':') device.pop_back();
  HANDLE h = CreateFileA(device.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  return fromhandle(h);
}

// Pages always get new files here: an older backup is not kept to be written over.
filehandle openrewrite(const std::string&, std::uint64_t&) {
  failedwith(errnum::nosuchoperation);
  return nofile;
}

bool cutfile(filehandle f, std::uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handleof(f), at, nullptr, FILE_BEGIN) || !SetEndOfFile(handleof(f))) {
    return failed();
  }
  return true;
}

std::ptrdiff_t readsome(filehandle f, char* buffer, std::size_t size) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(size < maxchunk ? size : maxchunk);
  if (ReadFile(handleof(f), buffer, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
  // A pipe whose writer has gone is at its end.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  failed();
  return -1;
}

bool writeall(filehandle f, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(bytes.size() < maxchunk ? bytes.size() : maxchunk);
    DWORD written = 0;
    if (!WriteFile(handleof(f), bytes.data(), want, &written, nullptr)) return failed();
    if (written < want) return failedwith(errnum::system);
    bytes.remove_prefix(written);
  }
  return true;
}

// Large pages need a privilege on Windows that no ordinary user has.
void preferlargepages(void*, std::size_t) {}

bool closehandle(filehandle f) { return CloseHandle(handleof(f)) || failed(); }

bool removefile(const std::string& name) { return DeleteFileA(name.c_str()) || failed(); }

bool renamefile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) || failed();
}

bool movetonew(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), 0)) return true;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return failedwith(errnum::nametaken);
  return failed();
}

// Windows swaps no names in one step.
bool exchangefiles(const std::string&, const std::string&) {
  return failedwith(errnum::nosuchoperation);
}

bool mayreplace(const std::string& name) {
  HANDLE h =
      CreateFileA(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // Gone meanwhile: the steps after this one see to it.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || failed();
  }
  CloseHandle(h);
  return true;
}

bool linkfile(const std::string& existing, const std::string& newname) {
  if (CreateHardLinkA(newname.c_str(), existing.c_str(), nullptr)) return true;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return failedwith(errnum::nametaken);
  return failed();
}

// There are no files without a name.
filehandle createunnamed(const std::string&) {
  failedwith(errnum::nosuchoperation);
  return nofile;
}

bool nameunnamed(filehandle, const std::string&) { return failedwith(errnum::nosuchoperation); }

// The system's own view of the name: what it opens (a short name, a name with
// trailing dots or blanks) is what exists.
bool queryentry(const std::string& name, entryinfo& info) {
  info = entryinfo{};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data)) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
    return failed();
  }
  DWORD a = data.dwFileAttributes;
  info.mode = a;
  info.readonly = (a & FILE_ATTRIBUTE_READONLY) != 0;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = entrykind::folder;
  } else if ((a & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = entrykind::other;
  } else {
    info.kind = entrykind::file;
  }
  return true;
}

// One question by name (`GetFileAttributesEx`), no open: size, times and
// attributes. The file index would take an open, a question and a close,
// which cost more than the read they spare (three calls of the system for
// each shared file of each page); a file put in place of another one shows
// its own creation and write times instead.
bool statusof(const std::string& name, filestatus& status) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &info)) return failed();
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return failedwith(errnum::accessdenied);
  auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  status.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  status.modified = static_cast<std::int64_t>(
      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  status.changed = static_cast<std::int64_t>(
      join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime));
  status.device = 0;
  status.index = 0;
  status.mode = info.dwFileAttributes;
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  std::int64_t settling =
      static_cast<std::int64_t>(join(now.dwHighDateTime, now.dwLowDateTime)) - 20000000;
  status.settled = std::max(status.modified, status.changed) < settling;
  return true;
}

void keepaccess(const std::string& name, const entryinfo& of) {
  constexpr DWORD kept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if ((of.mode & kept) != 0) {
    SetFileAttributesA(name.c_str(), (of.mode & kept) | FILE_ATTRIBUTE_ARCHIVE);
  }
}

bool listfolder(const std::string& folder, const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return failed();
  bool ok = true;
  for (;;) {
    std::string_view n = data.cFileName;
    if (n != "." && n != "..") each(n);
    if (!FindNextFileA(find, &data)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) ok = failed();
      break;
    }
  }
  FindClose(find);
  return ok;
}

bool processalive(unsigned long number) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(number));
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  bool alive = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

// The lock is on one byte far beyond the end of the file: locks on Windows
// keep others from reading what they cover.
filehandle lockexclusive(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  OVERLAPPED at = {};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;
  LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);  // without locks: run unlocked
  return fromhandle(h);
}

// A name without wildcards exists when the system finds it by that name. With
// wildcards the system also matches short alternative names; only a long
// name that matches by the program's own rule counts.
lookup findentry(const std::string& name) {
  if (!haswildcards(name, names())) {
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return lookup::found;
    failed();
    return lookup::failed;
  }
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    failed();
    return lookup::failed;
  }
  std::string_view pattern = lastpart(name);
  lookup result = lookup::none;
  for (;;) {
    if (namematches(pattern, data.cFileName, true)) {
      result = lookup::found;
      break;
    }
    if (!FindNextFileA(find, &data)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) {
        failed();
        result = lookup::failed;
      }
      break;
    }
  }
  FindClose(find);
  return result;
}

std::string executablepath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string currentfolder() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  std::string folder(size, '\0');
  DWORD n = GetCurrentDirectoryA(size, folder.data());
  folder.resize(n < size ? n : 0);
  return folder;
}

std::string drivefolder(char letter) {
  char drive[3] = {letter, ':', 0};
  DWORD size = GetFullPathNameA(drive, 0, nullptr, nullptr);
  std::string folder(size, '\0');
  DWORD n = GetFullPathNameA(drive, size, folder.data(), nullptr);
  if (n == 0 || n >= size) return std::string(drive) + "\\";
  folder.resize(n);
  return folder;
}

std::string argumenttext() { return std::string(afterprogramname(GetCommandLineA())); }

unsigned long processnumber() { return GetCurrentProcessId(); }

namespace {

bool (*interrupttaker)(int) = nullptr;

// Runs on a thread of its own for each event. A closing console (or the
// session's end) ends the process once this returns, so that waits while
// the run finishes its pages; the run's end then ends the process.
BOOL WINAPI onconsoleevent(DWORD event) {
  int status = interruptstatus(0);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A second one: the system's own handler ends the process now.
      return interrupttaker && !interrupttaker(status) ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (interrupttaker && interrupttaker(status)) endnow(status);
      Sleep(INFINITE);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void catchinterrupts(bool (*take)(int status)) {
  interrupttaker = take;
  SetConsoleCtrlHandler(onconsoleevent, TRUE);
}

int interruptstatus(int) { return static_cast<int>(0xC000013AU); }  // STATUS_CONTROL_C_EXIT

void endnow(int status) { ExitProcess(static_cast<UINT>(status)); }

std::size_t usableprocessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  std::size_t count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

namespace {

// A name in the system's wide form (bytes of the ANSI code page).
std::wstring widename(const std::string& name) {
  int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
  return wide;
}

}  // namespace

// Open without any sharing: no other process may open or delete it while
// this one lives.
filehandle holdalive(const std::string& name) {
  HANDLE h = CreateFileW(widename(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  return fromhandle(h);
}

lookup removeunheld(const std::string& name) {
  if (DeleteFileW(widename(name).c_str())) return lookup::none;
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return lookup::none;
  if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) return lookup::found;
  failed();
  return lookup::failed;
}

}  // namespace vantrel::platform
