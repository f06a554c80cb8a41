// Magic inserts: "!=!" and a node name in the page text, replaced by that
// node's text, leftmost first, until none is left.
#pragma once

#include <cstddef>
#include <string>

#include "assembly/pagecontext.h"

namespace vantrel {

enum class magicresult {
  done,     // no marker is left in the page text
  notoken,  // a marker with nothing but filler after it to the end of the page
  endless,  // the inserts went past the guard's limits
};

// The guard against inserts that never end (a text node that inserts itself,
// or a cycle of text nodes): no real page comes near these. The growth is
// what the inserts add to the assembled page, however big that is.
inline constexpr int magicinsertlimit = 1000000;
inline constexpr std::size_t magicgrowthlimit = 536870912;  // bytes added by inserts

// Expands every magic insert of the page text tempoutput, assembling each
// insert with the page's done marks and isdoingmagic set. On notoken and
// endless tempoutput is left unfinished and is not to be written.
magicresult processmagicinserts(pagecontext& page, std::string& tempoutput);

}  // namespace vantrel
