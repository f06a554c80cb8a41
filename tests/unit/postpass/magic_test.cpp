// Magic inserts on pages built in memory.
#include "postpass/magic.h"

#include <gtest/gtest.h>

#include "passtest.h"

namespace vantrel {
namespace {

// The marker and the name after it give way to the assembled fragment, while the spaces around
// them stay. The line breaks and the four spaces before the section come from its own assembly.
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
  // A name ends at the first byte that cannot belong to it, such as the hyphen in card-x. A byte
  // like = is taken as a one-byte name, so !=!=!card loses its first four bytes and !card stays.
  // An element already placed is not placed again, which leaves only the space in the card card
  // row.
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
    // The rows share one fixture, so the store is replaced to drop the previous row's records.
    factstore fresh;
    facts = fresh;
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

TEST_F(passtest, MarkerWithNothingAfterItFails) {
  pagecontext page(facts);
  // The whitespace is skipped in search of a name, and the text ends before one is found.
  std::string tempoutput = "abc !=! \n\t";
  EXPECT_EQ(processmagicinserts(page, tempoutput), magicresult::notoken);
}

TEST_F(passtest, MarkerAtTheEndOfABodyEatsTheEndTagsFirstByte) {
  facts.frag.add({"~", {"x"}});
  facts.el.add({"x", "t", {v("end!=!")}});
  EXPECT_EQ(build(),
            "<!DOCTYPE html>\n<html >\n\n    <head></head>\n\n    <body>end/body>\n\n</html>");
}

TEST_F(passtest, SelfInsertingTextNodesAreStopped) {
  // The texts grow on each round, hold two markers, or come back to self by way of other.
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

}  // namespace
}  // namespace vantrel
