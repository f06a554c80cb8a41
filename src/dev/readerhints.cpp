#include "dev/readerhints.h"

#include <algorithm>
#include <optional>

#include "textio/error.h"

namespace vantrel::dev {

namespace {

// Quote marks that look like a double quote but are none: the opening marks,
// each with the marks that may close it.
struct lookalike {
  std::string_view open;
  std::array<std::string_view, 2> close;
};
constexpr std::array<lookalike, 6> lookalikes = {{
    {"'", {"'", "'"}},
    {"\xE2\x80\x9C", {"\xE2\x80\x9D", "\xE2\x80\x9C"}},  // “ ” (and “ “)
    {"\xE2\x80\x9E", {"\xE2\x80\x9C", "\xE2\x80\x9D"}},  // „ “ and „ ”
    {"\xE2\x80\x98", {"\xE2\x80\x99", "\xE2\x80\x98"}},  // ‘ ’
    {"\xC2\xAB", {"\xC2\xBB", "\xC2\xBB"}},              // « »
    {"`", {"`", "'"}},
}};

// The text between a look-alike quote at the start of rest and its closing
// mark on the same line; nothing when rest begins otherwise or is not closed.
std::optional<std::string_view> lookalikequoted(std::string_view rest) {
  std::string_view line = rest.substr(0, rest.find('\n'));
  for (const lookalike& q : lookalikes) {
    if (line.substr(0, q.open.size()) != q.open) continue;
    std::string_view inner = line.substr(q.open.size());
    std::size_t end = std::string_view::npos;
    for (std::string_view close : q.close) end = std::min(end, inner.find(close));
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return inner.substr(0, end);
  }
  return std::nullopt;
}

// The line of source that offset stands in, up to offset.
std::string_view linebefore(std::string_view source, std::size_t offset) {
  offset = std::min(offset, source.size());
  std::size_t start = source.rfind('\n', offset == 0 ? 0 : offset - 1);
  start = start == std::string_view::npos || start >= offset ? 0 : start + 1;
  return source.substr(start, offset - start);
}

// The fields of a line up to its end: commas outside double quotes, plus one.
std::size_t fieldcount(std::string_view line) {
  std::size_t fields = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++fields;
  }
  return fields;
}

}  // namespace

// The error table's text for number, as a clause: "a quoted text was expected".
std::string errortext(int number) {
  std::string text = errormessagefor(number);
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// What a reader error says about a line of a file of kind: the error
// table's text, but where a build line (which has no "(" and ")") stops for
// want of a comma.
std::string readermeaning(int code, filekind kind) {
  if (kind == filekind::build && code == errnum::readfieldsep)
    return "a comma was expected after a field";
  return errortext(code);
}

// A hint for a line the reader stopped in, from the bytes around the stop.
std::string readerhint(int code, std::string_view source, std::size_t offset, filekind kind) {
  char at = offset < source.size() ? source[offset] : '\n';
  char before = offset > 0 && offset <= source.size() ? source[offset - 1] : '\n';
  if (at == '\t') return "only blanks may stand between fields: replace the tab with a blank";
  if (code == errnum::readunknownname && before == ' ')
    return "no blank may stand between nv, v or n and its \"(\"";
  if ((code == errnum::readnotext || code == errnum::readunknownname) && at == ']')
    return "a comma before \"]\" asks for one more item";
  if (code == errnum::readnotext && at != '\n' && at != '\r') {
    std::string_view rest = source.substr(std::min(offset, source.size()));
    if (auto inner = lookalikequoted(rest); inner && inner->find('"') == std::string_view::npos)
      return (rest.front() == '\'' ? "write the text in double quotes: "
                                   : "write the text in straight double quotes: ") +
             inquotes(*inner);
    std::size_t end = source.find_first_of(",)] \t\n", offset);
    std::string_view word =
        source.substr(offset, end == std::string_view::npos ? end : end - offset);
    if (!word.empty() && word.find('"') == std::string_view::npos)
      return "write the text in double quotes: " + inquotes(word);
  }
  if (code == errnum::readfieldsep && (at == '\n' || at == '\r' || offset >= source.size())) {
    std::string_view line = linebefore(source, offset);
    if (std::count(line.begin(), line.end(), '"') % 2 == 1)
      return "a closing double quote is missing: the text runs to the end of the line";
    if (kind == filekind::build)
      return "the line ends after " + std::to_string(fieldcount(line)) +
             " fields: a line of the build file has five, an empty one written \"\": " +
             textof(kind).record;
  }
  if (code == errnum::readleftover) return "remove the extra \")\", or what follows it";
  return std::string("a line of the ") + textof(kind).title + " reads: " + textof(kind).record;
}

}  // namespace vantrel::dev
