// The key of a name for the order of reads and writes in a build: two names
// of one file in one folder get one key.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Its folder's identity (links resolved, through the file seam) and its last
// component, without case where names have none.
std::string orderkey(std::string_view name);

}  // namespace vantrel
