// The line-file loaders: one record per line, comment and blank lines skipped,
// the first field unquoted. Each loader empties its kind first, never fails,
// and writes one error line per line it cannot read, after the whole file.
// Errors opening or reading the file itself pass to the caller.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "facts/factstore.h"

namespace vantrel {

void consultbuild(factstore& facts, const std::string& file);
void consultfrag(factstore& facts, const std::string& file);
void consultelems(factstore& facts, const std::string& file);
void consulthtmx(factstore& facts, const std::string& file);
void consultalpine(factstore& facts, const std::string& file);
void consultsing(factstore& facts, const std::string& file);

// Reads the file into the staging list as record texts "kind(line)". A missing
// or unnamed file reads nothing; on an error the file is closed and the staging
// list emptied before the error passes on.
void myconsultfile(factstore& facts, const std::string& file, std::string_view kindname);

// A line on its way into a record text: pieces written one after another,
// so that no line is copied before it is staged.
struct readyline {
  std::array<std::string_view, 4> pieces{};
  std::size_t count = 0;
  // The pieces joined.
  std::string text() const;
};

// The line wrapped in double quotes for the singletons file unless it begins
// with one; every other line unchanged.
readyline putq(std::string_view kindname, std::string_view line);

// The line ready for its record text (first field quoted), or nothing when the
// line is to be ignored: a comment, white space only, or no comma.
std::optional<readyline> putfrontq(const readyline& line);

}  // namespace vantrel
