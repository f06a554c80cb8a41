// Attribute text and id text of start tags.
#pragma once

#include <string>
#include <string_view>

#include "facts/factstore.h"

namespace vantrel {

// The starting text followed by the text of each item: nv gives name="value"
// and a blank, n the name and a blank, v nothing but replaces the inner
// content with its text (an "@" include resolved).
std::string getattrstr(factstore& facts, std::string_view start, const attrlist& attrs);

// The text of one item, with the same side effect for a v item.
std::string getattrstr(factstore& facts, const attritem& item);

// The leading-blank rule: appends one blank and the text to out when the text
// holds a token, and nothing otherwise.
void getactualattributes(std::string& out, std::string_view text);

// id="name", or empty text for the roots "!" and "~".
std::string correctid(std::string_view name);

// The id text, or empty text when the id is dropped: no attrs, no binding for
// the name, the name begins with the tag and "_", and autoid is 0.
std::string correctunderscored(const factstore& facts, std::string_view name, std::string_view tag,
                               const attrlist& attrs, std::string id);

}  // namespace vantrel
