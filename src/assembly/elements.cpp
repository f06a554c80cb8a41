/*
 * Finds the tag for a name and writes its start and end tags into the page text. The start step
 * takes one indentation step, picks a candidate and writes the tag, id, attributes and inner
 * content. Its candidate goes back to the caller, who hands it to the end step once the children
 * are written. Both steps share the page's indent, so they must come in pairs.
 */
#include "assembly/elements.h"

#include "assembly/attributes.h"
#include "textio/text.h"

namespace vantrel {

namespace {
const attrlist noattrs;
}

std::optional<tagcandidate> getel(const pagecontext& page, std::string_view name,
                                  const elrec* firstel) {
  if (firstel) return tagcandidate{firstel->tag, &firstel->attrs};
  if (name == "~") return tagcandidate{"body", &noattrs};
  if (name == "!") return tagcandidate{"head", &noattrs};
  // The name "li_3" gives the tag "li"; a name that begins with "_" gives an empty tag.
  if (auto underscore = searchchar(name, '_'))
    return tagcandidate{splitat(*underscore - 1, name)->first, &noattrs};
  if (page.isdoingmagic) return tagcandidate{"", &noattrs};
  return std::nullopt;
}

// The step is a signed setting added to an unsigned column modulo 2^32.
void incrindent(pagecontext& page) {
  page.indent += static_cast<std::uint32_t>(static_cast<std::int32_t>(page.facts.indentation));
}

void decrindent(pagecontext& page) {
  page.indent -= static_cast<std::uint32_t>(static_cast<std::int32_t>(page.facts.indentation));
}

std::string_view correcttag(std::string_view tag) {
  if (tag == "!") return "head";
  if (tag == "~") return "body";
  return tag;
}

std::optional<tagcandidate> startelem(pagecontext& page, std::string_view name,
                                      const elrec* firstel, std::string& out) {
  incrindent(page);
  auto candidate = getel(page, name, firstel);
  if (candidate) startelem(page, name, candidate->tag, *candidate->attrs, out);
  return candidate;
}

void startelem(pagecontext& page, std::string_view name, std::string_view tag,
               const attrlist& attrs, std::string& out) {
  if (tag.empty()) return;
  // Cleared for each tag, or an element without a v item would repeat the text of the one before.
  page.innercontent.clear();
  out += '\n';
  appendblanks(out, page.indent);
  out += '<';
  out += correcttag(tag);
  if (correctunderscored(page.facts, name, tag, attrs))
    getactualattributes(out, [&](std::string& text) { correctid(text, name); });
  // A v item's text is the inner content, which follows the ">".
  getactualattributes(
      out, [&](std::string& text) { getattrstr(attrs, text, page.innercontent, page.watch); });
  out += '>';
  out += page.innercontent;
}

void endelem(pagecontext& page, const tagcandidate& candidate, std::string& out) {
  if (candidate.tag.empty()) return;
  std::string_view shown = correcttag(candidate.tag);
  // The step back comes before the void test, so a void tag gives up its step too.
  decrindent(page);
  if (page.facts.singleton.exists(candidate.tag)) return;
  out += "</";
  out += shown;
  out += ">\n";
  appendblanks(out, page.indent);
}

}  // namespace vantrel
