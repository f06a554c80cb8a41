// The development server's system calls on Windows: ReadDirectoryChangesW,
// CreateProcess with a pipe for the output, ShellExecute.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "dev/serve/devplatform.h"
#include "dev/serve/nativepath.h"
#include "textio/winnames.h"

namespace vantrel::dev {

namespace {

using winnames::narrow;
using winnames::widen;

class directorywatch final : public folderwatch {
 public:
  directorywatch() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~directorywatch() override {
    for (auto& w : watches_) {
      ::CancelIoEx(w->folder, &w->overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(w->folder, &w->overlapped, &ignored, TRUE);
      ::CloseHandle(w->folder);
      ::CloseHandle(w->overlapped.hEvent);
    }
    ::CloseHandle(stop_);
  }

  bool add(const std::string& folder, bool deep) override {
    // WaitForMultipleObjects takes 64 handles, one of them the stop event.
    if (watches_.size() >= MAXIMUM_WAIT_OBJECTS - 1) return false;
    HANDLE h =
        ::CreateFileW(widen(folder).c_str(), FILE_LIST_DIRECTORY,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    auto w = std::make_unique<watched>();
    w->folder = h;
    w->name = folder;
    w->deep = deep;
    w->overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!issue(*w)) {
      ::CloseHandle(w->overlapped.hEvent);
      ::CloseHandle(h);
      return false;
    }
    watches_.push_back(std::move(w));
    return true;
  }

  std::vector<std::string> wait(int ms) override {
    std::vector<std::string> changed;
    std::vector<HANDLE> handles{stop_};
    for (auto& w : watches_) handles.push_back(w->overlapped.hEvent);
    DWORD got = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                         static_cast<DWORD>(ms));
    if (got == WAIT_TIMEOUT || got == WAIT_FAILED || got == WAIT_OBJECT_0) return changed;
    std::size_t at = got - WAIT_OBJECT_0 - 1;
    if (at >= watches_.size()) return changed;
    watched& w = *watches_[at];
    DWORD bytes = 0;
    if (!::GetOverlappedResult(w.folder, &w.overlapped, &bytes, FALSE) || bytes == 0) {
      // The system's buffer ran over: the changes are lost.
      changed.push_back({});
    } else {
      for (DWORD offset = 0;;) {
        const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(w.buffer + offset);
        std::string name =
            narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
        changed.push_back(w.name + "\\" + name);
        if (info->NextEntryOffset == 0) break;
        offset += info->NextEntryOffset;
      }
    }
    ::ResetEvent(w.overlapped.hEvent);
    if (!issue(w)) changed.push_back({});
    return changed;
  }

  void interrupt() override { ::SetEvent(stop_); }

 private:
  struct watched {
    HANDLE folder = INVALID_HANDLE_VALUE;
    std::string name;
    bool deep = false;
    OVERLAPPED overlapped{};
    alignas(DWORD) char buffer[64 * 1024];
  };

  static bool issue(watched& w) {
    const DWORD filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                         FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE |
                         FILE_NOTIFY_CHANGE_CREATION;
    return ::ReadDirectoryChangesW(w.folder, w.buffer, sizeof w.buffer, w.deep ? TRUE : FALSE,
                                   filter, nullptr, &w.overlapped, nullptr) != 0;
  }

  HANDLE stop_;
  std::vector<std::unique_ptr<watched>> watches_;
};

// One argument as the C runtime splits a command line: in double quotes,
// with backslashes doubled only where a quote follows them.
void appendquoted(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') slashes = slashes * 2 + 1;
    line.append(slashes, '\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, '\\');
  line += '"';
}

}  // namespace

std::unique_ptr<folderwatch> makefolderwatch() { return std::make_unique<directorywatch>(); }

childresult runchild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& folder) {
  childresult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readend = nullptr;
  HANDLE writeend = nullptr;
  if (!::CreatePipe(&readend, &writeend, &inherit, 0)) return result;
  ::SetHandleInformation(readend, HANDLE_FLAG_INHERIT, 0);

  // Only the pipe is handed down, none of the server's sockets.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool haslist = ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                 ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeend,
                                             sizeof writeend, nullptr, nullptr);
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.StartupInfo.hStdOutput = writeend;
  start.StartupInfo.hStdError = writeend;
  start.lpAttributeList = haslist ? list : nullptr;

