// HTMX and Alpine injection: the attributes of each binding inserted right
// after the first id text of its element in the page text.
#pragma once

#include <string>
#include <string_view>

#include "facts/factstore.h"

namespace vantrel {

// Every on record in store order: its binding text after id="name".
void processhtmx(factstore& facts);

// Every al record in store order: a line feed, 12 blanks and its attribute
// text after id="name".
void processalpine(factstore& facts);

// The binding text of an on record: the hx-trigger, request, hx-target and
// hx-swap lines, then a line of 12 blanks with the attribute text.
std::string gethtmxstr(factstore& facts, const onrec& binding);

// One attribute line: a line feed, 12 blanks, name="value" and a blank; empty
// text when the name or the value is empty.
std::string gethtmxstr(std::string_view name, std::string_view value);

// Inserts a blank and the text after the first id="name" of the page text;
// nothing changes when the page has none.
void insertextraattrs(factstore& facts, std::string_view name, std::string_view text);

}  // namespace vantrel
