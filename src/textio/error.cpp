#include "textio/error.h"

#include <string_view>

namespace vantrel {

namespace {

// Each thread raises its own errors: a build worker's error is not another's.
thread_local lasterrorrecord lastrecord;

// Positions combine a per-file number with the line, so that calls in
// different files never share one; only the file's own name counts, so the
// numbers do not depend on where the sources were checked out.
std::uint32_t filenumber(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : path) hash = (hash ^ c) * 16777619u;
  return hash % 900 + 100;
}

}  // namespace

vantrelerror::vantrelerror(int number, std::uint32_t position)
    : number_(number),
      position_(position),
      text_("error " + std::to_string(number) + " at " + std::to_string(position)) {}

std::uint32_t positionof(const callsite& where) {
  return filenumber(where.file_name()) * 10000 + where.line() % 10000;
}

void raise(int number, const callsite& where) {
  lastrecord.number = number;
  lastrecord.module = moduleidentifier;
  lastrecord.include.clear();
  lastrecord.position = positionof(where);
  throw vantrelerror(number, lastrecord.position);
}

lasterrorrecord lasterror() { return lastrecord; }

std::string errormessagefor(int number) {
  for (const errormessage& m : errormessages) {
    if (m.number == number) return m.text;
  }
  if (number > errnum::system && number < errnum::system + 1000) {
    return "Operating system error " + std::to_string(number - errnum::system);
  }
  return "Run-time error " + std::to_string(number);
}

}  // namespace vantrel
