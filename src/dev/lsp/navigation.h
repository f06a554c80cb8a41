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

// The WorkspaceEdit that renames what stands at s in every file; null, with
// refused set to the reason, where it cannot be renamed or the new name is
// taken.
nlohmann::json rename(workspace& site, const spot& s, const std::string& newname,
                      std::string& refused);

}  // namespace vantrel::dev::lsp
