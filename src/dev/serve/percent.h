// Percent escapes in URLs ("%2F"), as request paths and query values hold them.
#pragma once

namespace vantrel::dev {

// The value of a hex digit of either case, -1 for any other character.
constexpr int hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vantrel::dev
