// Completion: names in tree lists and binding lines, term kinds in attribute
// lists, HTMX attributes, events and swaps, and ids for HTMX targets.
#pragma once

#include <nlohmann/json.hpp>

#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

// The CompletionItems for the place; an empty array where nothing fits.
nlohmann::json complete(workspace& site, const spot& s);

}  // namespace vantrel::dev::lsp
