// Attribute text and id text of start tags.
#pragma once

#include <string>
#include <string_view>

#include "facts/factstore.h"
#include "facts/observer.h"
#include "textio/text.h"

namespace vantrel {

// The starting text followed by the text of each item: nv gives name="value"
// and a blank, n the name and a blank, v nothing, but its text (an "@"
// include resolved) replaces innercontent, which the caller places.
std::string getattrstr(std::string_view start, const attrlist& attrs, std::string& innercontent,
                       observer* watch = nullptr);

// The same text of the items appended to text.
void getattrstr(const attrlist& attrs, std::string& text, std::string& innercontent,
                observer* watch = nullptr);

// The leading-blank rule, for a text that fill(out) appends to out in place:
// the text gets one blank before it when it holds a token; otherwise out is
// left as it was.
template <class appendfn>
void getactualattributes(std::string& out, const appendfn& fill) {
  std::size_t mark = out.size();
  out += ' ';
  fill(out);
  if (!hastoken(std::string_view(out).substr(mark + 1))) out.resize(mark);
}

// Appends id="name" to out, or nothing for the roots "!" and "~".
void correctid(std::string& out, std::string_view name);

// Whether the start tag keeps its id text. It is dropped when there are no
// attrs, no binding for the name, the name begins with the tag and "_", and
// autoid is 0.
bool correctunderscored(const factstore& facts, std::string_view name, std::string_view tag,
                        const attrlist& attrs);

}  // namespace vantrel
