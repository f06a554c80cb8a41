/*
 * Translates between what an editor sends and what the site's files hold: URIs and paths, relative
 * and absolute names, UTF-16 and byte columns. The path functions work on bytes without asking the
 * disk; isfile is the one that does. linetext notes where its lines start once, so a line or an
 * offset is then found by index, and the two column functions take such a line. Both walk it with
 * characterat, so they agree on where characters begin.
 */
#include "dev/lsp/text.h"

#include <vector>

#include "textio/filesystem.h"

namespace vantrel::dev::lsp {

namespace {

int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence that begins with lead; 1 for a byte that
// begins none.
std::size_t sequencelength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

// The length of the whole sequence at at, or 1 when it is broken.
std::size_t characterat(std::string_view line, std::size_t at) {
  // at must lie inside line. A sequence cut off by the line's end, or lacking a continuation byte,
  // counts as one byte, so a caller still moves on and resumes at the next byte.
  std::size_t n = sequencelength(static_cast<unsigned char>(line[at]));
  if (at + n > line.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(line[at + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

std::string uripath(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.substr(0, scheme.size()) != scheme) return {};
  uri.remove_prefix(scheme.size());
  std::string path;
  for (std::size_t k = 0; k < uri.size(); ++k) {
    // A "%" without two hex digits after it stays as written; "%20" gives 2 * 16 + 0 = 32, a
    // space.
    if (uri[k] == '%' && k + 2 < uri.size() && hexvalue(uri[k + 1]) >= 0 &&
        hexvalue(uri[k + 2]) >= 0) {
      path += static_cast<char>(hexvalue(uri[k + 1]) * 16 + hexvalue(uri[k + 2]));
      k += 2;
    } else {
      path += uri[k];
    }
  }
  // "/c:/x" is a Windows drive path.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
  return path;
}

std::string pathuri(std::string_view path) {
  std::string uri = "file://";
  if (!path.empty() && path[0] != '/') uri += '/';
  constexpr std::string_view hex = "0123456789ABCDEF";
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (c == '\\') {
      uri += '/';
    } else if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[u >> 4];
      uri += hex[u & 15];
    }
  }
  return uri;
}

std::string absolutepath(const std::string& folder, const std::string& name) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  auto absolute = [&](std::string_view p) {
    return (!p.empty() && separator(p[0])) || (p.size() > 1 && p[1] == ':');
  };
  // The network test below looks at base, not whole: folder "/" joined with "x" makes "//x", which
  // would otherwise pass for a server name.
  const std::string& base = absolute(name) ? name : folder;
  std::string whole = absolute(name) ? name : folder + "/" + name;
  // A drive ("c:") or the root stays in front of the parts.
  std::string front;
  std::size_t at = 0;
  if (whole.size() > 1 && whole[1] == ':') {
    front = whole.substr(0, 2);
    at = 2;
  } else if (base.size() > 2 && separator(base[0]) && separator(base[1]) && !separator(base[2])) {
    front = "/";  // a network name, //server/share
  }
  front += '/';
  std::vector<std::string_view> parts;
  std::string_view rest(whole);
  while (at < rest.size()) {
    while (at < rest.size() && separator(rest[at])) ++at;
    std::size_t end = at;
    while (end < rest.size() && !separator(rest[end])) ++end;
    std::string_view part = rest.substr(at, end - at);
    // ".." takes off the part before it and does nothing at the top: "/site" with "../a/./b" drops
    // site, then keeps a and b, giving "/a/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end;
  }
  std::string out = front;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out;
}

std::string_view basename(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool isfile(const std::string& path) {
  entryinfo info;
  return realfilesystem().queryentry(path, info) && info.kind == entrykind::file;
}

linetext::linetext(std::string text) : text_(std::move(text)) {
  // A line feed that ends the text opens no further line: "a\nb\n" gives starts 0 and 2. An empty
  // text has no lines at all.
  starts_.push_back(0);
  for (std::size_t k = 0; k < text_.size(); ++k)
    if (text_[k] == '\n' && k + 1 < text_.size()) starts_.push_back(k + 1);
  if (text_.empty()) starts_.clear();
}

// The result is a view into text_, so it must not outlive this object.
std::string_view linetext::line(std::size_t n) const {
  if (n >= starts_.size()) return {};
  std::string_view all(text_);
  std::size_t from = starts_[n];
  std::size_t to = all.find('\n', from);
  if (to == std::string_view::npos) to = all.size();
  while (to > from && all[to - 1] == '\r') --to;
  return all.substr(from, to - from);
}

std::size_t linetext::offset(std::size_t n, std::size_t column) const {
  if (n >= starts_.size()) return text_.size();
  return starts_[n] + column;
}

std::size_t utf16column(std::string_view line, std::size_t column) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < line.size() && at < column;) {
    std::size_t n = characterat(line, at);
    // A four-byte sequence takes a surrogate pair in UTF-16, a shorter one a single unit.
    units += n == 4 ? 2 : 1;
    at += n;
  }
  return units;
}

std::size_t bytecolumn(std::string_view line, std::size_t units) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < line.size();) {
    std::size_t n = characterat(line, at);
    std::size_t width = n == 4 ? 2 : 1;
    // Stops before a character that would pass units. With "a", a four-byte character and "b", 3
    // units give byte 5, while 2 units fall inside the pair and give byte 1.
    if (seen + width > units) break;
    seen += width;
    at += n;
  }
  return at;
}

}  // namespace vantrel::dev::lsp
