/*
 * Reads input files whole, keeps them by name and answers questions about their lines. A request
 * goes through load, which fills the entry the first time, and lineview indexes the line starts
 * once a line is wanted. The free functions work on text the caller holds and keep nothing, while
 * placecounter remembers how far it has counted.
 */
#include "dev/sourcefiles.h"

#include <cstdio>
#include <cstring>

#include "dev/nativepath.h"
#include "textio/text.h"

namespace vantrel::dev {

namespace {

std::optional<std::string> readbytes(const std::string& name) {
  std::FILE* f = openbytes(name);
  if (!f) return std::nullopt;
  std::string text;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
  // fread gives 0 at the end and on an error alike, so ferror decides; a half-read file counts as
  // unreadable.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace

// A failed read is stored too, so a file that appears later stays unreadable here. Entries are
// never erased and a rehash moves no element, so pointers and views into them stay good while the
// object lives.
sourcefiles::file& sourcefiles::load(const std::string& name) {
  auto at = files_.find(name);
  if (at == files_.end()) at = files_.emplace(name, file{readbytes(name), {}}).first;
  return at->second;
}

const std::string* sourcefiles::bytes(const std::string& name) {
  file& f = load(name);
  return f.bytes ? &*f.bytes : nullptr;
}

std::string sourcefiles::line(const std::string& name, std::size_t n) {
  std::string line(lineview(name, n));
  std::erase(line, '\r');
  if (auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
  return line;
}

std::string_view sourcefiles::lineview(const std::string& name, std::size_t n) {
  file& f = load(name);
  if (!f.bytes || n == 0) return {};
  if (f.starts.empty()) {
    f.starts.push_back(0);
    for (std::size_t at = 0; at < f.bytes->size(); ++at)
      if ((*f.bytes)[at] == '\n') f.starts.push_back(at + 1);
  }
  if (n > f.starts.size()) return {};
  std::string_view text(*f.bytes);
  std::size_t start = f.starts[n - 1];
  // A byte-order mark is no part of the first line.
  if (n == 1 && text.substr(0, byteordermark.size()) == byteordermark) start = 3;
  std::size_t end = n < f.starts.size() ? f.starts[n] - 1 : text.size();
  return text.substr(start, end - start);
}

std::string lineof(std::string_view bytes, std::size_t n) {
  if (n == 0) return {};
  std::string_view rest(bytes);
  if (rest.substr(0, byteordermark.size()) == byteordermark) rest.remove_prefix(3);
  for (std::size_t at = 1; at < n; ++at) {
    auto lf = rest.find('\n');
    // Running out of line feeds before line n means there is no such line.
    if (lf == std::string_view::npos) return {};
    rest.remove_prefix(lf + 1);
  }
  std::string line(rest.substr(0, rest.find('\n')));
  std::erase(line, '\r');
  if (auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
  return line;
}

// Only a view is kept, so the text must outlive the calls to at.
void placecounter::reset(std::string_view text) {
  text_ = text;
  pos_ = linestart_ = 0;
  line_ = 1;
  mark_ = text.substr(0, byteordermark.size()) == byteordermark;
}

place placecounter::at(std::size_t offset) {
  // Counting only moves forward, so a smaller offset starts again from the beginning.
  if (offset < pos_) reset(text_);
  if (offset > text_.size()) offset = text_.size();
  while (pos_ < offset) {
    auto lf = static_cast<const char*>(std::memchr(text_.data() + pos_, '\n', offset - pos_));
    if (!lf) {
      pos_ = offset;
      break;
    }
    pos_ = static_cast<std::size_t>(lf - text_.data()) + 1;
    ++line_;
    linestart_ = pos_;
  }
  std::size_t column = offset - linestart_ + 1;
  // A byte-order mark is no column of the first line.
  if (mark_ && line_ == 1 && column > byteordermark.size()) column -= byteordermark.size();
  return {line_, column};
}

std::optional<place> lonecr(std::string_view bytes) {
  std::size_t line = 1, linestart = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\n') {
      ++line;
      linestart = at + 1;
    } else if (bytes[at] == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n')) {
      if (at + 1 == bytes.size()) continue;  // a CR at the very end joins nothing
      std::size_t column = at - linestart + 1;
      return place{line, column};
    }
  }
  return std::nullopt;
}

std::vector<std::size_t> linesstartingblank(std::string_view bytes) {
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  while (!bytes.empty()) {
    auto lf = bytes.find('\n');
    std::string_view text = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    // CRs at the front are passed over, so "\r x" counts as starting with a blank.
    std::size_t first = 0;
    while (first < text.size() && text[first] == '\r') ++first;
    if (first < text.size() && (text[first] == ' ' || text[first] == '\t') && hastoken(text))
      lines.push_back(line);
    ++line;
  }
  return lines;
}

}  // namespace vantrel::dev
