// Diagnostics: what vantrel-dev check finds in the site with the open
// buffers as if saved, as the protocol's diagnostics of each file.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

// The diagnostics by file URI; a file without findings is not in the map.
// Runs the check in the site's folder (the current folder while it runs) with
// the overlay in place of the file system; the console stays silent.
std::map<std::string, nlohmann::json> sitediagnostics(workspace& site);

// Sends the diagnostics of every file: each file in the map, and an empty list
// for each file published before that has none now.
class publisher {
 public:
  template <class sendfn>
  void publish(const std::map<std::string, nlohmann::json>& now, sendfn send) {
    for (const auto& [uri, list] : now) send(uri, list);
    for (const auto& [uri, unused] : last_)
      if (!now.count(uri)) send(uri, nlohmann::json::array());
    last_ = now;
  }

 private:
  std::map<std::string, nlohmann::json> last_;
};

}  // namespace vantrel::dev::lsp
