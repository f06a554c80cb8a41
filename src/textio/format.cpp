#include "textio/format.h"

#include <algorithm>
#include <new>
#include <optional>

#include "textio/charclass.h"
#include "textio/console.h"

namespace vantrel {

namespace {

// One placeholder after its "%": flags, width, precision and letter.
struct placeholder {
  bool left = false;
  char fill = ' ';
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  char letter = 's';
};

// Widths and precisions beyond this are taken as this; no constant format
// text of the program comes near it.
constexpr std::size_t maxfield = 0xFFFFFFFFu;

std::string_view acceptedletters(fmtarg::kind k) {
  return k == fmtarg::kind::string ? "Xs" : "dDuUxXoOc";
}

char defaultletter(fmtarg::kind k) {
  switch (k) {
    case fmtarg::kind::string: return 's';
    case fmtarg::kind::integer: return 'D';
    case fmtarg::kind::unsignedint: return 'U';
    case fmtarg::kind::shortint: return 'd';
    case fmtarg::kind::character: return 'c';
  }
  return 's';
}

bool isdigitat(std::string_view fmt, std::size_t i) {
  return i < fmt.size() && classof(static_cast<unsigned char>(fmt[i])) == byteclass::digit;
}

std::size_t readdigits(std::string_view fmt, std::size_t& pos) {
  std::size_t value = 0;
  while (isdigitat(fmt, pos)) {
    value = std::min(value * 10 + static_cast<std::size_t>(fmt[pos] - '0'), maxfield);
    ++pos;
  }
  return value;
}

// Reads the placeholder that starts at pos (just after the "%") for an
// argument of kind k; pos ends after the last byte the placeholder takes.
placeholder readplaceholder(std::string_view fmt, std::size_t& pos, fmtarg::kind k) {
  placeholder p;
  if (pos < fmt.size() && fmt[pos] == '-') p.left = true, ++pos;
  if (isdigitat(fmt, pos)) {
    if (fmt[pos] == '0' && !p.left) p.fill = '0';
    p.width = readdigits(fmt, pos);
  }
  if (pos < fmt.size() && fmt[pos] == '.' && isdigitat(fmt, pos + 1)) {
    ++pos;
    p.precision = readdigits(fmt, pos);
  }
  if (pos < fmt.size() && acceptedletters(k).find(fmt[pos]) != std::string_view::npos) {
    p.letter = fmt[pos++];
  } else {
    p.letter = defaultletter(k);
  }
  return p;
}

// The text of a whole number under one conversion letter, taken as 32 bits.
std::string_view rendernumber(std::int64_t number, char letter, char (&buffer)[16]) {
  auto bits = static_cast<std::uint32_t>(number);
  char* end = buffer + sizeof buffer;
  char* p = end;
  unsigned char l = toupperbyte(static_cast<unsigned char>(letter));
  if (l == 'C') {
    *--p = static_cast<char>(bits & 0xFF);
    return {p, 1};
  }
  bool negative = l == 'D' && static_cast<std::int32_t>(bits) < 0;
  std::uint32_t value = negative ? 0u - bits : bits;
  std::uint32_t base = l == 'X' ? 16 : l == 'O' ? 8 : 10;
  do {
    *--p = "0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  if (negative) *--p = '-';
  return {p, static_cast<std::size_t>(end - p)};
}

// Where the result goes: counted first to size the buffer, then appended.
struct countsink {
  std::size_t size = 0;
  void append(std::string_view s) { size += s.size(); }
  void append(std::size_t n, char) { size += n; }
};

struct stringsink {
  std::string& text;
  void append(std::string_view s) { text.append(s); }
  void append(std::size_t n, char c) { text.append(n, c); }
};

template <class Sink>
void renderarg(const fmtarg& arg, const placeholder& p, Sink& out) {
  char buffer[16];
  std::string_view text;
  if (arg.k == fmtarg::kind::string) {
    text = arg.text;
    if (p.precision && text.size() > *p.precision) text = text.substr(0, *p.precision);
  } else {
    text = rendernumber(arg.number, p.letter, buffer);
  }
  std::size_t pad = p.width > text.size() ? p.width - text.size() : 0;
  if (!p.left) out.append(pad, p.fill);
  out.append(text);
  if (p.left) out.append(pad, ' ');
}

// Copies literal text from pos, "%%" as one "%", up to the next placeholder.
// Returns the position just after that placeholder's "%", or nothing at the
// end of the format text.
template <class Sink>
std::optional<std::size_t> copyliteral(std::string_view fmt, std::size_t pos, Sink& out) {
  while (true) {
    std::size_t percent = fmt.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(fmt.substr(pos));
      return std::nullopt;
    }
    out.append(fmt.substr(pos, percent - pos));
    if (percent + 1 < fmt.size() && fmt[percent + 1] == '%') {
      out.append(1, '%');
      pos = percent + 2;
    } else {
      return percent + 1;
    }
  }
}

// Runs the whole format: the literal text, then each argument with the text
// after it. done() is called as each of these pieces is complete. Arguments
// that find no placeholder raise 1109; placeholders that find no argument end
// the result.
template <class Sink, class Done>
void run(std::string_view fmt, std::initializer_list<fmtarg> args, const callsite& where, Sink& out,
         Done done) {
  std::optional<std::size_t> next = copyliteral(fmt, 0, out);
  done();
  for (const fmtarg& arg : args) {
    if (!next) raise(errnum::toomanyargs, where);
    std::size_t pos = *next;
    placeholder p = readplaceholder(fmt, pos, arg.k);
    renderarg(arg, p, out);
    next = copyliteral(fmt, pos, out);
    done();
  }
}

}  // namespace

std::string formatargs(std::string_view fmt, std::initializer_list<fmtarg> args,
                       const callsite& where) {
  countsink count;
  run(fmt, args, where, count, [] {});
  try {
    std::string result;
    result.reserve(count.size);
    stringsink out{result};
    run(fmt, args, where, out, [] {});
    return result;
  } catch (const std::bad_alloc&) {
    raise(errnum::formatmemory, where);
  }
}

void writefargs(std::string_view fmt, std::initializer_list<fmtarg> args, const callsite& where) {
  std::string piece;
  stringsink out{piece};
  try {
    run(fmt, args, where, out, [&] {
      if (!piece.empty()) write(piece, where);
      piece.clear();
    });
  } catch (const std::bad_alloc&) {
    raise(errnum::formatmemory, where);
  }
}

}  // namespace vantrel
