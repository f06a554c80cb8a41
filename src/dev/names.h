// Judging names: HTML element names, and a defined name a mistyped one was
// probably meant to be.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dev {

// Whether tag is the name of an HTML element (or of one of the SVG and
// MathML elements written inside HTML), compared as written.
bool ishtmltag(std::string_view tag);

// The candidate closest to name within a small number of edits (one for
// short names, two for longer ones); nothing when none is that close.
std::optional<std::string> nearname(std::string_view name,
                                    const std::vector<std::string_view>& candidates);

// Whether a and b differ only in digits at the same places or at their ends,
// as the members of a numbered series (li_1, li_2) do.
bool numberedsiblings(std::string_view a, std::string_view b);

}  // namespace vantrel::dev
