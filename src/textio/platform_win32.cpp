// The platform layer on Windows.
#include <windows.h>
// (windows.h first: the headers below rely on its types.)
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "textio/error.h"
#include "textio/platform.h"
#include "textio/winnames.h"

namespace vantrel::winnames {

bool isutf8(std::string_view bytes) {
  if (bytes.empty()) return true;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                             static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::wstring widen(std::string_view bytes) {
  std::wstring result;
  auto append = [&result](std::string_view part, UINT page, DWORD flags) {
    if (part.empty()) return true;
    int n =
        MultiByteToWideChar(page, flags, part.data(), static_cast<int>(part.size()), nullptr, 0);
    if (n <= 0) return false;
    std::size_t at = result.size();
    result.resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(page, flags, part.data(), static_cast<int>(part.size()), result.data() + at,
                        n);
    return true;
  };
  bool plain = std::all_of(bytes.begin(), bytes.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain || append(bytes, CP_UTF8, MB_ERR_INVALID_CHARS)) {
    if (plain) result.assign(bytes.begin(), bytes.end());
    return result;
  }
  // A code page of two-byte letters has separator bytes inside its letters:
  // there the name converts whole, as the ANSI functions took it.
  static const bool twobyte = [] {
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  }();
  if (twobyte) {
    append(bytes, CP_ACP, 0);
    return result;
  }
  while (!bytes.empty()) {
    std::size_t end = bytes.find_first_of("\\/\n");
    std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view part = bytes.substr(0, take);
    if (!append(part, CP_UTF8, MB_ERR_INVALID_CHARS)) append(part, CP_ACP, 0);
    bytes.remove_prefix(take);
  }
  return result;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string result(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n,
                        nullptr, nullptr);
  }
  return result;
}

}  // namespace vantrel::winnames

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

// The system's spelling of a name (winnames.h).
std::wstring wide(const std::string& name) { return winnames::widen(name); }

// The system's spelling of a name in w; false with error 206 for a name of
// MAX_PATH characters or more, which the ANSI functions refused so and the
// wide ones would take: a name too long fails as it always did.
bool fits(const std::string& name, std::wstring& w) {
  w = winnames::widen(name);
  if (w.size() < MAX_PATH) return true;
  return failedwith(mapwinerror(ERROR_FILENAME_EXCED_RANGE));
}

