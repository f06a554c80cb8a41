// The line-file loaders: one record per line, comment and blank lines skipped,
// the first field unquoted. Each loader empties its kind first, never fails,
// and writes one error line per line it cannot read, after the whole file.
// Errors opening or reading the file itself pass to the caller.
#pragma once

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

// The line wrapped in double quotes for the singletons file unless it begins
// with one; every other line unchanged.
std::string putq(std::string_view kindname, std::string line);

// The line ready for its record text (first field quoted), or nothing when the
// line is to be ignored: a comment, white space only, or no comma.
std::optional<std::string> putfrontq(std::string line);

}  // namespace vantrel
