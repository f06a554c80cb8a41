#include <windows.h>

#include <string>

#include "dev/lsp/pathcodes.h"

namespace vantrel::dev::lsp {

namespace {

// text from one code page to another through UTF-16; nothing when a
// character has no place in the target (strict) or the text is no valid
// text of the source.
bool convert(std::string_view text, UINT from, UINT to, bool strict, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  int size = static_cast<int>(text.size());
  int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring units(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), size, units.data(), wide);
  BOOL lost = FALSE;
  BOOL* lostp = strict && to != CP_UTF8 ? &lost : nullptr;
  int bytes = WideCharToMultiByte(to, 0, units.data(), wide, nullptr, 0, nullptr, lostp);
  if (bytes <= 0 || lost) return false;
  out.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(to, 0, units.data(), wide, out.data(), bytes, nullptr, lostp);
  return !lost;
}

}  // namespace

std::string systemname(std::string_view utf8) {
  std::string out;
  if (convert(utf8, CP_UTF8, CP_ACP, true, out)) return out;
  return std::string(utf8);
}

std::string utf8name(std::string_view name) {
  std::string out;
  if (convert(name, CP_ACP, CP_UTF8, false, out)) return out;
  return std::string(name);
}

bool enterfolder(const std::string& folder) { return SetCurrentDirectoryA(folder.c_str()) != 0; }

std::string currentfolder() {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return {};
  std::string buffer(size, '\0');
  DWORD n = GetCurrentDirectoryA(size, buffer.data());
  if (n == 0 || n >= size) return {};
  buffer.resize(n);
  return buffer;
}

}  // namespace vantrel::dev::lsp
