#include "dev/rawtext.h"

#include <optional>

#include "textio/filesystem.h"

namespace vantrel::dev {

// The mistakes of a file's text that the loaders do not see: a byte-order
// mark, CRs without LF, blanks before a line's first field. text is the file
// as the loader read it; only when that is not the file's bytes (a CR, or a
// mark the loader skipped, was dropped) are the bytes read again.
std::vector<finding> findrawmistakes(filekind kind, const std::string& file, std::string_view text,
                                     const findingmaker& make) {
  std::vector<finding> found;
  std::optional<std::string> bytes;
  filestatus status;
  if (!fs().statusof(file, status) || status.size != text.size()) {
    sourcefiles once;
    const std::string* read = once.bytes(file);
    if (!read) return found;
    bytes = *read;
    text = *bytes;
  }
  if (text.substr(0, byteordermark.size()) == byteordermark)
    // vantrel skips the mark, so it is only a note: other tools may not.
    found.push_back(make(severity::note, file, {1, 1}, "byteordermark",
                         "the file begins with a byte-order mark (the bytes EF BB BF), which "
                         "vantrel skips",
                         "a reader that does not expect the mark takes it as part of the first "
                         "line; save the file as UTF-8 without a byte-order mark to be safe",
                         false));
  if (auto cr = lonecr(text)) {
    bool only = text.find('\n') == std::string_view::npos;
    found.push_back(make(severity::warning, file, *cr, "crlineends",
                         only ? "the lines of this file end in CR alone: every CR is dropped on "
                                "reading, so the whole file is read as one line"
                              : "this line ends in CR alone: every CR is dropped on reading, so "
                                "it runs on into the next line",
                         "save the file with LF or CR LF line ends", false));
  }
  if (kind == filekind::singletons) return found;
  for (std::size_t line : linesstartingblank(text)) {
    std::string shown = lineof(text, line);
    std::string_view rest(shown);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    std::string message;
    if (rest.substr(0, 2) == "//")
      message =
          "a comment must begin in the first column: with blanks or tabs before \"//\" "
          "this line is no comment";
    else if (rest.front() == '"')
      message = "a quoted first field must begin in the first column";
    else if (rest.find(',') == std::string_view::npos)
      message = "this line begins with blanks or tabs and holds no comma: it is ignored";
    else
      message = "this line begins with blanks or tabs, which become part of the name " +
                inquotes(shown.substr(0, shown.find(','))) + ": no lookup of " +
                inquotes(std::string(rest.substr(0, rest.find(',')))) + " finds it";
    finding f = make(severity::warning, file, {line, 1}, "leadingblanks", message,
                     "remove the blanks and tabs at the start of the line", false);
    f.linetext = shown;
    found.push_back(std::move(f));
  }
  return found;
}

}  // namespace vantrel::dev
