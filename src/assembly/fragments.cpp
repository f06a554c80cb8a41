#include <deque>

#include "assembly/assembly.h"
#include "assembly/elements.h"
#include "assembly/textnodes.h"
#include "textio/console.h"

namespace vantrel {

namespace {

const namelist emptychildren;

// The text of the first text node among the el records of a name: one of tag
// "t" whose attrs begin with a v item. Nothing when the name is no text node.
const std::string* textnodetext(const recordkind<elrec>::namerange& els) {
  for (const elrec& el : els)
    if (el.tag == "t" && !el.attrs.empty() && el.attrs.front().k == attritem::kind::v)
      return &el.attrs.front().value;
  return nullptr;
}

// A hint that the name is looked up soon.
void comingname(const factstore& facts, const hashedname& name) {
  facts.frag.prefetch(name);
  facts.el.prefetch(name);
}

// A fragment whose start tag is written and whose children are under way;
// the end step closes the tag that the start step opened. The child that
// comes next was announced with its hash, which its lookups then reuse.
struct openfragment {
  std::string_view name;
  const namelist* children;
  tagcandidate tag;
  std::size_t next = 0;
  hashedname upcoming;  // set whenever children remain
};

// The start of one name's assembly: a text node is written whole; a fragment
// gets its start tag and is returned for its children; anything else yields
// empty text. parent is the fragment that lists the name (empty for a root or
// a magic insert), for an onlooker only.
std::optional<openfragment> opennode(pagecontext& page, const hashedname& hashed,
                                     std::string_view parent, std::string& out) {
  const factstore& facts = page.facts;
  std::string_view name = hashed.name;
  auto els = facts.el.lookup(hashed);  // once: the start step needs the first of them too
  if (const std::string* text = textnodetext(els)) {
    if (page.watch) page.watch->textnodeused(name);
    gettextoutput(out, *text, page.watch);
    return std::nullopt;
  }
  auto frags = facts.frag.lookup(hashed);
  if (page.watch && els.empty()) page.watch->unresolved(name, parent);
  const namelist& children = getafrag(frags);
  hashedname first;
  if (!children.empty()) {
    first = hashedname(children.front());
    comingname(facts, first);  // looked up right after this start tag
  }
  page.dwritef("Assembling fragment of %\n", name);
  if (page.done.add(name, frags.number(), els.number())) {
    if (auto tag = startelem(page, name, els.empty() ? nullptr : &els.front(), out))
      return openfragment{name, &children, *tag, 0, first};
  }
  // The retries with the later fragment records, and at last with no
  // children, each find the name marked done and only write their trace.
  if (facts.debug == 1)
    for ([[maybe_unused]] const fragrec& retry : facts.frag.lookup(name))
      page.dwritef("Assembling fragment of %\n", name);
  page.dwritef("Cound not find fragment/element for \"%\"\n", name);
  return std::nullopt;
}

}  // namespace

const namelist& getafrag(const recordkind<fragrec>::namerange& frags) {
  return frags.empty() ? emptychildren : frags.front().children;
}

std::string getextra(const factstore& facts) { return " " + facts.htmlattrs; }

// The walk keeps its own stack, so the depth of the tree is bounded by memory,
// not by the call stack.
void assembleinto(pagecontext& page, std::string_view name, std::string& out) {
  std::deque<openfragment> open;  // a deque grows without copying a deep stack
  if (auto root = opennode(page, hashedname(name), {}, out)) open.push_back(*root);
  while (!open.empty()) {
    openfragment& top = open.back();
    if (top.next < top.children->size()) {
      hashedname child = top.upcoming;  // the name of (*top.children)[top.next]
      ++top.next;
      // The next sibling is looked up soon: its index slots can be on their
      // way while this child is written.
      if (top.next < top.children->size()) {
        top.upcoming = hashedname((*top.children)[top.next]);
        comingname(page.facts, top.upcoming);
      }
      if (auto opened = opennode(page, child, top.name, out)) open.push_back(*opened);
    } else {
      endelem(page, top.tag, out);
      open.pop_back();
    }
  }
}

std::string assemblename(pagecontext& page, std::string_view name) {
  std::string out;
  assembleinto(page, name, out);
  return out;
}

std::optional<std::string> assemble(pagecontext& page) {
  std::string text = "<!DOCTYPE html>\n<html" + getextra(page.facts) + ">\n";
  std::size_t headstart = text.size();
  page.indent = 0;
  assembleinto(page, "!", text);
  std::size_t bodystart = text.size();
  page.indent = 0;
  assembleinto(page, "~", text);
  std::string_view head(text.data() + headstart, bodystart - headstart);
  std::string_view body(text.data() + bodystart, text.size() - bodystart);
  if (head == "!" || body == "~") {
    write("Definition of <head> and/or <body> not found!\n");
    return std::nullopt;
  }
  text += "\n</html>";
  return text;
}

}  // namespace vantrel
