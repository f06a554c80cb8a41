// Fragment assembly on records built in memory: the layout rules byte for byte.
#include <gtest/gtest.h>

#include "assembly/assembly.h"
#include "testhelpers.h"

namespace vantrel {
namespace {

struct assemblytest : ::testing::Test {
  factstore facts;
  void frag(std::string name, namelist children) { facts.frag.add({name, children}); }
  void el(std::string name, std::string tag, attrlist attrs = {}) {
    facts.el.add({name, tag, attrs});
  }
  // Declared after the facts because members are initialised in order. It is built while they are
  // still empty, yet records and settings a test adds later must count.
  pagecontext context{facts};
  // A refused page has no value; the placeholder turns that into a readable mismatch.
  std::string page() { return assemble(context).value_or("<failed>"); }
};

TEST_F(assemblytest, FragmentWithTextNodeGivesTheTenLinePage) {
  frag("~", {"main"});
  frag("main", {"hello"});
  el("main", "div", {nv("class", "box")});
  el("hello", "t", {v("Hello")});
  EXPECT_EQ(page(),
            "<!DOCTYPE html>\n<html >\n\n    <head></head>\n\n    <body>\n"
            "        <div id=\"main\" class=\"box\" >Hello</div>\n    </body>\n\n</html>");
}

TEST_F(assemblytest, NoRootsGiveEmptyHeadAndBody) {
  EXPECT_EQ(page(),
            "<!DOCTYPE html>\n<html >\n\n    <head></head>\n\n    <body></body>\n\n</html>");
}

TEST_F(assemblytest, VoidTagsTaglessFragmentsAndUnderscoreNames) {
  facts.singleton.add("img");
  // img is registered as a singleton, so img_logo gets no end tag. _grp has no element record and
  // starts with an underscore, so only the text of its child, Hi, appears. li_a and li_b take
  // their tag from their names.
  frag("~", {"nav", "img_logo", "_grp", "p1"});
  frag("nav", {"li_a", "li_b"});
  frag("_grp", {"t1"});
  el("nav", "ul", {nv("class", "menu")});
  el("t1", "t", {v("Hi")});
  el("p1", "p", {v("Bye")});
  std::string body = assemblename(context, "~");
  EXPECT_EQ(body,
            "\n    <body>"
            "\n        <ul id=\"nav\" class=\"menu\" >"
            "\n            <li id=\"li_a\"></li>\n        "
            "\n            <li id=\"li_b\"></li>\n        </ul>\n    "
            "\n        <img id=\"img_logo\">Hi"
            "\n            <p id=\"p1\">Bye</p>\n        </body>\n    ");
}

TEST_F(assemblytest, EveryNameRendersOnceButTextNodesRepeat) {
  // a has an element record, b a fragment and an element, s_q neither.
  frag("~", {"a", "a", "t", "t", "b", "s_q", "s_q"});
  // b names itself as a child, so it must be marked done before its children are rendered, or the
  // rendering would never end.
  frag("b", {"b"});
  el("a", "i");
  el("b", "b");
  el("t", "t", {v("x")});
  facts.indentation = 0;
  EXPECT_EQ(page(),
            "<!DOCTYPE html>\n<html >\n\n<head></head>\n\n<body>\n<i id=\"a\"></i>\nxx\n"
            "<b id=\"b\"></b>\n\n<s id=\"s_q\"></s>\n</body>\n\n</html>");
  // The text node t leaves no mark, which fits its appearing twice above as xx.
  EXPECT_EQ(context.done.size(), 5u);  // !, ~, a, b and s_q
}

TEST_F(assemblytest, AChainOfAMillionFragmentsRendersWithoutTheCallStack) {
  constexpr int depth = 1000000;
  // At four spaces a level, the indentation before the start tags alone would take about 2 * 10^12
  // bytes.
  facts.indentation = 0;
  frag("~", {"d_0"});
  // The last child, d_1000000, gets no fragment record, so the chain has depth + 1 elements, one
  // more than the records added here.
  for (int i = 0; i < depth; ++i) frag(numbered("d_", i), {numbered("d_", i + 1)});
  std::string text = page();
  std::size_t ends = 0;
  for (auto at = text.find("</d>"); at != std::string::npos; at = text.find("</d>", at + 1)) ++ends;
  EXPECT_EQ(ends, depth + 1u);
  EXPECT_NE(text.find("\n<d id=\"d_1000000\"></d>\n</d>\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("</d>\n</body>\n\n</html>"));
}

}  // namespace
}  // namespace vantrel
