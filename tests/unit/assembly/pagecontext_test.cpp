// The state of one page: its done marks.
#include "assembly/pagecontext.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A name is marked by its fragment record, else its element record, else by
// itself; each way marks it once, and removeall forgets every mark.
TEST(donemarks, markeachnameonceinwhicheverwayitcomes) {
  constexpr std::uint32_t none = nameindex::none;
  donemarks done;
  EXPECT_TRUE(done.add("f", 0, none));
  EXPECT_TRUE(done.add("g", 70000, 3));  // far beyond the marks so far
  EXPECT_TRUE(done.add("e", none, 2));
  EXPECT_TRUE(done.add("n", none, none));
  EXPECT_FALSE(done.add("f", 0, none));
  EXPECT_FALSE(done.add("g", 70000, 3));
  EXPECT_FALSE(done.add("e", none, 2));
  EXPECT_FALSE(done.add("n", none, none));
  EXPECT_TRUE(done.add("h", none, 3));  // element 3 marks nothing while g came by its fragment
  EXPECT_EQ(done.size(), 5u);
  done.removeall();
  EXPECT_EQ(done.size(), 0u);
  EXPECT_TRUE(done.add("f", 0, none));
  EXPECT_TRUE(done.add("n", none, none));
}

// The magic-insert mode ends with its pass, also when an error ends the pass.
TEST(magicmode, isdoingmagiclastsaslongastheguard) {
  factstore facts;
  pagecontext page(facts);
  EXPECT_FALSE(page.isdoingmagic);
  try {
    magicmode expanding(page);
    EXPECT_TRUE(page.isdoingmagic);
    throw vantrelerror(1602, 0);
  } catch (const vantrelerror&) {
  }
  EXPECT_FALSE(page.isdoingmagic);
}

}  // namespace
}  // namespace vantrel