// The entry's own spelling of the last part of wname, when the system finds
// it by a spelling that differs in case only: a rename over an existing
// name keeps the old entry's case.
void ascase(const std::wstring& wname) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(wname.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  auto cut = wname.find_last_of(L"\\/:");
  std::wstring_view written = cut == std::wstring::npos ? std::wstring_view(wname)
                                                        : std::wstring_view(wname).substr(cut + 1);
  std::wstring_view found = data.cFileName;
  if (found == written || found.size() != written.size()) return;
  if (CompareStringOrdinal(found.data(), static_cast<int>(found.size()), written.data(),
                           static_cast<int>(written.size()), TRUE) != CSTR_EQUAL) {
    return;
  }
  std::wstring from = wname.substr(0, cut == std::wstring::npos ? 0 : cut + 1);
  from += found;
  // One rename sets the case on Windows; where the system takes it for a
  // rename to itself (wine), the entry goes by a name of its own between.
  if (MoveFileExW(from.c_str(), wname.c_str(), 0)) {
    find = FindFirstFileW(wname.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    FindClose(find);
    if (written == data.cFileName) return;
  }
  std::wstring between = wname + L".case~" + std::to_wstring(GetCurrentProcessId());
  if (MoveFileExW(from.c_str(), between.c_str(), 0) &&
      !MoveFileExW(between.c_str(), wname.c_str(), 0)) {
    MoveFileExW(between.c_str(), from.c_str(), 0);
  }
}

// The handle of the file this process locks (lockexclusive), for renamefile.
std::atomic<HANDLE> lockedfile{INVALID_HANDLE_VALUE};

// Whether wname is the file of the lock: the same volume and file index.
bool islocked(const std::wstring& wname) {
  HANDLE lock = lockedfile.load();
  if (lock == INVALID_HANDLE_VALUE) return false;
  HANDLE h = CreateFileW(wname.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  bool same = GetFileInformationByHandle(h, &a) && GetFileInformationByHandle(lock, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

// Whether a call on wname that failed with e was refused because another
// process has the file open (a server sending it, a scanner reading it): a
// sharing violation, or for a rename over it, access denied, on a plain file
// that may be written.
bool heldopen(DWORD e, const std::wstring& wname) {
  if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) return false;
  DWORD a = GetFileAttributesW(wname.c_str());
  constexpr DWORD notplain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY;
  return a != INVALID_FILE_ATTRIBUTES && (a & notplain) == 0;
}

// Other programs hold a file for a moment only: a call they refuse is tried
// again after waits that grow to 100 ms, about a second in all, before the
// refusal counts. True after such a wait, while tries are left.
constexpr int heldtries = 16;
bool waitedforholder(int& tries, DWORD e, const std::wstring& wname) {
  if (tries >= heldtries || !heldopen(e, wname)) return false;
  Sleep(std::min<DWORD>(DWORD{1} << std::min(tries, 7), 100));
  ++tries;
  return true;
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

// A console shows the text's letters (names in UTF-8 and in the ANSI code
// page alike); a file or pipe gets the bytes unchanged.
bool consolewrite(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return writeall(fromhandle(out), bytes);
  std::wstring text = winnames::widen(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD want = static_cast<DWORD>(rest.size() < 16384 ? rest.size() : 16384);
    DWORD written = 0;
    if (!WriteConsoleW(out, rest.data(), want, &written, nullptr)) return failed();
    if (written == 0) return failedwith(errnum::system);
    rest.remove_prefix(written);
  }
  return true;
}

int systemerror() { return lastnumber; }

namestyle names() { return namestyle{true}; }

filehandle openread(const std::string& name) {
  std::wstring w;
  if (!fits(name, w)) return nofile;
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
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
  std::wstring w;
  if (!fits(name, w)) return nofile;
  HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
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
  HANDLE h =
      CreateFileW(wide(device).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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

bool closehandle(filehandle f) {
  HANDLE h = handleof(f);
  lockedfile.compare_exchange_strong(h, INVALID_HANDLE_VALUE);
  return CloseHandle(handleof(f)) || failed();
}

bool removefile(const std::string& name) {
  std::wstring w;
  return fits(name, w) && (DeleteFileW(w.c_str()) || failed());
}

namespace {

// The rename of wfrom over wto, the file of this process's lock, which the
// system refused with e: wto moves aside first.
bool moveasideover(const std::wstring& wfrom, const std::wstring& wto, DWORD e) {
  std::wstring aside = wto + L".aside~" + std::to_wstring(GetCurrentProcessId());
  if (!MoveFileExW(wto.c_str(), aside.c_str(), 0)) return failedwith(mapwinerror(e));
  if (!MoveFileExW(wfrom.c_str(), wto.c_str(), 0)) {
    failed();
    MoveFileExW(aside.c_str(), wto.c_str(), 0);
    return false;
  }
  DeleteFileW(aside.c_str());
  return true;
}

}  // namespace

// The name as written: a rename over an entry whose name differs in case
// leaves the entry's old spelling, which one more rename then sets right.
// The file this process holds its lock on cannot be replaced while the lock
// is open (the system refuses to replace an open file); it is moved aside
// first, under a name no run takes for its own, so that a run killed in
// between leaves its text there.
bool renamefile(const std::string& from, const std::string& to) {
  std::wstring wfrom;
  std::wstring wto;
  if (!fits(from, wfrom) || !fits(to, wto)) return false;
  for (int tries = 0; !MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING);) {
    // The rename's own error: the looks at the file below set others.
    DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED && islocked(wto)) {
      if (!moveasideover(wfrom, wto, e)) return false;
      break;
    }
    if (!waitedforholder(tries, e, wto)) return failedwith(mapwinerror(e));
  }
  ascase(wto);
  return true;
}

bool movetonew(const std::string& from, const std::string& to) {
  std::wstring wfrom;
  std::wstring wto;
  if (!fits(from, wfrom) || !fits(to, wto)) return false;
  if (MoveFileExW(wfrom.c_str(), wto.c_str(), 0)) return true;
  DWORD e = GetLastError();
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return failedwith(errnum::nametaken);
  return failed();
}

// Windows swaps no names in one step.
bool exchangefiles(const std::string&, const std::string&) {
  return failedwith(errnum::nosuchoperation);
}

// Asked with no sharing at all, the open fails while any other program has
// the file open, as the rename over it would: a server sending the page
// keeps delete sharing, yet its open handle refuses the rename. The file of
// this process's own lock is asked with every sharing (renamefile moves it
// aside).
bool mayreplace(const std::string& name) {
  std::wstring w;
  if (!fits(name, w)) return false;
  DWORD sharing = 0;
  for (int tries = 0;;) {
    HANDLE h = CreateFileW(w.c_str(), DELETE, sharing, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    DWORD e = GetLastError();
    // Gone meanwhile: the steps after this one see to it.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
    if (e == ERROR_SHARING_VIOLATION && sharing == 0 && islocked(w)) {
      sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      continue;
    }
    if (e != ERROR_SHARING_VIOLATION || !waitedforholder(tries, e, w)) {
      return failedwith(mapwinerror(e));
    }
  }
}

bool linkfile(const std::string& existing, const std::string& newname) {
  std::wstring wnew;
  std::wstring wexisting;
  if (!fits(newname, wnew) || !fits(existing, wexisting)) return false;
  if (CreateHardLinkW(wnew.c_str(), wexisting.c_str(), nullptr)) return true;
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
  std::wstring w;
  if (!fits(name, w)) return false;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) {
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
  std::wstring w;
  if (!fits(name, w) || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &info)) {
    return w.size() < MAX_PATH ? failed() : false;
  }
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
    SetFileAttributesW(wide(name).c_str(), (of.mode & kept) | FILE_ATTRIBUTE_ARCHIVE);
  }
}

bool listfolder(const std::string& folder, const std::function<void(std::string_view)>& each) {
  WIN32_FIND_DATAW data;
  std::wstring w;
  if (!fits(folder + "*", w)) return false;
  HANDLE find = FindFirstFileW(w.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return failed();
  bool ok = true;
  for (;;) {
    std::wstring_view n = data.cFileName;
    if (n != L"." && n != L"..") {
      std::string name = winnames::narrow(n);
      each(name);
      // A name beyond ASCII also comes in the ANSI code page, where it has
      // a spelling there: a line file of the old code page names it so.
      if (std::any_of(n.begin(), n.end(), [](wchar_t c) { return c >= 0x80; })) {
        BOOL lost = FALSE;
        int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, n.data(),
                                       static_cast<int>(n.size()), nullptr, 0, nullptr, &lost);
        if (size > 0 && !lost) {
          std::string old(static_cast<std::size_t>(size), '\0');
          WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, n.data(), static_cast<int>(n.size()),
                              old.data(), size, nullptr, nullptr);
          if (old != name) each(old);
        }
      }
    }
    if (!FindNextFileW(find, &data)) {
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
  std::wstring w;
  if (!fits(name, w)) return nofile;
  HANDLE h =
      CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  OVERLAPPED at = {};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;
  LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);  // without locks: run unlocked
  lockedfile = h;
  return fromhandle(h);
}

// A name without wildcards exists when the system finds it by that name. With
// wildcards the system also matches short alternative names; only a long
// name that matches by the program's own rule counts.
lookup findentry(const std::string& name) {
  std::wstring w;
  if (!fits(name, w)) return lookup::failed;
  if (!haswildcards(name, names())) {
    if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return lookup::found;
    failed();
    return lookup::failed;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(w.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    failed();
    return lookup::failed;
  }
  // The entries are compared in the pattern's own encoding: UTF-8, or the
  // ANSI code page (whose letters the program's rule knows without case).
  std::string_view pattern = lastpart(name);
  bool utf8 = winnames::isutf8(pattern);
  auto spelt = [utf8](const wchar_t* entry) {
    if (utf8) return winnames::narrow(entry);
    int size = WideCharToMultiByte(CP_ACP, 0, entry, -1, nullptr, 0, nullptr, nullptr);
    std::string old(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, entry, -1, old.data(), size, nullptr, nullptr);
    old.pop_back();
    return old;
  };
  lookup result = lookup::none;
  for (;;) {
    if (namematches(pattern, spelt(data.cFileName), true)) {
      result = lookup::found;
      break;
    }
    if (!FindNextFileW(find, &data)) {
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
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return winnames::narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string currentfolder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  DWORD n = GetCurrentDirectoryW(size, folder.data());
  folder.resize(n < size ? n : 0);
  return winnames::narrow(folder);
}

std::string drivefolder(char letter) {
  wchar_t drive[3] = {static_cast<wchar_t>(letter), L':', 0};
  DWORD size = GetFullPathNameW(drive, 0, nullptr, nullptr);
  std::wstring folder(size, L'\0');
  DWORD n = GetFullPathNameW(drive, size, folder.data(), nullptr);
  if (n == 0 || n >= size) return std::string{letter, ':', '\\'};
  folder.resize(n);
  return winnames::narrow(folder);
}

std::string argumenttext() {
  std::string line = winnames::narrow(GetCommandLineW());
  return std::string(afterprogramname(line));
}

unsigned long processnumber() { return GetCurrentProcessId(); }

namespace {

bool (*interrupttaker)(int) = nullptr;

BOOL WINAPI onconsoleevent(DWORD event) { return consoleevent(event) ? TRUE : FALSE; }

}  // namespace

// Runs on a thread of its own for each event. A closing console (or the
// session's end) ends the process once this returns, so that waits while
// the run finishes its pages; the run's end then ends the process.
bool consoleevent(unsigned long event) {
  int status = interruptstatus(0);
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A second one: the system's own handler ends the process now.
      return interrupttaker && !interrupttaker(status);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (interrupttaker && interrupttaker(status)) endnow(status);
      Sleep(INFINITE);
      return true;
    default: return false;
  }
}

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

// Open without any sharing: no other process may open or delete it while
// this one lives.
filehandle holdalive(const std::string& name) {
  HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return nofile;
  }
  return fromhandle(h);
}

lookup removeunheld(const std::string& name) {
  if (DeleteFileW(wide(name).c_str())) return lookup::none;
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return lookup::none;
  if (e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED) return lookup::found;
  failed();
  return lookup::failed;
}

}  // namespace vantrel::platform
