/*
 * Checks the store that page building reads its facts from: the initial values, the oldest-first
 * use of the build list, and the two kinds of container. One container keeps records with repeated
 * names and finds them by name, the other keeps a name once in order of first insertion. Each test
 * fills a store or container of its own, so no state passes between tests.
 */
#include "facts/factstore.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The third member stays empty because these tests tell records apart by tag alone.
elrec element(std::string name, std::string tag) { return {std::move(name), std::move(tag), {}}; }

TEST(factstore, freshstoreholdstheinitialvalues) {
  factstore facts;
  EXPECT_EQ(facts.version, "0.55");
  EXPECT_EQ(facts.indentation, 4);
  EXPECT_EQ(facts.autoid, 1);
  EXPECT_EQ(facts.debug, 0);
  EXPECT_EQ(facts.indent, 0u);
  EXPECT_EQ(facts.isdoingmagic, 0);
  EXPECT_EQ(facts.htmlattrs, "");
  EXPECT_EQ(facts.innercontent, "");
  EXPECT_EQ(facts.tempoutput, "");
  EXPECT_TRUE(facts.build.empty());
  EXPECT_EQ(facts.frag.size(), 0u);
  EXPECT_EQ(facts.el.size(), 0u);
  EXPECT_EQ(facts.on.size(), 0u);
  EXPECT_EQ(facts.al.size(), 0u);
  EXPECT_TRUE(facts.singleton.all().empty());
  EXPECT_TRUE(facts.done.all().empty());
  EXPECT_TRUE(facts.sl.empty());
}

TEST(factstore, buildstatementsaretakenoldestfirst) {
  factstore facts;
  for (auto name : {"a.html", "b.html", "c.html"}) facts.build.push_back({name, "", "", "", ""});
  for (auto name : {"a.html", "b.html", "c.html"}) {
    ASSERT_FALSE(facts.build.empty());
    EXPECT_EQ(facts.build.front().output, name);
    facts.build.pop_front();
  }
  EXPECT_TRUE(facts.build.empty());
}

TEST(recordkind, lookupyieldseveryrecordofthenameininsertionorder) {
  recordkind<elrec> el;
  el.add(element("a", "div"));
  el.add(element("b", "p"));
  el.add(element("a", "span"));

  // Looked up after the last add, so the results are read while the container no longer changes.
  auto found = el.lookup("a");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->tag, "div");
  EXPECT_EQ(found[1]->tag, "span");
  ASSERT_NE(el.first("a"), nullptr);
  EXPECT_EQ(el.first("a")->tag, "div");
  EXPECT_EQ(el.first("b")->tag, "p");
  ASSERT_EQ(el.all().size(), 3u);
  EXPECT_EQ(el.all()[2].tag, "span");
}

TEST(recordkind, namesmatchcasesensitivelyovertheirwholelength) {
  recordkind<elrec> el;
  el.add(element("Nav", "nav"));
  // These differ from the stored name by case, a missing last letter, a trailing space, or by
  // being empty; none may match.
  for (auto name : {"nav", "NAV", "Na", "Nav ", ""}) {
    EXPECT_FALSE(el.exists(name)) << name;
    EXPECT_TRUE(el.lookup(name).empty()) << name;
    EXPECT_EQ(el.first(name), nullptr) << name;
  }
  EXPECT_TRUE(el.exists("Nav"));
}

TEST(recordkind, removeallemptiestheindextoo) {
  recordkind<elrec> el;
  el.add(element("a", "div"));
  el.add(element("b", "p"));
  el.removeall();
  EXPECT_EQ(el.size(), 0u);
  EXPECT_FALSE(el.exists("a"));
  EXPECT_TRUE(el.lookup("b").empty());

  // A stale index would point at the old positions.
  el.add(element("b", "em"));
  auto found = el.lookup("b");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->tag, "em");
  EXPECT_FALSE(el.exists("a"));
}

TEST(namekind, holdseachnameonceandmatchescasesensitively) {
  namekind names;
  names.add("br");
  names.add("hr");
  // The repeated name must neither appear twice nor move behind hr.
  names.add("br");
  EXPECT_TRUE(names.exists("br"));
  EXPECT_FALSE(names.exists("BR"));
  // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(names.all(), (std::vector<std::string>{"br", "hr"}));
  names.removeall();
  EXPECT_FALSE(names.exists("br"));
  EXPECT_TRUE(names.all().empty());
}

}  // namespace
}  // namespace vantrel
