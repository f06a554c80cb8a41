// HTMX and Alpine injection: the attributes of each binding inserted right
// after the first id text of its element in the page text.
#pragma once

#include <string>
#include <string_view>

#include "assembly/pagecontext.h"

namespace vantrel {

// The page text tempoutput with every on record, in store order, inserted:
// its binding text after id="name".
std::string processhtmx(pagecontext& page, std::string tempoutput);

// The page text with every al record, in store order, inserted: a line feed,
// 12 blanks and its attribute text after id="name".
std::string processalpine(pagecontext& page, std::string tempoutput);

// The binding text of an on record: the hx-trigger, request, hx-target and
// hx-swap lines, then a line of 12 blanks with the attribute text. A v item
// gives no text (its include is still read).
std::string gethtmxstr(pagecontext& page, const onrec& binding);

// One attribute line: a line feed, 12 blanks, name="value" and a blank; empty
// text when the name or the value is empty.
std::string gethtmxstr(std::string_view name, std::string_view value);

// Inserts a blank and the text after the first id="name" of the page text
// tempoutput; nothing changes when the page has none.
void insertextraattrs(pagecontext& page, std::string& tempoutput, std::string_view name,
                      std::string_view text);

}  // namespace vantrel
