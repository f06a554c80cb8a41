// Document symbols (each line's name) and folding ranges (the parts of a file
// between its comment lines, and runs of comment lines).
#pragma once

#include <nlohmann/json.hpp>

#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

nlohmann::json symbols(workspace& site, const std::string& path);
nlohmann::json folding(workspace& site, const std::string& path);

}  // namespace vantrel::dev::lsp
