// HTMX and Alpine injection on pages built in memory.
#include "postpass/bindings.h"

#include <gtest/gtest.h>

#include "passtest.h"

namespace vantrel {
namespace {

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
  std::string pad = std::string("\n").append(12, ' ');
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

TEST_F(passtest, FirstOccurrenceOfTheExactIdTextAnywhere) {
  facts.indentation = 0;
  facts.frag.add({"~", {"note", "btn2", "btn", "x"}});
  facts.el.add({"note", "t", {v("<p data-id=\"btn\">")}});
  facts.el.add({"btn2", "i", {}});
  facts.el.add({"btn", "b", {}});
  facts.el.add({"x", "i", {}});
  facts.on.add({"btn", "", "", "", "", "", {}});
  facts.on.add({"btn", "", "", "", "", "", {nv("n", "2")}});
  facts.al.add({"~", {}});
  facts.al.add({"missing", {}});
  std::string pad = std::string("\n").append(12, ' ');
  EXPECT_EQ(body(), "<p data-id=\"btn\" " + pad + "n=\"2\"  " + pad +
                        ">\n<i id=\"btn2\"></i>\n\n<b id=\"btn\"></b>\n\n<i id=\"x\"></i>\n");
}

// Binding texts that bring id texts of their own are inserted one at a time.
TEST_F(passtest, BindingThatInsertsAnIdTextMovesALaterOne) {
  facts.indentation = 0;
  facts.frag.add({"~", {"a", "b"}});
  facts.el.add({"a", "i", {}});
  facts.el.add({"b", "i", {}});
  facts.on.add({"a", "", "", "", "", "", {nv("id", "b")}});
  facts.al.add({"b", {nv("x-data", "1")}});
  std::string pad = std::string("\n").append(12, ' ');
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
  for (auto name : {"c", "b", "missing", "a", "b", "c"})
    facts.on.add({name, "click", "", "", "", "", {nv("n", name)}});
  pagecontext page(facts);
  std::string assembled = assemble(page).value();
  std::string inturn = assembled;
  for (const onrec& b : facts.on.all()) insertextraattrs(page, inturn, b.name, gethtmxstr(page, b));
  EXPECT_EQ(processhtmx(page, assembled), inturn);
  EXPECT_NE(inturn.find("data-id=\"b\" "), std::string::npos);
}

// More bindings than go in one at a time, one of whose texts brings an id
// text of its own: the later binding of that name goes after the id text the
// earlier one inserted, as inserting each in turn gives.
TEST_F(passtest, ManyBindingsWithAnInsertedIdTextGoInTurn) {
  facts.indentation = 0;
  facts.frag.add({"~", {"a", "b", "c", "d", "e", "f"}});
  for (auto name : {"a", "b", "c", "d", "e", "f"}) facts.el.add({name, "i", {}});
  facts.on.add({"a", "", "", "", "", "", {nv("id", "b")}});
  for (auto name : {"b", "c", "d", "e", "f"})
    facts.on.add({name, "", "", "", "", "", {nv("n", name)}});
  std::string pad = std::string("\n").append(12, ' ');
  std::string page = body();
  EXPECT_EQ(page.substr(0, page.find("</i>")),
            "\n<i id=\"a\" " + pad + "id=\"b\" " + pad + "n=\"b\"  " + ">");
  EXPECT_NE(page.find("\n<i id=\"b\"></i>\n"), std::string::npos);
}

// Names whose id texts a scan of the page's id texts does not meet as
// inserting in turn does: one ending in id= (its closing quote opens the id
// text of the next binding, which its insertion splits) and one holding a
// double quote (its id text holds another). Among more bindings than go in
// one at a time, each must still give what inserting in turn gives.
TEST_F(passtest, ManyBindingsWhoseNamesMeetAnIdTextGoInTurn) {
  struct row {
    const char* page;
    const char* first;
    const char* second;
    const char* inturn;  // what inserting in turn gives there
  } rows[] = {
      {"<p id=\"xid=\"b\">", "xid=", "b", "id=\"xid=\" \n            n=\"1\" b\">"},
      {"<p id=\"a\" id=\"b\">", "a\" id=\"b", "a", "id=\"b\" \n            n=\"1\" >"},
  };
  for (const row& r : rows) {
    factstore store;
    store.indentation = 0;
    store.frag.add({"~", {"note"}});
    store.el.add({"note", "t", {v(r.page)}});
    store.on.add({r.first, "", "", "", "", "", {nv("n", "1")}});
    store.on.add({r.second, "", "", "", "", "", {nv("n", "2")}});
    for (auto name : {"f1", "f2", "f3"}) store.on.add({name, "", "", "", "", "", {}});
    pagecontext page(store);
    std::string assembled = assemble(page).value();
    std::string inturn = assembled;
    for (const onrec& b : store.on.all())
      insertextraattrs(page, inturn, b.name, gethtmxstr(page, b));
    EXPECT_NE(inturn.find(r.inturn), std::string::npos) << r.first << "\n" << inturn;
    EXPECT_EQ(processhtmx(page, assembled), inturn) << r.first;
  }
}

TEST_F(passtest, ManyBindingsOnALargePage) {
  facts.indentation = 0;
  namelist children;
  for (int i = 0; i < 20000; ++i) {
    std::string name = numbered("e", i);
    children.push_back(name);
    facts.el.add({name, "i", {}});
    facts.on.add({name, "click", "", "", "", "", {}});
  }
  facts.frag.add({"~", children});
  std::string text = build();
  EXPECT_NE(text.find("<i id=\"e19999\" \n            hx-trigger=\"click\" \n            ></i>"),
            std::string::npos);
}

}  // namespace
}  // namespace vantrel
