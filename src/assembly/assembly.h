// Page assembly: the depth-first walk from the head and body roots that
// renders fragments, elements and text nodes straight into the page text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembly/pagecontext.h"
#include "facts/factstore.h"

namespace vantrel {

// The page text of the current build statement, from the page's fresh done
// marks; the indentation starts at 0 for each root. Nothing, after the message
// "Definition of <head> and/or <body> not found!", when a root renders as its
// bare name.
std::optional<std::string> assemble(pagecontext& page);

// The text of one node: a text node's text, a fragment or element not yet on
// the page, or empty text. Always succeeds; used for the roots and for magic
// inserts.
std::string assemblename(pagecontext& page, std::string_view name);

// Appends the text of one node to out; the same as assemblename.
void assembleinto(pagecontext& page, std::string_view name, std::string& out);

// The children of the first of a name's fragment records (as looked up by
// the caller); empty when there is none.
const namelist& getafrag(const recordkind<fragrec>::namerange& frags);

// The text for the html start tag: a blank and the htmlattrs setting.
std::string getextra(const factstore& facts);

}  // namespace vantrel
