// Texts as the protocol sees them: file URIs and paths, and positions in
// UTF-16 code units against the site's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dev::lsp {

// The path a file URI names ("file:///a/b%20c" gives "/a/b c"; on Windows
// "file:///c%3A/x" gives "c:/x"), in UTF-8 as the file services take names;
// empty for any other scheme.
std::string uripath(std::string_view uri);
// The file URI of an absolute path.
std::string pathuri(std::string_view path);

// The absolute path of name, with "/" between its parts, "." and ".." taken
// out; name relative to folder unless it is absolute itself. Done on the
// bytes alone, as the file services take names (no character set assumed).
std::string absolutepath(const std::string& folder, const std::string& name);
// The last part of a path.
std::string_view basename(std::string_view path);
// Whether the file system (the real one) has a file of that name.
bool isfile(const std::string& path);

// A text cut into lines as the loaders cut it: a line feed ends a line, CRs
// are dropped at line ends (kept as bytes, so offsets still count them).
class linetext {
 public:
  linetext() = default;
  explicit linetext(std::string text);
  const std::string& text() const { return text_; }
  std::size_t lines() const { return starts_.size(); }
  // Line n (counted from 0) without its line feed and a CR before it; empty
  // past the end.
  std::string_view line(std::size_t n) const;
  // The byte offset in the text of line n, byte column.
  std::size_t offset(std::size_t n, std::size_t column) const;

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

// The UTF-16 units before byte column in line (a broken sequence counts one
// unit a byte); a column past the end gives the line's length.
std::size_t utf16column(std::string_view line, std::size_t column);
// The byte column of the UTF-16 column in line; inside a character, the
// character's start; past the end, the line's length.
std::size_t bytecolumn(std::string_view line, std::size_t units);

}  // namespace vantrel::dev::lsp
