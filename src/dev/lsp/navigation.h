// Going to a name's definition, finding every place that names it, and
// renaming it across every file of the site.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

// The locations a place leads to: a name's fragment and element lines, an
// include's or a build line's file; an empty array where it leads nowhere.
nlohmann::json definition(workspace& site, const spot& s);

// Every place that names what stands at s (its definitions only with
// declarations); an empty array for nothing there.
nlohmann::json references(workspace& site, const spot& s, bool declarations);

// The result of a rename: a WorkspaceEdit, or the message of a refusal.
struct renameresult {
  nlohmann::json edit;
  std::string refused;
};
renameresult rename(workspace& site, const spot& s, const std::string& newname);

}  // namespace vantrel::dev::lsp