  std::string line;
  appendquoted(line, program);
  for (const std::string& a : args) {
    line += ' ';
    appendquoted(line, a);
  }
  PROCESS_INFORMATION process{};
  std::wstring wline = widen(line);
  BOOL made = ::CreateProcessW(widen(program).c_str(), wline.data(), nullptr, nullptr, TRUE,
                               haslist ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
                               widen(folder).c_str(), &start.StartupInfo, &process);
  ::CloseHandle(writeend);
  if (haslist) ::DeleteProcThreadAttributeList(list);
  if (!made) {
    ::CloseHandle(readend);
    return result;
  }
  result.started = true;
  char buffer[16384];
  DWORD n = 0;
  while (::ReadFile(readend, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    result.output.append(buffer, n);
  }
  ::CloseHandle(readend);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return result;
}

bool openbrowser(const std::string& url) {
  auto done = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return done > 32;
}

std::vector<std::string> commandlinearguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string programfilename(std::string_view base) { return std::string(base) + ".exe"; }

void consolebytes(std::string_view bytes) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    // A console shows the letters; a file or pipe gets the bytes unchanged.
    std::wstring text = widen(bytes);
    std::wstring_view rest = text;
    while (!rest.empty()) {
      DWORD n = 0;
      DWORD want = static_cast<DWORD>(rest.size() < 16384 ? rest.size() : 16384);
      if (!::WriteConsoleW(out, rest.data(), want, &n, nullptr) || n == 0) return;
      rest.remove_prefix(n);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) || n == 0) {
      return;
    }
    bytes.remove_prefix(n);
  }
}

std::string longpathname(const std::string& path) {
  std::wstring wpath = widen(path);
  DWORD size = ::GetLongPathNameW(wpath.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring name(size, L'\0');
  DWORD got = ::GetLongPathNameW(wpath.c_str(), name.data(), size);
  if (got == 0 || got >= size) return path;
  name.resize(got);
  return narrow(name);
}

bool addressreuseallowed() { return false; }

std::string_view consolelineend() { return "\r\n"; }

}  // namespace vantrel::dev

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>

// Opening files to serve them, and their real names: by the opened handle,
// whose final path has every symbolic link, junction and short name
// resolved, so that a link out of the web root is seen for what it is.
namespace vantrel::dev {

namespace {

// A file that another program opened without sharing for a moment (vantrel
// asking whether a page may be replaced, a scanner) is tried again after
// waits that grow to 64 ms, about an eighth of a second in all.
HANDLE openforreading(const std::string& path, DWORD flags) {
  std::wstring name = winnames::widen(path);
  for (DWORD wait = 1;; wait *= 2) {
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION || wait > 64) {
      return h;
    }
    ::Sleep(wait);
  }
}

// The handle's final path without the "\\?\" that the system puts first.
std::optional<std::string> finalpathof(HANDLE h) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD size = ::GetFinalPathNameByHandleW(h, nullptr, 0, flags);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  DWORD got = ::GetFinalPathNameByHandleW(h, name.data(), size, flags);
  if (got == 0 || got >= size) return std::nullopt;
  name.resize(got);
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  return winnames::narrow(name);
}

}  // namespace

std::optional<openedfile> openforserving(const std::string& path) {
  HANDLE h = openforreading(path, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<std::string> real = finalpathof(h);
  if (!real || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return std::nullopt;
  }
  // Beast's file here is its stdio one: the handle goes into a FILE.
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
  std::FILE* stream = fd < 0 ? nullptr : ::_fdopen(fd, "rb");
  if (stream == nullptr) {
    if (fd >= 0) {
      ::_close(fd);
    } else {
      ::CloseHandle(h);
    }
    return std::nullopt;
  }
  openedfile f;
  f.regular = ::GetFileType(h) == FILE_TYPE_DISK;
  f.file.native_handle(stream);
  f.realpath = std::move(*real);
  f.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f.mtime = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  return f;
}

std::optional<std::string> realpathof(const std::string& path) {
  // Backup semantics open folders too.
  HANDLE h = openforreading(path, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> real = finalpathof(h);
  ::CloseHandle(h);
  return real;
}

filestatus statusof(const std::string& path) {
  // The attributes only: never a sharing conflict with a writer.
  HANDLE h = ::CreateFileW(winnames::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  filestatus s;
  if (h == INVALID_HANDLE_VALUE) return s;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info)) {
    s.exists = true;
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.mtime = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  ::CloseHandle(h);
  return s;
}

std::optional<std::string> readregularfile(const std::string& path) {
  HANDLE h = openforreading(path, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      ::CloseHandle(h);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, n);
  }
  ::CloseHandle(h);
  return text;
}

bool writenewfile(const std::string& path, std::string_view bytes) {
  std::wstring name = widen(path);
  HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD ask = bytes.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(h, bytes.data(), ask, &n, nullptr) || n == 0) {
      whole = false;
      break;
    }
    bytes.remove_prefix(n);
  }
  if (!::CloseHandle(h)) whole = false;
  if (!whole) ::DeleteFileW(name.c_str());
  return whole;
}

}  // namespace vantrel::dev
