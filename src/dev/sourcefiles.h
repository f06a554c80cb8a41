// The input files as bytes, for what the loaders cannot see (a CR, a
// byte-order mark) and for showing a line with a caret.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::dev {

// A line and column, both counted from 1; columns count bytes (findings
// count characters: see charcolumn).
struct place {
  std::size_t line = 1;
  std::size_t column = 1;
};

inline constexpr std::string_view byteordermark = "\xEF\xBB\xBF";

class sourcefiles {
 public:
  // The bytes of the file as stored, CRs included; nothing when it cannot
  // be read. Each file is read once.
  const std::string* bytes(const std::string& name);

  // Line n of the file as the loaders see it: every CR dropped, a line feed
  // ends a line, a byte-order mark at the start left out. Empty when there is
  // no such line.
  std::string line(const std::string& name, std::size_t n);

  // The same line as a view into the stored bytes (CRs not dropped); empty
  // when there is no such line.
  std::string_view lineview(const std::string& name, std::size_t n);

 private:
  struct file {
    std::optional<std::string> bytes;
    std::vector<std::size_t> starts;  // where each line begins, counted once asked for
  };
  file& load(const std::string& name);
  std::unordered_map<std::string, file> files_;
};

// The column, counted in characters (code points), of the byte at column
// bytecolumn (counted from 1) of line: the same column where the line up to
// it is no valid UTF-8 (a Windows-1252 file, say), since its characters are
// its bytes then.
std::size_t charcolumn(std::string_view line, std::size_t bytecolumn);

// Line n of a file's text as the loaders see it (see sourcefiles::line).
std::string lineof(std::string_view bytes, std::size_t n);

// Turns offsets in one text, taken in increasing order, into places; counts
// each line feed once however many offsets are asked.
class placecounter {
 public:
  void reset(std::string_view text);
  place at(std::size_t offset);

 private:
  std::string_view text_;
  std::size_t pos_ = 0, line_ = 1, linestart_ = 0;
  bool mark_ = false;
};

// Where a CR stands that no line feed follows, if any: such a line end is
// dropped, so the line runs on into the next one.
std::optional<place> lonecr(std::string_view bytes);

// The lines of the text (every CR dropped) that begin with a blank or a tab
// and hold something else too.
std::vector<std::size_t> linesstartingblank(std::string_view bytes);

}  // namespace vantrel::dev
