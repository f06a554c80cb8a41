// Hover: what a name gives the page, rendered by the core's own assembly and
// passes with the open buffers as if saved.
#pragma once

#include <optional>
#include <string>

#include "dev/lsp/workspace.h"

namespace vantrel::dev::lsp {

// Markdown for the place: an element's start tag as its page renders it
// (attributes, HTMX and Alpine attributes, id), a fragment's first lines of
// HTML, an include file's first lines; nothing where there is no name.
std::optional<std::string> hover(workspace& site, const spot& s);

}  // namespace vantrel::dev::lsp
