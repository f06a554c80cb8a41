// The media type of a served file, by its extension.
#pragma once

#include <string_view>

namespace vantrel::dev {

// The Content-Type for a file name: the usual web types by extension (any
// case), "application/octet-stream" for everything else.
std::string_view mediatype(std::string_view filename);

// Whether the type is an HTML page, which gets the reload script.
bool ishtmltype(std::string_view type);

}  // namespace vantrel::dev
