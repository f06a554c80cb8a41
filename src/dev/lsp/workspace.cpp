/*
 * Answers questions about one site from open buffers first and the disk second. Opening or closing
 * a buffer goes through changed(), which drops the cached lines and marks the index old; index()
 * then rebuilds it at the next request. The protocol conversions fetch a file's lines and leave
 * the UTF-16 arithmetic to the column functions.
 */
#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

// folder_ is made from the member, as the parameter has been moved from by then; this relies on
// buildfile_ being declared first. The ".." takes off the file name: "/s/build.vant.txt" gives
// "/s".
workspace::workspace(std::string buildfile, std::string templates)
    : buildfile_(std::move(buildfile)),
      folder_(absolutepath(buildfile_, "..")),
      templates_(std::move(templates)),
      overlay_(realfilesystem(), folder_) {}

void workspace::open(const std::string& path, std::string text) {
  overlay_.set(path, std::move(text));
  changed();
}

void workspace::close(const std::string& path) {
  overlay_.drop(path);
  changed();
}

std::optional<std::string> workspace::text(const std::string& path) {
  if (const std::string* open = overlay_.text(path)) return *open;
  if (!isfile(path)) return std::nullopt;
  return overlay_.read(path);
}

const linetext& workspace::lines(const std::string& path) {
  auto at = lines_.find(path);
  // A file that can't be read is kept as an empty text. The map leaves its entries in place when
  // others are added, so the reference holds until lines_ is cleared.
  if (at == lines_.end()) at = lines_.emplace(path, linetext(text(path).value_or(""))).first;
  return at->second;
}

const siteindex& workspace::index() {
  filesystem& disk = realfilesystem();
  for (const auto& [path, status] : read_) {
    filestatus now;
    if (!disk.statusof(path, now) || !(now == status)) stale_ = true;
  }
  if (stale_) {
    read_.clear();
    index_.rebuild(buildfile_, templates_, [this, &disk](const std::string& p) {
      if (!overlay_.text(p)) {
        // The status is taken before the text: a write between the two then shows as a difference
        // at the next call and causes another rebuild. Open buffers are left out, as changed()
        // reports those.
        filestatus status;
        if (disk.statusof(p, status)) read_.emplace_back(p, status);
      }
      return text(p);
    });
    stale_ = false;
  }
  return index_;
}

const occurrence* workspace::at(const spot& s) { return index().at(s.path, s.line, s.column); }

spot workspace::fromprotocol(const std::string& path, const nlohmann::json& position) {
  spot s{path, position.value("line", std::size_t{0}), 0};
  const linetext& l = lines(path);
  // Needs s.line set first, because the units are counted in that line's text. A line past the end
  // is empty and gives column 0.
  s.column = bytecolumn(l.line(s.line), position.value("character", std::size_t{0}));
  return s;
}

nlohmann::json workspace::position(const std::string& path, std::size_t line, std::size_t column) {
  const linetext& l = lines(path);
  return {{"line", line}, {"character", utf16column(l.line(line), column)}};
}

nlohmann::json workspace::range(const std::string& path, std::size_t line, std::size_t column,
                                std::size_t length) {
  const linetext& l = lines(path);
  std::string_view text = l.line(line);
  // Both ends are converted separately, since bytes and units differ: in "é,a" the "a" at byte 3
  // with length 1 runs from character 2 to 3.
  return {{"start", {{"line", line}, {"character", utf16column(text, column)}}},
          {"end", {{"line", line}, {"character", utf16column(text, column + length)}}}};
}

nlohmann::json workspace::location(const occurrence& o) {
  return {{"uri", pathuri(o.path)}, {"range", range(o.path, o.line, o.column, o.length)}};
}

}  // namespace vantrel::dev::lsp
