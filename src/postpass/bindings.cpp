#include "postpass/bindings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "assembly/attributes.h"
#include "facts/nameindex.h"
#include "textio/text.h"

namespace vantrel {

namespace {

struct binding {
  std::string_view name;
  std::string text;
};

std::string idtext(std::string_view name) { return concat(concat("id=\"", name), "\""); }

// A line feed and the 12 blanks that begin every line of a binding text.
std::string linestart() {
  std::string text = "\n";
  text += textlen(std::uint32_t{12});
  return text;
}

std::string bindingline(std::string_view attrtext) {
  std::string text = linestart();
  text += attrtext;
  return text;
}

// Whether inserting these bindings one after another can create or split an
// id text in the page. It cannot when no name holds a double quote or ends in
// id= and no binding text holds id=": every inserted text begins and ends with
// a blank and goes right after a closing double quote.
bool insertsareinert(const std::vector<binding>& bindings) {
  for (const auto& b : bindings) {
    if (b.name.find('"') != std::string_view::npos) return false;
    if (concatsuffix("id=", b.name)) return false;
    if (b.text.find("id=\"") != std::string::npos) return false;
  }
  return true;
}

// The position of the first id=" at or after from; npos when there is none.
// It looks for the "=", which is far rarer in a page than the "i".
std::size_t findidtext(std::string_view page, std::size_t from) {
  constexpr std::size_t before = 2;  // "id" stands before the "="
  for (std::size_t at = from + before; at + 1 < page.size(); ++at) {
    auto equals =
        static_cast<const char*>(std::memchr(page.data() + at, '=', page.size() - at - 1));
    if (!equals) break;
    at = static_cast<std::size_t>(equals - page.data());
    if (page[at - 2] == 'i' && page[at - 1] == 'd' && page[at + 1] == '"') return at - before;
  }
  return std::string_view::npos;
}

// For each binding, the page position right after the first id text of its
// name; npos when the page has none. The names go into one flat index, so a
// page's ids are matched without a hash node per name.
std::vector<std::size_t> firstidpositions(std::string_view page,
                                          const std::vector<binding>& bindings) {
  auto nameof = [&](std::uint32_t at) { return bindings[at].name; };
  nameindex wanted;
  std::vector<std::uint32_t> first(bindings.size());  // each binding's first binding of its name
  for (std::size_t at = 0; at < bindings.size(); ++at)
    first[at] = wanted.insert(bindings[at].name, static_cast<std::uint32_t>(at), nameof).first;
  std::vector<std::size_t> found(bindings.size(), std::string_view::npos);
  constexpr std::size_t opening = 4;  // id="
  for (std::size_t at = findidtext(page, 0); at != std::string_view::npos;
       at = findidtext(page, at + 1)) {
    std::size_t namestart = at + opening;
    std::size_t close = page.find('"', namestart);
    if (close == std::string_view::npos) break;
    std::uint32_t b = wanted.find(page.substr(namestart, close - namestart), nameof);
    if (b != nameindex::none && found[b] == std::string_view::npos) found[b] = close + 1;
  }
  for (std::size_t at = 0; at < bindings.size(); ++at) found[at] = found[first[at]];
  return found;
}

// All bindings in one rebuild of the page. At one position the binding
// inserted last stands first, as if each had been inserted in turn.
void insertall(pagecontext& page, std::string& tempoutput, const std::vector<binding>& bindings) {
  if (bindings.empty()) return;
  // A few bindings are cheaper to insert in turn than a scan of every id.
  // Measured: a site page's two bindings 1.0 us in turn, 3.0 us by the scan (site 10000: ~20 ms).
  constexpr std::size_t few = 4;
  if (bindings.size() <= few || !insertsareinert(bindings)) {
    for (const auto& b : bindings) insertextraattrs(page, tempoutput, b.name, b.text);
    return;
  }
  const std::string& text = tempoutput;
  auto positions = firstidpositions(text, bindings);
  struct insertion {
    std::size_t at;
    std::size_t order;
  };
  std::vector<insertion> insertions;
  std::size_t added = 0;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    if (positions[i] != std::string_view::npos) {
      insertions.push_back({positions[i], i});
      added += 1 + bindings[i].text.size();
    } else if (page.watch) {
      page.watch->unbound(bindings[i].name);
    }
  }
  if (insertions.empty()) return;
  std::sort(insertions.begin(), insertions.end(), [](const insertion& a, const insertion& b) {
    return a.at != b.at ? a.at < b.at : a.order > b.order;
  });
  std::string result;
  result.reserve(text.size() + added);
  std::size_t copied = 0;
  for (const auto& ins : insertions) {
    result.append(text, copied, ins.at - copied);
    copied = ins.at;
    result += ' ';
    result += bindings[ins.order].text;
  }
  result.append(text, copied, std::string::npos);
  tempoutput = std::move(result);
}

// The attribute text of a binding; a v item's text goes nowhere, as no
// element takes it.
std::string bindingattrs(pagecontext& page, const attrlist& attrs) {
  std::string innercontent;
  return getattrstr("", attrs, innercontent, page.watch);
}

}  // namespace

std::string gethtmxstr(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return {};
  std::string line = linestart();
  line += name;
  line += "=\"";
  line += value;
  line += "\" ";
  return line;
}

std::string gethtmxstr(pagecontext& page, const onrec& b) {
  std::string text = gethtmxstr("hx-trigger", b.trigger);
  text += gethtmxstr(b.requestattr, b.requestvalue);
  text += gethtmxstr("hx-target", b.target);
  text += gethtmxstr("hx-swap", b.swap);
  text += bindingline(bindingattrs(page, b.attrs));
  return text;
}

void insertextraattrs(pagecontext& page, std::string& tempoutput, std::string_view name,
                      std::string_view text) {
  std::string id = idtext(name);
  auto at = searchstr(tempoutput, id);
  if (!at) {
    if (page.watch) page.watch->unbound(name);
    return;
  }
  std::size_t cut = *at + textlen(id) - 1;
  std::string inserted = " ";
  inserted += text;
  tempoutput.insert(cut, inserted);
}

std::string processhtmx(pagecontext& page, std::string tempoutput) {
  std::vector<binding> bindings;
  for (const onrec& b : page.facts.on.all()) bindings.push_back({b.name, gethtmxstr(page, b)});
  insertall(page, tempoutput, bindings);
  return tempoutput;
}

std::string processalpine(pagecontext& page, std::string tempoutput) {
  std::vector<binding> bindings;
  for (const alrec& b : page.facts.al.all())
    bindings.push_back({b.name, bindingline(bindingattrs(page, b.attrs))});
  insertall(page, tempoutput, bindings);
  return tempoutput;
}

}  // namespace vantrel
