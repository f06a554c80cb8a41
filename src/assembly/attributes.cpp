#include "assembly/attributes.h"

#include "assembly/textnodes.h"
#include "textio/text.h"

namespace vantrel {

std::string getattrstr(factstore& facts, const attritem& item) {
  switch (item.k) {
    case attritem::kind::nv: return item.name + "=\"" + item.value + "\" ";
    case attritem::kind::n: return item.name + " ";
    case attritem::kind::v: facts.innercontent = gettextoutput(item.value); return {};
  }
  return {};
}

std::string getattrstr(factstore& facts, std::string_view start, const attrlist& attrs) {
  std::string text(start);
  for (const auto& item : attrs) text += getattrstr(facts, item);
  return text;
}

std::string getactualattributes(std::string_view text) {
  if (!firsttoken(text)) return {};
  return concat(" ", text);
}

std::string correctid(std::string_view name) {
  if (name == "!" || name == "~") return {};
  return concat(concat("id=\"", name), "\"");
}

std::string correctunderscored(const factstore& facts, std::string_view name, std::string_view tag,
                               const attrlist& attrs, std::string id) {
  // The cheap tests first: the binding lookups only matter with autoid 0.
  bool dropped = facts.autoid == 0 && attrs.empty() && concatprefix(concat(tag, "_"), name) &&
                 !facts.on.exists(name) && !facts.al.exists(name);
  return dropped ? std::string() : id;
}

}  // namespace vantrel
