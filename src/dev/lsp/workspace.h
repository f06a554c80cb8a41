// The server's view of one site: its folder and build file, the open
// documents in front of the files, and the index of its names, read again
// after every change before it is next asked.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dev/lsp/overlay.h"
#include "dev/lsp/siteindex.h"
#include "dev/lsp/text.h"

namespace vantrel::dev::lsp {

// A place in a file: line counted from 0 and a byte column.
struct spot {
  std::string path;
  std::size_t line = 0;
  std::size_t column = 0;
};

class workspace {
 public:
  // The site of the build file (absolute path); templates is the folder of
  // include files beside the program.
  workspace(std::string buildfile, std::string templates);

  const std::string& buildfile() const { return buildfile_; }
  const std::string& folder() const { return folder_; }
  overlayfs& overlay() { return overlay_; }

  // An editor's buffer; changed() marks the index as old.
  void open(const std::string& path, std::string text);
  void close(const std::string& path);
  void changed() {
    stale_ = true;
    lines_.clear();
  }

  // The text of a file as the editor shows it (its buffer, else its bytes);
  // nothing when it is neither open nor there.
  std::optional<std::string> text(const std::string& path);
  // Its lines; kept until the next change or forget(), so that the places of
  // one answer read each file once.
  const linetext& lines(const std::string& path);
  void forget() { lines_.clear(); }

  // The index, read again when something changed since: a buffer, or a
  // file of the site on disk (by its status).
  const siteindex& index();
  // The occurrence under a place, if any.
  const occurrence* at(const spot& s);

  // A protocol position (UTF-16) in path as a spot, and back.
  spot fromprotocol(const std::string& path, const nlohmann::json& position);
  nlohmann::json position(const std::string& path, std::size_t line, std::size_t column);
  // The protocol range of bytes [column, column + length) of line.
  nlohmann::json range(const std::string& path, std::size_t line, std::size_t column,
                       std::size_t length);
  nlohmann::json location(const occurrence& o);

 private:
  std::string buildfile_, folder_, templates_;
  overlayfs overlay_;
  siteindex index_;
  bool stale_ = true;
  // The status of each file the index read from disk, when it read it.
  std::vector<std::pair<std::string, filestatus>> read_;
  std::map<std::string, linetext> lines_;
};

}  // namespace vantrel::dev::lsp
