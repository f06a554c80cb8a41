/*
 * Judges names by their spelling: whether one is a known tag, which candidate is closest to a
 * mistyped one, and whether two differ just in their numbers. nearname passes distance a limit
 * that shrinks with each better match, so poor candidates are given up early. The functions keep
 * no state and compare bytes, so upper and lower case differ.
 */
#include "dev/names.h"

#include <algorithm>
#include <array>

namespace vantrel::dev {

namespace {

// Holds SVG and MathML names beside the HTML ones, in lower case. The search is linear, so the
// order is free.
constexpr std::array htmltags = {
    "a",       "abbr",     "address",  "area",     "article",    "aside",    "audio",
    "b",       "base",     "bdi",      "bdo",      "blockquote", "body",     "br",
    "button",  "canvas",   "caption",  "cite",     "code",       "col",      "colgroup",
    "data",    "datalist", "dd",       "del",      "details",    "dfn",      "dialog",
    "div",     "dl",       "dt",       "em",       "embed",      "fieldset", "figcaption",
    "figure",  "footer",   "form",     "h1",       "h2",         "h3",       "h4",
    "h5",      "h6",       "head",     "header",   "hgroup",     "hr",       "html",
    "i",       "iframe",   "img",      "input",    "ins",        "kbd",      "label",
    "legend",  "li",       "link",     "main",     "map",        "mark",     "menu",
    "meta",    "meter",    "nav",      "noscript", "object",     "ol",       "optgroup",
    "option",  "output",   "p",        "param",    "picture",    "pre",      "progress",
    "q",       "rp",       "rt",       "ruby",     "s",          "samp",     "script",
    "search",  "section",  "select",   "slot",     "small",      "source",   "span",
    "strong",  "style",    "sub",      "summary",  "sup",        "table",    "tbody",
    "td",      "template", "textarea", "tfoot",    "th",         "thead",    "time",
    "title",   "tr",       "track",    "u",        "ul",         "var",      "video",
    "wbr",     "svg",      "path",     "circle",   "rect",       "line",     "polyline",
    "polygon", "ellipse",  "g",        "defs",     "use",        "symbol",   "text",
    "tspan",   "math",     "mi",       "mn",       "mo",         "mrow",     "msup",
};

// Takes plain char, including negative values, which the standard library's isdigit doesn't allow.
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The edit distance of a and b (insertions, deletions, replacements and
// swaps of neighbours), or limit + 1 when it is above limit.
std::size_t distance(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t la = a.size(), lb = b.size();
  // Each insertion or deletion changes the length by one, so the difference in length is the least
  // the distance can be.
  if ((la > lb ? la - lb : lb - la) > limit) return limit + 1;
  // Three rows are enough: prev is the row above, and before, two rows up, is needed for swaps.
  std::vector<std::size_t> before(lb + 1), prev(lb + 1), row(lb + 1);
  for (std::size_t j = 0; j <= lb; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= la; ++i) {
    row[0] = i;
    std::size_t best = row[0];
    for (std::size_t j = 1; j <= lb; ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + cost});
      // Two neighbours in reverse order cost 1 instead of two replacements, so "chekc" is at
      // distance 1 from "check".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], before[j - 2] + 1);
      best = std::min(best, row[j]);
    }
    // A row's minimum can't be lower than that of the row above, even through a swap, so once it
    // passes the limit the result will too.
    if (best > limit) return limit + 1;
    // Moves the rows up by one without copying; row gets the oldest one, whose values are
    // overwritten in the next round.
    before.swap(prev);
    prev.swap(row);
  }
  return prev[lb];
}

}  // namespace

bool ishtmltag(std::string_view tag) {
  return std::find(htmltags.begin(), htmltags.end(), tag) != htmltags.end();
}

std::optional<std::string> nearname(std::string_view name,
                                    const std::vector<std::string_view>& candidates) {
  // Names of up to four bytes may differ by one edit, longer ones by two; with more, short names
  // would match almost anything.
  std::size_t limit = name.size() <= 4 ? 1 : 2;
  std::optional<std::string> best;
  std::size_t bestdistance = limit + 1;
  for (std::string_view c : candidates) {
    if (c == name) continue;
    // A later candidate must be strictly closer, so the first of equals stays. After a match at
    // distance 1 the cap is 0 and the search ends, as a different name can't be closer.
    std::size_t cap = std::min(limit, bestdistance - 1);
    if (cap == 0) break;
    std::size_t d = distance(name, c, cap);
    if (d <= cap) {
      bestdistance = d;
      best = std::string(c);
    }
  }
  return best;
}

bool numberedsiblings(std::string_view a, std::string_view b) {
  auto stem = [](std::string_view s) {
    while (!s.empty() && isdigit(s.back())) s.remove_suffix(1);
    return s;
  };
  // Both must end in digits: "card1" and "card12" share the stem "card" and match, while "card"
  // and "card1" don't.
  if (stem(a) == stem(b) && stem(a).size() < a.size() && stem(b).size() < b.size()) return true;
  // Numbers elsewhere count when the lengths agree: "row1col" and "row2col" differ just where both
  // have a digit. Equal names also give true.
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at)
    if (a[at] != b[at] && !(isdigit(a[at]) && isdigit(b[at]))) return false;
  return true;
}

}  // namespace vantrel::dev
