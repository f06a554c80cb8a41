#include "assembly/attributes.h"

#include "assembly/textnodes.h"
#include "textio/text.h"

namespace vantrel {

namespace {

// Whether the name begins with the tag followed by "_".
bool startswithtagand_(std::string_view name, std::string_view tag) {
  auto rest = concatprefix(tag, name);
  return rest && firstchar(*rest, '_');
}

// Appends the text of one item; a v item replaces the inner content instead.
void appenditem(const attritem& item, std::string& text, std::string& innercontent,
                observer* watch) {
  switch (item.k) {
    case attritem::kind::nv:
      text += item.name;
      text += "=\"";
      text += item.value;
      text += "\" ";
      return;
    case attritem::kind::n:
      text += item.name;
      text += ' ';
      return;
    case attritem::kind::v:
      innercontent.clear();
      gettextoutput(innercontent, item.value, watch);
      return;
  }
}

}  // namespace

std::string getattrstr(std::string_view start, const attrlist& attrs, std::string& innercontent,
                       observer* watch) {
  std::string text(start);
  getattrstr(attrs, text, innercontent, watch);
  return text;
}

void getattrstr(const attrlist& attrs, std::string& text, std::string& innercontent,
                observer* watch) {
  for (const auto& item : attrs) appenditem(item, text, innercontent, watch);
}

void correctid(std::string& out, std::string_view name) {
  if (name == "!" || name == "~") return;
  out += "id=\"";
  out += name;
  out += '"';
}

bool correctunderscored(const factstore& facts, std::string_view name, std::string_view tag,
                        const attrlist& attrs) {
  // The cheap tests first: the binding lookups only matter with autoid 0.
  bool dropped = facts.autoid == 0 && attrs.empty() && startswithtagand_(name, tag) &&
                 !facts.on.exists(name) && !facts.al.exists(name);
  return !dropped;
}

}  // namespace vantrel
