#include "textio/charclass.h"

#include <array>

#include "textio/platform.h"

namespace vantrel {

namespace {

// Classes of the bytes 0x00-0x7E that are neither digits nor letters of the
// system; letters keep their plain ASCII class should the system not say so.
byteclass fixedclass(unsigned char b) {
  if (b == 0x00) return byteclass::terminator;
  if (b == 0x09 || b == 0x20) return byteclass::blank;
  if ((b >= 0x0A && b <= 0x0D) || b == 0x1A) return byteclass::linespace;
  if (b >= '0' && b <= '9') return byteclass::digit;
  if (b >= 'a' && b <= 'z') return byteclass::lower;
  if (b >= 'A' && b <= 'Z') return byteclass::upper;
  switch (b) {
    case 0x21:
    case 0x22:
    case 0x24:
    case 0x25:
    case 0x5B:
    case 0x5D:
    case 0x5F:
    case 0x7C:
    case 0x7E: return byteclass::punctuation;
    default: break;
  }
  if ((b >= 0x27 && b <= 0x2F) || (b >= 0x3A && b <= 0x3E)) return byteclass::punctuation;
  return byteclass::other;
}

}  // namespace

namespace charclasstables {

chartables buildtables() {
  chartables t;
  for (int i = 0; i < 256; ++i) {
    auto b = static_cast<unsigned char>(i);
    platform::bytecase sys = platform::classifybyte(b);
    if (b >= '0' && b <= '9') {
      t.classes[i] = byteclass::digit;
    } else if (sys.upper) {
      t.classes[i] = byteclass::upper;
    } else if (sys.lower) {
      t.classes[i] = byteclass::lower;
    } else if (b < 0x7F) {
      t.classes[i] = fixedclass(b);
    } else {
      t.classes[i] = byteclass::other;
    }
    t.upper[i] = sys.toupper;
    t.lower[i] = sys.tolower;
  }
  return t;
}

}  // namespace charclasstables

void initcharclasses() { charclasstables::tables() = charclasstables::buildtables(); }

}  // namespace vantrel
