#include "dev/serve/staticfiles.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dev/nativepath.h"
#include "dev/serve/devplatform.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool endswithnocase(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  s = s.substr(s.size() - end.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// A path segment that names an entry of its folder: not "." or "..", and
// nothing the system would read otherwise (a drive or stream after ":", a
// name whose trailing dots and blanks Windows drops).
bool plainsegment(std::string_view s) {
  if (s.find(':') != std::string_view::npos) return false;
  return s.back() != '.' && s.back() != ' ';
}

bool within(const std::string& root, const std::string& path) {
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) return true;
  char next = path[root.size()];
  return next == '/' || next == '\\' || root.back() == '/' || root.back() == '\\';
}

// The path with its links resolved, and on Windows its short 8.3 names
// ("SITE~1.TXT") long, so that the name checks see the real name.
std::string canonicalname(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return longpathname(ec ? p.lexically_normal().string() : c.string());
}

bool islinefile(const std::string& canonical, const sitefiles& files) {
  return files.lineset.count(namekey(canonical)) > 0;
}

fileanswer answer(fileanswer::kind what, std::string path = {}) {
  fileanswer a;
  a.what = what;
  a.path = std::move(path);
  return a;
}

}  // namespace

std::optional<std::string> decodepath(std::string_view target) {
  std::size_t cut = target.find_first_of("?#");
  std::string_view raw = target.substr(0, cut);
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = hexvalue(raw[i + 1]);
      int lo = hexvalue(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      if (c == '/' || c == '\\') return std::nullopt;
      i += 2;
    } else if (c == '\\') {
      return std::nullopt;
    }
    if (c == '\0') return std::nullopt;
    path += c;
  }
  return path;
}

bool isrefusedname(std::string_view filename) {
  return endswithnocase(filename, ".BAK") || filename.rfind(".~vt", 0) == 0 ||
         endswithnocase(filename, ".vant.txt");
}

std::string entitytag(std::uintmax_t size, std::int64_t mtime) {
  char text[64];
  std::snprintf(text, sizeof text, "W/\"%jx-%llx\"", size, static_cast<unsigned long long>(mtime));
  return text;
}

fileanswer findfile(const std::string& root, std::string_view target, const sitefiles& files) {
  using kind = fileanswer::kind;
  std::optional<std::string> decoded = decodepath(target);
  if (!decoded) return answer(kind::refused);
  fs::path path = nativepath(root);
  std::string_view rest(*decoded);
  std::string lastsegment;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty()) continue;
    if (!plainsegment(segment)) return answer(kind::refused);
    path /= nativepath(segment);
    lastsegment = segment;
  }
  if (isrefusedname(lastsegment)) return answer(kind::refused);

  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    // A link that leads nowhere is refused too: it may lead outside.
    return answer(fs::is_symlink(fs::symlink_status(path, ec)) ? kind::refused : kind::missing);
  }
  std::string real = canonicalname(path);
  if (!within(root, real)) return answer(kind::refused);
  if (fs::is_directory(status)) {
    std::string_view plain = target.substr(0, target.find_first_of("?#"));
    if (plain.back() != '/') {
      fileanswer a = answer(kind::redirect);
      a.location = std::string(plain) + "/" + std::string(target.substr(plain.size()));
      return a;
    }
    fs::path index = path / "index.html";
    if (!fs::is_regular_file(index, ec)) {
      return answer(real == root ? kind::listing : kind::missing);
    }
    path = index;
    real = canonicalname(index);
    if (!within(root, real)) return answer(kind::refused);
  } else if (!fs::is_regular_file(status)) {
    return answer(kind::refused);
  }
  if (isrefusedname(nativepath(real).filename().string()) || islinefile(real, files)) {
    return answer(kind::refused);
  }
  return answer(kind::file, real);
}

}  // namespace vantrel::dev
