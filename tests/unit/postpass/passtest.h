// A page built in memory through the passes, as the build loop builds it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "assembly/assembly.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "testhelpers.h"

namespace vantrel {

struct passtest : ::testing::Test {
  factstore facts;
  // Assembles the page and runs the passes as the build loop does.
  std::string build() {
    pagecontext page(facts);
    std::string tempoutput = assemble(page).value();
    result = processmagicinserts(page, tempoutput);
    tempoutput = processhtmx(page, std::move(tempoutput));
    return processalpine(page, std::move(tempoutput));
  }
  // The page text between the body's start and end tags.
  std::string body() {
    std::string page = build();
    auto from = page.find("<body>") + 6;
    return page.substr(from, page.find("</body>") - from);
  }
  magicresult result = magicresult::done;
};

}  // namespace vantrel
