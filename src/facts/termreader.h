// The typed term reader: record text into typed records, guided by the type
// expected at each point. Syntax errors raise the reader's numbered errors:
// 1031 number out of range, 1047 characters after the record, 1401 no digit,
// 1403 no text, 1405 no list, 1406 no list separator, 1407 unknown record
// name, 1408 no "(", 1409 no field separator.
#pragma once

#include <string>
#include <string_view>

#include "facts/factstore.h"
#include "facts/records.h"
#include "textio/error.h"

namespace vantrel {

namespace readerr {
inline constexpr int range = errnum::readrange;
inline constexpr int leftover = errnum::readleftover;
inline constexpr int nodigit = errnum::readnodigit;
inline constexpr int notext = errnum::readnotext;
inline constexpr int nolist = errnum::readnolist;
inline constexpr int listsep = errnum::readlistsep;
inline constexpr int unknownname = errnum::readunknownname;
inline constexpr int noparen = errnum::readnoparen;
inline constexpr int fieldsep = errnum::readfieldsep;
}  // namespace readerr

// The one record of the type (singletonrec, buildrec, fragrec, elrec, onrec or
// alrec) that text holds, optionally preceded by blanks and followed by
// trailing filler, read into a record whose every field it sets, reusing the
// record's buffers; raises the reader's error otherwise, with the record
// holding a partial read.
template <class record>
void readtyped(std::string_view text, record& into, const callsite& where = callsite::current());

// Where the last read that raised an error stopped: the position in its text
// of the byte the reader could not take (the text's length at its end).
std::size_t lastreadstop();

// Reads the settings file line by line (debug, indentation, htmlattrs,
// autoid), setting each value in the store as soon as its line is read. The
// first bad line, or a file error, is raised with the records before it kept;
// the file is closed and the current input restored on every path.
void loadrecords(factstore& facts, const std::string& path,
                 const callsite& where = callsite::current());

}  // namespace vantrel
