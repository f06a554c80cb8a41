// Magic inserts and binding injection on page texts built in memory.
#include <gtest/gtest.h>

#include "assembly/assembly.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "testhelpers.h"

namespace vantrel {
namespace {

// Gives each test a store of its own and takes it through assembly and the passes. The order
// matters: magic inserts run first, so bindings can reach ids that the inserts brought in, and the
// Alpine pass runs last, so its text ends up in front of the HTMX text on the same element.
struct passtest : ::testing::Test {
  factstore facts;
  // Assembles the page and runs the passes as the build loop does.
  std::string build() {
    pagecontext page(facts);
    std::string tempoutput = assemble(page).value();
    // Changes tempoutput in place and reports only a status, which is kept for the tests to check
    // after build() returns. The two binding passes return the new text instead.
    result = processmagicinserts(page, tempoutput);
    tempoutput = processhtmx(page, std::move(tempoutput));
    return processalpine(page, std::move(tempoutput));
  }
  // The page text between the body's start and end tags.
  std::string body() {
    std::string page = build();
    // 6 is the length of the body start tag, so the text begins right behind it. Neither search is
    // checked, so this suits only pages that keep both tags whole.
    auto from = page.find("<body>") + 6;
    return page.substr(from, page.find("</body>") - from);
  }
  magicresult result = magicresult::done;
};

// Only the marker and its name are replaced; the spaces before and after them remain on either
// side of the inserted section.
TEST_F(passtest, MagicInsertPlacesAFragmentInsideAText) {
  facts.frag.add({"~", {"intro"}});
  facts.el.add({"intro", "t", {v("Before !=!card after")}});
  facts.frag.add({"card", {"txt"}});
  facts.el.add({"card", "section", {}});
  facts.el.add({"txt", "t", {v("Card")}});
  EXPECT_EQ(build(),
            "<!DOCTYPE html>\n<html >\n\n    <head></head>\n\n    <body>Before "
            "\n    <section id=\"card\">Card</section>\n after</body>\n\n</html>");
  EXPECT_EQ(result, magicresult::done);
}

TEST_F(passtest, MarkerForms) {
  // After an insert the scan also sees text joined across it: the node named empty yields an
  // exclamation mark, which together with the following =!card forms a new marker, and card is
  // placed. In the row with =!card after a tagged element, the line break ends the insert, so no
  // marker forms.
  struct row {
    std::string text, body;
  } rows[] = {
      {"[!=!card]", "[\n<b id=\"card\"></b>\n]"},
      {"[!=! card]", "[\n<b id=\"card\"></b>\n]"},
      {"[!=!\t\n card]", "[\n<b id=\"card\"></b>\n]"},
      {"[!=!card-x]", "[\n<b id=\"card\"></b>\n-x]"},
      {"[!=!card !=!card]", "[\n<b id=\"card\"></b>\n ]"},
      {"[!=!~]", "[]"},                           // already on the page
      {"[!=!outer]", "[<in>]"},                   // a text node holding a marker
      {"[!=!grp]", "[\n<b id=\"card\"></b>\n]"},  // no tag around the children
      {"[!=!nothing]", "[]"},
      {"[!=!=!card]", "[!card]"},
      {"[!!=!card=!card]", "[!\n<b id=\"card\"></b>\n=!card]"},
      {"[!=!empty=!card]", "[\n<b id=\"card\"></b>\n]"},  // a marker across an empty insert
  };
  for (const auto& r : rows) {
    // Clears the records and placements of the row before, since the loop runs within one fixture.
    factstore fresh;
    facts = fresh;
    // Without indentation the expected bodies hold just the line breaks around an element.
    facts.indentation = 0;
    facts.frag.add({"~", {"page"}});
    facts.el.add({"page", "t", {v(r.text)}});
    facts.el.add({"card", "b", {}});
    facts.el.add({"outer", "t", {v("<!=!inner>")}});
    facts.el.add({"inner", "t", {v("in")}});
    facts.el.add({"empty", "t", {v("!")}});
    facts.frag.add({"grp", {"card"}});
    EXPECT_EQ(body(), r.body) << r.text;
  }
}

// Calls the pass directly on a text of its own, as the store is empty and no page is needed to
// reach the end of the text after a marker.
TEST_F(passtest, MarkerWithNothingAfterItFails) {
  pagecontext page(facts);
  std::string tempoutput = "abc !=! \n\t";
  EXPECT_EQ(processmagicinserts(page, tempoutput), magicresult::notoken);
}

// With no name before the end tag, the tag's opening bracket is taken as a one-byte name that
// matches nothing and is removed. The whole page is compared because body() needs the end tag
// intact.
TEST_F(passtest, MarkerAtTheEndOfABodyEatsTheEndTagsFirstByte) {
  facts.frag.add({"~", {"x"}});
  facts.el.add({"x", "t", {v("end!=!")}});
  EXPECT_EQ(build(),
            "<!DOCTYPE html>\n<html >\n\n    <head></head>\n\n    <body>end/body>\n\n</html>");
}

TEST_F(passtest, SelfInsertingTextNodesAreStopped) {
  // One text grows with each round, one doubles its markers, and one returns to self through
  // other. Text nodes may be inserted repeatedly, so only a stop in the pass ends these.
  for (auto text : {"a!=!self", "!=!self!=!self", "x!=!other"}) {
    factstore fresh;
    facts = fresh;
    facts.frag.add({"~", {"self"}});
    facts.el.add({"self", "t", {v(text)}});
    facts.el.add({"other", "t", {v("y!=!self")}});
    build();
    EXPECT_EQ(result, magicresult::endless) << text;
  }
}

// Each binding goes directly behind the id text, after one added space, and pushes earlier ones to
// the right. Alpine comes second and so stands first. The two spaces after x-data are the one
// ending its own text and the one added before the HTMX text.
TEST_F(passtest, BindingsGoAfterTheIdTextLatestFirst) {
  facts.frag.add({"~", {"btn"}});
  facts.el.add({"btn", "button", {v("Save")}});
  facts.on.add({"btn", "click", "hx-post", "/save", "#out", "outerHTML", {nv("class", "x")}});
  facts.al.add({"btn", {nv("x-data", "{}")}});
  std::string pad(12, ' ');
  EXPECT_EQ(body(), "\n        <button id=\"btn\" \n" + pad + "x-data=\"{}\"  \n" + pad +
                        "hx-trigger=\"click\" \n" + pad + "hx-post=\"/save\" \n" + pad +
                        "hx-target=\"#out\" \n" + pad + "hx-swap=\"outerHTML\" \n" + pad +
                        "class=\"x\" >Save</button>\n    ");
}

TEST_F(passtest, BindingTexts) {
  std::string pad = "\n" + std::string(12, ' ');
  // A method without an address, or an address without a method, writes nothing, so those rows
  // give only the line break and padding that a binding always starts with. Values without a name
  // are left out of the attributes.
  struct row {
    onrec binding;
    std::string text;
  } rows[] = {
      {{"b", "click", "", "", "", "", {}}, pad + "hx-trigger=\"click\" " + pad},
      {{"b", "", "", "", "", "", {}}, pad},
      {{"b", "", "hx-get", "", "", "", {}}, pad},
      {{"b", "", "", "/x", "", "", {}}, pad},
      {{"b", "", "", "", "", "", {v("ignored"), nv("a", "1")}}, pad + "a=\"1\" "},
  };
  pagecontext page(facts);
  for (const auto& r : rows) EXPECT_EQ(gethtmxstr(page, r.binding), r.text);
}

// The search is for id="btn" with both quotes, so btn2 does not match, but data-id in the note
// does, and it comes first on the page. Both bindings go there, and the b element with the real id
// stays bare.
TEST_F(passtest, FirstOccurrenceOfTheExactIdTextAnywhere) {
  facts.indentation = 0;
  facts.frag.add({"~", {"note", "btn2", "btn", "x"}});
  facts.el.add({"note", "t", {v("<p data-id=\"btn\">")}});
  facts.el.add({"btn2", "i", {}});
  facts.el.add({"btn", "b", {}});
  facts.el.add({"x", "i", {}});
  facts.on.add({"btn", "", "", "", "", "", {}});
  facts.on.add({"btn", "", "", "", "", "", {nv("n", "2")}});
  // Neither name has an id text on the page, so these two must change nothing.
  facts.al.add({"~", {}});
  facts.al.add({"missing", {}});
  std::string pad = "\n" + std::string(12, ' ');
  EXPECT_EQ(body(), "<p data-id=\"btn\" " + pad + "n=\"2\"  " + pad +
                        ">\n<i id=\"btn2\"></i>\n\n<b id=\"btn\"></b>\n\n<i id=\"x\"></i>\n");
}

// Binding texts that bring id texts of their own are inserted one at a time.
TEST_F(passtest, BindingThatInsertsAnIdTextMovesALaterOne) {
  facts.indentation = 0;
  facts.frag.add({"~", {"a", "b"}});
  facts.el.add({"a", "i", {}});
  facts.el.add({"b", "i", {}});
  // Puts id="b" inside the first element, ahead of the real one. The Alpine binding for b
  // therefore lands in the first element, and the second stays as assembled.
  facts.on.add({"a", "", "", "", "", "", {nv("id", "b")}});
  facts.al.add({"b", {nv("x-data", "1")}});
  std::string pad = "\n" + std::string(12, ' ');
  EXPECT_EQ(body(), "\n<i id=\"a\" " + pad + "id=\"b\" " + pad + "x-data=\"1\"  " +
                        "></i>\n\n<i id=\"b\"></i>\n");
}

// Many bindings go in one rebuild of the page; it must give what inserting
// each in turn gives: the first id text anywhere (also inside a text), the
// binding inserted last standing first, names without an id left out.
TEST_F(passtest, BindingsInOneRebuildEqualBindingsInTurn) {
  facts.frag.add({"~", {"note", "a", "b", "c"}});
  facts.el.add({"note", "t", {v("<p data-id=\"b\">")}});
  for (auto name : {"a", "b", "c"}) facts.el.add({name, "i", {}});
  // b and c are bound twice to check the order at one place, and missing has no element at all.
  for (auto name : {"c", "b", "missing", "a", "b", "c"})
    facts.on.add({name, "click", "", "", "", "", {nv("n", name)}});
  pagecontext page(facts);
  std::string assembled = assemble(page).value();
  std::string inturn = assembled;
  // Builds the expected page with one insertion after another, in the order of the records, to
  // compare with what processhtmx makes of the same assembled text.
  for (const onrec& b : facts.on.all()) insertextraattrs(page, inturn, b.name, gethtmxstr(page, b));
  EXPECT_EQ(processhtmx(page, assembled), inturn);
  // Makes sure the id text inside the note did get a binding, as otherwise the comparison above
  // would not cover that case.
  EXPECT_NE(inturn.find("data-id=\"b\" "), std::string::npos);
}

TEST_F(passtest, ManyBindingsOnALargePage) {
  facts.indentation = 0;
  namelist children;
  // One element and one binding per name, 20000 of each, so that work repeated over the whole page
  // for each binding would show in the running time.
  for (int i = 0; i < 20000; ++i) {
    std::string name = numbered("e", i);
    children.push_back(name);
    facts.el.add({name, "i", {}});
    facts.on.add({name, "click", "", "", "", "", {}});
  }
  facts.frag.add({"~", children});
  std::string text = build();
  // Looks at the last element, whose binding has to land correctly behind all the others.
  EXPECT_NE(text.find("<i id=\"e19999\" \n            hx-trigger=\"click\" \n            ></i>"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
