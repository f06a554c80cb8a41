#include "assembly/elements.h"

#include "assembly/attributes.h"
#include "textio/text.h"

namespace vantrel {

namespace {
const attrlist noattrs;
}

std::optional<tagcandidate> getel(const factstore& facts, std::string_view name,
                                  const elrec* firstel) {
  if (firstel) return tagcandidate{firstel->tag, &firstel->attrs};
  if (name == "~") return tagcandidate{"body", &noattrs};
  if (name == "!") return tagcandidate{"head", &noattrs};
  if (auto underscore = searchchar(name, '_'))
    return tagcandidate{splitat(*underscore - 1, name)->first, &noattrs};
  if (facts.isdoingmagic == 1) return tagcandidate{"", &noattrs};
  return std::nullopt;
}

// The step is a signed setting added to an unsigned column modulo 2^32.
void incrindent(factstore& facts) {
  facts.indent += static_cast<std::uint32_t>(static_cast<std::int32_t>(facts.indentation));
}

void decrindent(factstore& facts) {
  facts.indent -= static_cast<std::uint32_t>(static_cast<std::int32_t>(facts.indentation));
}

std::string_view correcttag(std::string_view tag) {
  if (tag == "!") return "head";
  if (tag == "~") return "body";
  return tag;
}

std::optional<tagcandidate> startelem(factstore& facts, std::string_view name, const elrec* firstel,
                                      std::string& out) {
  incrindent(facts);
  auto candidate = getel(facts, name, firstel);
  if (candidate) startelem(facts, name, candidate->tag, *candidate->attrs, out);
  return candidate;
}

void startelem(factstore& facts, std::string_view name, std::string_view tag, const attrlist& attrs,
               std::string& out) {
  if (tag.empty()) return;
  facts.innercontent.clear();
  out += '\n';
  appendblanks(out, facts.indent);
  out += '<';
  out += correcttag(tag);
  if (correctunderscored(facts, name, tag, attrs))
    getactualattributes(out, [&](std::string& text) { correctid(text, name); });
  // The items' text also sets the inner content, which follows the ">".
  getactualattributes(out, [&](std::string& text) { getattrstr(facts, attrs, text); });
  out += '>';
  out += facts.innercontent;
}

void endelem(factstore& facts, const tagcandidate& candidate, std::string& out) {
  if (candidate.tag.empty()) return;
  std::string_view shown = correcttag(candidate.tag);
  decrindent(facts);
  if (facts.singleton.exists(candidate.tag)) return;
  out += "</";
  out += shown;
  out += ">\n";
  appendblanks(out, facts.indent);
}

}  // namespace vantrel
