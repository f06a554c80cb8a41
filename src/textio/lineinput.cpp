#include "textio/lineinput.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "textio/fileio.h"
#include "textio/files.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/text.h"

namespace vantrel {

namespace {

constexpr std::size_t buffersize = 1 << 16;

// One input handle: closed, or open on a file with the part of its buffer not
// yet read between pos and end. Standard input is open from the start and
// stays open.
struct inputslot {
  bool open = false;
  filehandle file = nofile;
  std::unique_ptr<char[]> buffer;  // buffersize bytes once allocated, never zeroed
  std::size_t pos = 0;
  std::size_t end = 0;
};

// Each thread has its own handles: build workers load their files side by side.
thread_local std::array<inputslot, 3> slots;
thread_local inputhandle current = inputhandle::standard;

inputslot& slotof(inputhandle h) {
  inputslot& s = slots[static_cast<std::size_t>(h)];
  if (h == inputhandle::standard) {
    // Asked every time: the process may have been handed another one.
    s.open = true;
    s.file = fs().standardinput();
  }
  return s;
}

// Reads into the buffer at `at`; the count read, 0 at the end of the file.
std::size_t readinto(inputslot& s, std::size_t at, const callsite& where) {
  std::ptrdiff_t n = fs().readsome(s.file, s.buffer.get() + at, buffersize - at);
  if (n < 0) raise(fs().systemerror(), where);
  return static_cast<std::size_t>(n);
}

// Refills the used-up buffer; every CR of the bytes read is dropped. At the
// start of the file a UTF-8 byte-order mark is skipped as well: editors on
// Windows put one before the first line. False when the file gives no byte
// any more.
bool refill(inputslot& s, const callsite& where, bool atstart = false) {
  if (!s.buffer) s.buffer.reset(new char[buffersize]);
  for (;;) {
    std::size_t n = readinto(s, 0, where);
    if (n == 0) return false;
    std::size_t skip = 0;
    if (atstart) {
      // A read that stops inside what may be the mark (a pipe) is topped up
      // until the mark is told.
      while (n < utf8bom.size() && utf8bom.starts_with(std::string_view(s.buffer.get(), n))) {
        std::size_t more = readinto(s, n, where);
        if (more == 0) break;
        n += more;
      }
      skip = bomsize(std::string_view(s.buffer.get(), n));
      atstart = false;
    }
    s.pos = skip;
    s.end = skip + dropcr(s.buffer.get() + skip, n - skip);
    if (s.end > s.pos) return true;
  }
}

}  // namespace

void openinput(inputhandle h, const std::string& name, const callsite& where) {
  inputslot& s = slotof(h);
  if (s.open) raise(errnum::handleopen, where);
  s.file = openforreading(name, where);
  s.pos = s.end = 0;
  // The first block is read at once: a file that cannot be read (a folder)
  // fails here, with the handle left closed.
  closeguard closing(s.file);
  refill(s, where, true);
  closing.keep();
  s.open = true;
}

bool openinputifexists(inputhandle h, const std::string& name, const callsite& where) {
  if (haswildcards(name, fs().names())) {
    if (!fileexists(name, where)) return false;
    openinput(h, name, where);
    return true;
  }
  // A plain name is opened at once and looked up only when it will not open:
  // the same outcome as looking first, with one system call less per file.
  try {
    openinput(h, name, where);
  } catch (const vantrelerror&) {
    if (!fileexists(name, where)) return false;
    throw;
  }
  return true;
}

void setinput(inputhandle h, const callsite& where) {
  if (!slotof(h).open) raise(errnum::handlenotopen, where);
  current = h;
}

bool readline(std::string& line, const callsite& where) {
  inputslot& s = slotof(current);
  line.clear();
  bool any = false;
  bool cut = false;  // a NUL byte ended the text; the rest of the line is dropped
  for (;;) {
    if (s.pos == s.end && !refill(s, where)) break;
    any = true;
    const char* start = s.buffer.get() + s.pos;
    std::size_t available = s.end - s.pos;
    auto lf = static_cast<const char*>(std::memchr(start, '\n', available));
    std::size_t take = lf ? static_cast<std::size_t>(lf - start) : available;
    if (!cut) {
      auto nul = static_cast<const char*>(std::memchr(start, '\0', take));
      line.append(start, nul ? static_cast<std::size_t>(nul - start) : take);
      cut = nul != nullptr;
    }
    s.pos += lf ? take + 1 : take;
    if (lf) break;
  }
  return any;
}

std::optional<std::string> readline(const callsite& where) {
  std::string line;
  if (!readline(line, where)) return std::nullopt;
  return line;
}

void readrest(std::string& text, const callsite& where) {
  inputslot& s = slotof(current);
  for (;;) {
    if (s.pos == s.end && !refill(s, where)) return;
    text.append(s.buffer.get() + s.pos, s.end - s.pos);
    s.pos = s.end;
  }
}

void closefile(inputhandle h) {
  if (h == inputhandle::standard) return;
  inputslot& s = slotof(h);
  if (!s.open) return;
  fs().closehandle(s.file);
  // The buffer stays allocated for the handle's next file: a site reads
  // several small files per page.
  s.open = false;
  s.file = nofile;
  s.pos = s.end = 0;
  if (current == h) current = inputhandle::standard;
}

}  // namespace vantrel
