/*
 * Checks the values a new factstore starts with, then recordkind and namekind on their own, each
 * built empty inside its test so that no state passes from one test to the next. Entries go in
 * through add and are read back by name, and removeall has to clear both the count and what the
 * name queries find.
 */
#include "facts/factstore.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

elrec element(std::string name, std::string tag) { return {std::move(name), std::move(tag), {}}; }

TEST(factstore, freshstoreholdstheinitialvalues) {
  factstore facts;
  EXPECT_EQ(facts.version, "0.55");
  EXPECT_EQ(facts.indentation, 4);
  EXPECT_EQ(facts.autoid, 1);
  EXPECT_EQ(facts.debug, 0);
  EXPECT_EQ(facts.htmlattrs, "");
  EXPECT_TRUE(facts.build.empty());
  EXPECT_EQ(facts.frag.size(), 0u);
  EXPECT_EQ(facts.el.size(), 0u);
  EXPECT_EQ(facts.on.size(), 0u);
  EXPECT_EQ(facts.al.size(), 0u);
  EXPECT_EQ(facts.singleton.size(), 0u);
}

// The tags of the records that a lookup of the name yields, in its order.
std::vector<std::string> tagsof(const recordkind<elrec>& el, std::string_view name) {
  std::vector<std::string> tags;
  for (const elrec& r : el.lookup(name)) tags.push_back(r.tag);
  return tags;
}

TEST(recordkind, lookupyieldseveryrecordofthenameininsertionorder) {
  recordkind<elrec> el;
  el.add(element("a", "div"));
  el.add(element("b", "p"));
  el.add(element("a", "span"));

  EXPECT_EQ(tagsof(el, "a"), (std::vector<std::string>{"div", "span"}));
  EXPECT_EQ(el.lookup("a").front().tag, "div");
  EXPECT_EQ(el.lookup("b").front().tag, "p");
  // Lookup goes by name, but all() is one sequence over the names: "span" was added third and
  // stands at index 2, although it is the second record of "a".
  ASSERT_EQ(el.all().size(), 3u);
  EXPECT_EQ(el.all()[2].tag, "span");
}

TEST(recordkind, namesmatchcasesensitivelyovertheirwholelength) {
  recordkind<elrec> el;
  el.add(element("Nav", "nav"));
  // A prefix, another case, a trailing blank and the empty name each miss "Nav", so a lookup
  // neither trims nor folds.
  for (auto name : {"nav", "NAV", "Na", "Nav ", ""}) {
    EXPECT_FALSE(el.exists(name)) << name;
    EXPECT_TRUE(el.lookup(name).empty()) << name;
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
  EXPECT_EQ(tagsof(el, "b"), (std::vector<std::string>{"em"}));
  EXPECT_FALSE(el.exists("a"));
}

TEST(namekind, holdseachnameonceandmatchescasesensitively) {
  namekind names;
  EXPECT_TRUE(names.add("br"));
  EXPECT_TRUE(names.add("hr"));
  // The result tells whether the name was new: the second "br" is refused and the size stays at 2.
  EXPECT_FALSE(names.add("br"));
  EXPECT_TRUE(names.exists("br"));
  EXPECT_FALSE(names.exists("BR"));
  EXPECT_EQ(names.size(), 2u);
  names.removeall();
  EXPECT_FALSE(names.exists("br"));
  EXPECT_EQ(names.size(), 0u);
}

}  // namespace
}  // namespace vantrel
