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
void appenditem(factstore& facts, const attritem& item, std::string& text) {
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
    case attritem::kind::v: facts.innercontent = gettextoutput(item.value); return;
  }
}

}  // namespace

std::string getattrstr(factstore& facts, const attritem& item) {
  std::string text;
  appenditem(facts, item, text);
  return text;
}

std::string getattrstr(factstore& facts, std::string_view start, const attrlist& attrs) {
  std::string text(start);
  for (const auto& item : attrs) appenditem(facts, item, text);
  return text;
}

void getactualattributes(std::string& out, std::string_view text) {
  if (!firsttoken(text)) return;
  out += ' ';
  out += text;
}

std::string correctid(std::string_view name) {
  if (name == "!" || name == "~") return {};
  std::string id;
  id.reserve(name.size() + 5);
  id += "id=\"";
  id += name;
  id += '"';
  return id;
}

std::string correctunderscored(const factstore& facts, std::string_view name, std::string_view tag,
                               const attrlist& attrs, std::string id) {
  // The cheap tests first: the binding lookups only matter with autoid 0.
  bool dropped = facts.autoid == 0 && attrs.empty() && startswithtagand_(name, tag) &&
                 !facts.on.exists(name) && !facts.al.exists(name);
  return dropped ? std::string() : id;
}

}  // namespace vantrel
