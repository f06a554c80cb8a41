// Attribute and id texts of start tags, on records built in memory.
#include "assembly/attributes.h"

#include <gtest/gtest.h>

#include "assembly/assembly.h"
#include "testhelpers.h"

namespace vantrel {
namespace {

// Start tags of single elements, from the attribute rules.
TEST(attributetext, StartTags) {
  struct row {
    std::string name, tag;
    attrlist attrs;
    // At 0, a bare div named div_1 loses its id, while box, divx_1 and a div with a class keep
    // theirs.
    std::int16_t autoid;
    bool binding;
    std::string starttag;
  } rows[] = {
      {"x", "div", {}, 1, false, "<div id=\"x\">"},
      {"x", "div", {nv("class", "a")}, 1, false, "<div id=\"x\" class=\"a\" >"},
      {"x", "input", {n("disabled")}, 1, false, "<input id=\"x\" disabled >"},
      {"x", "div", {v("Hello")}, 1, false, "<div id=\"x\">Hello"},
      {"div_1", "", {}, 0, false, "<div>"},
      {"div_1", "div", {}, 0, false, "<div>"},
      {"box", "div", {}, 0, false, "<div id=\"box\">"},
      {"div_2", "div", {nv("class", "a")}, 0, false, "<div id=\"div_2\" class=\"a\" >"},
      {"div_3", "div", {}, 0, true, "<div id=\"div_3\">"},
      {"divx_1", "div", {}, 0, false, "<div id=\"divx_1\">"},
      {"x", "div", {n("  ")}, 1, false, "<div id=\"x\">"},
      {"x", "div", {nv("", "")}, 1, false, "<div id=\"x\" =\"\" >"},
      {"x", "div", {v("a"), v("b")}, 1, false, "<div id=\"x\">b"},
      {"~", "div", {nv("class", "c")}, 0, false, "<div class=\"c\" >"},
  };
  for (const auto& r : rows) {
    factstore facts;
    facts.indentation = 0;
    facts.autoid = r.autoid;
    // An empty tag leaves the name without an element record, so div_1 takes its tag from the part
    // before the underscore.
    if (!r.tag.empty()) facts.el.add({r.name, r.tag, r.attrs});
    // One record under the name is enough to keep the id: div_3 would otherwise come out bare, as
    // div_1 does.
    if (r.binding) facts.on.add({r.name, "click", "", "", "", "", {}});
    pagecontext page(facts);
    std::string text = assemblename(page, r.name);
    // Unindented text opens with a newline and <, at 0 and 1. Searching from 2 finds the next tag,
    // so text content such as Hello stays in the comparison.
    EXPECT_EQ(text.substr(0, text.find('<', 2)), "\n" + r.starttag) << r.name;
  }
}

}  // namespace
}  // namespace vantrel
