/*
 * Turns a request target into an answer: the path is decoded, walked segment by segment below the
 * root and tested by name before the disk is touched. A folder then leads to a redirect, to its
 * index.html or, for the root alone, to a listing. A file is opened first and judged afterwards by
 * the real path of what was opened, so a name that leads elsewhere since the earlier checks is
 * still judged by the file that would be sent.
 */
#include "dev/serve/staticfiles.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dev/serve/devplatform.h"
#include "dev/serve/nativepath.h"
#include "dev/serve/percent.h"
#include "dev/serve/servedfile.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

// A path segment that names an entry of its folder: not "." or "..", and
// nothing the system would read otherwise (a drive or stream after ":", a
// name whose trailing dots and blanks Windows drops).
bool plainsegment(std::string_view s) {
  if (s.find(':') != std::string_view::npos) return false;
  // The test for a trailing dot also catches "." and "..". s must not be empty, which findfile
  // sees to by skipping empty segments.
  return s.back() != '.' && s.back() != ' ';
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
      // A decoded slash would split one segment into two, so "/a%2Fb" is refused rather than read
      // as "/a/b".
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
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Leading, doubled and trailing slashes give empty segments, so "/a//b/" walks to a/b.
    if (segment.empty()) continue;
    if (!plainsegment(segment)) return answer(kind::refused);
    path /= nativepath(segment);
  }
  if (kindofname(path.string(), files) != sitenamekind::plain) return answer(kind::refused);

  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) {
    // A link that leads nowhere is refused too: it may lead outside.
    return answer(fs::is_symlink(fs::symlink_status(path, ec)) ? kind::refused : kind::missing);
  }
  if (fs::is_directory(status)) {
    std::optional<std::string> real = realpathof(path.string());
    if (!real || !insidefolder(root, *real)) return answer(kind::refused);
    // The location is built from the raw target, with its escapes and query kept: "/docs?x=1"
    // gives "/docs/?x=1".
    std::string_view plain = target.substr(0, target.find_first_of("?#"));
    if (plain.back() != '/') {
      fileanswer a = answer(kind::redirect);
      a.location = std::string(plain) + "/" + std::string(target.substr(plain.size()));
      return a;
    }
    path /= "index.html";
    // symlink_status does not follow a link, so an index.html that leads nowhere counts as present
    // and is left to the open below.
    if (!fs::exists(fs::symlink_status(path, ec))) {
      return answer(casekey(*real) == casekey(root) ? kind::listing : kind::missing);
    }
  }
  std::optional<openedfile> opened = openforserving(path.string());
  if (!opened) return answer(kind::refused);
  if (!isservedfile(root, path.string(), opened->realpath, opened->regular, files)) {
    return answer(kind::refused);
  }
  fileanswer a = answer(kind::file, opened->realpath);
  a.opened = std::move(opened);
  return a;
}

}  // namespace vantrel::dev
