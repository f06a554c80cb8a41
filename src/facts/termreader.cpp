#include "facts/termreader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <vector>

#include "textio/lineinput.h"
#include "textio/text.h"

namespace vantrel {

namespace {

// Per thread: build workers read records side by side.
thread_local std::size_t readstop = 0;

// What must follow a record field: "," when more fields follow, ")" after
// the last one.
enum class fieldend { more, last };

// One pass over a record text, left to right. Values are read straight out
// of the text; nothing but the values themselves is copied.
bool isnameend(char c) { return c == ',' || c == '(' || c == ')' || c == ']'; }

class reader {
 public:
  reader(std::string_view text, const callsite& where) : text_(text), where_(where) {}

  // Reads a record name and its "(" and returns the index of the alternative
  // it names.
  std::size_t openrecord(std::initializer_list<std::string_view> names) {
    skipblanks();
    // Blanks belong to the name: "nv (" names no alternative.
    auto end = pos_;
    while (end < text_.size() && !isnameend(text_[end])) ++end;
    auto name = text_.substr(pos_, end - pos_);
    pos_ = end;
    std::size_t at = 0;
    for (std::string_view alternative : names) {
      if (alternative.size() == name.size() &&
          std::equal(name.begin(), name.end(), alternative.begin()))
        break;
      ++at;
    }
    if (at == names.size()) fail(readerr::unknownname);
    if (!take('(')) fail(readerr::noparen);
    return at;
  }

  // Each field is read straight into its place in the record.
  void textfield(fieldend e, std::string& into) {
    readtext(into);
    endfield(e);
  }
  std::int16_t shortfield(fieldend e) {
    std::int16_t value = readshort();
    endfield(e);
    return value;
  }
  void namesfield(fieldend e, namelist& into) {
    readlist(into, [this](std::string& name) { readtext(name); });
    endfield(e);
  }
  void attrsfield(fieldend e, attrlist& into) {
    readlist(into, [this](attritem& item) { readattr(item); });
    endfield(e);
  }

  // Whether only trailing filler is left after the record.
  bool onlyfillerleft() const { return !hastoken(text_.substr(pos_)); }

  [[noreturn]] void fail(int code) const {
    readstop = pos_;
    raise(code, where_);
  }

 private:
  // The byte at pos_ + ahead, or -1 past the end.
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : -1;
  }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  // Only the space separates tokens inside a record; tabs do not.
  void skipblanks() {
    while (take(' ')) {
    }
  }

  void endfield(fieldend e) {
    skipblanks();
    if (!take(e == fieldend::more ? ',' : ')')) fail(readerr::fieldsep);
  }

  // The position of the next double quote or backslash, or npos. Most texts
  // are short, so the first bytes are looked at one by one; past them, the
  // next quote is found, and a backslash only before it (find_first_of makes
  // one library call per byte).
  std::size_t textstop(std::size_t from) const {
    constexpr std::size_t nearby = 24;
    const char* base = text_.data();
    std::size_t size = text_.size();
    for (std::size_t end = std::min(size, from + nearby); from < end; ++from)
      if (base[from] == '"' || base[from] == '\\') return from;
    if (from == size) return std::string_view::npos;
    std::size_t stop = size;
    if (auto quote = std::memchr(base + from, '"', stop - from))
      stop = static_cast<std::size_t>(static_cast<const char*>(quote) - base);
    if (auto backslash = std::memchr(base + from, '\\', stop - from))
      return static_cast<std::size_t>(static_cast<const char*>(backslash) - base);
    return stop == size ? std::string_view::npos : stop;
  }

  void readtext(std::string& value) {
    skipblanks();
    if (!take('"')) fail(readerr::notext);
    auto stop = textstop(pos_);
    if (stop != std::string_view::npos && text_[stop] == '"') {
      // The usual text, without an escape: taken in one piece.
      value.assign(text_.data() + pos_, stop - pos_);
      pos_ = stop + 1;
      return;
    }
    value.clear();
    for (;; stop = textstop(pos_)) {
      if (stop == std::string_view::npos) {
        // An unclosed text takes the rest; the check after it then fails.
        value.append(text_.substr(pos_));
        pos_ = text_.size();
        return;
      }
      value.append(text_.substr(pos_, stop - pos_));
      pos_ = stop + 1;
      if (text_[stop] == '"') return;
      if (int byte = escaped(peek()); byte >= 0) {
        value += static_cast<char>(byte);
        ++pos_;
      } else {
        value += '\\';  // it stays, and the byte after it is read as usual
      }
    }
  }

  // The byte that a backslash before c stands for; -1 when c makes no escape.
  static int escaped(int c) {
    switch (c) {
      case 'n': return '\n';
      case 'r': return '\r';
      case '\\':
      case '"': return c;
      default: return -1;
    }
  }

  std::int16_t readshort() {
    skipblanks();
    bool minus = take('-');
    unsigned base = 10;
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      base = 16;
      pos_ += 2;
    } else if (peek() == '0' && (peek(1) == 'o' || peek(1) == 'O')) {
      base = 8;
      pos_ += 2;
    }
    int digit = digitof(peek(), base);
    if (digit < 0) fail(readerr::nodigit);
    std::uint64_t magnitude = 0;
    for (; digit >= 0; digit = digitof(peek(), base)) {
      magnitude = magnitude * base + static_cast<unsigned>(digit);
      if (magnitude > 0xFFFFFFFFu) fail(readerr::range);
      ++pos_;
    }
    if (minus && magnitude > 0x7FFFFFFFu) fail(readerr::range);
    auto value =
        minus ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < -32768 || value > 32767) fail(readerr::range);
    return static_cast<std::int16_t>(value);
  }

  static int digitof(int c, unsigned base) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
  }

  // "[" items separated by "," "]"; items are flat, so no nesting to track.
  // Items are read into the list's own items first, reusing their text
  // buffers (a reused record's list); further ones gather in a buffer kept
  // from list to list and then move in, so a new list gets its exact size.
  template <class itemtype, class readitem>
  void readlist(std::vector<itemtype>& into, readitem item) {
    thread_local std::vector<itemtype> gathered;
    gathered.clear();
    std::size_t count = 0;
    skipblanks();
    if (!take('[')) fail(readerr::nolist);
    skipblanks();
    if (!take(']')) {
      for (;;) {
        item(count < into.size() ? into[count] : gathered.emplace_back());
        ++count;
        skipblanks();
        if (take(']')) break;
        if (!take(',')) fail(readerr::listsep);
      }
    }
    if (gathered.empty()) {
      into.resize(count);
      return;
    }
    into.reserve(count);
    into.insert(into.end(), std::make_move_iterator(gathered.begin()),
                std::make_move_iterator(gathered.end()));
  }

  // Name before value, as written.
  void readattr(attritem& item) {
    switch (openrecord({"nv", "v", "n"})) {
      case 0:
        item.k = attritem::kind::nv;
        textfield(fieldend::more, item.name);
        textfield(fieldend::last, item.value);
        return;
      case 1:
        item.k = attritem::kind::v;
        item.name.clear();  // a reused item may hold one
        textfield(fieldend::last, item.value);
        return;
      default:
        item.k = attritem::kind::n;
        item.value.clear();
        textfield(fieldend::last, item.name);
        return;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  callsite where_;
};

// The fields of each family in order, read left to right.
void readfields(reader& r, singletonrec& rec) {
  using enum fieldend;
  r.openrecord({"singleton"});
  r.textfield(last, rec.name);
}

void readfields(reader& r, buildrec& rec) {
  using enum fieldend;
  r.openrecord({"build"});
  r.textfield(more, rec.output);
  r.textfield(more, rec.tree);
  r.textfield(more, rec.elems);
  r.textfield(more, rec.htmx);
  r.textfield(last, rec.alpine);
}

void readfields(reader& r, fragrec& rec) {
  using enum fieldend;
  r.openrecord({"frag"});
  r.textfield(more, rec.name);
  r.namesfield(last, rec.children);
}

void readfields(reader& r, elrec& rec) {
  using enum fieldend;
  r.openrecord({"el"});
  r.textfield(more, rec.name);
  r.textfield(more, rec.tag);
  r.attrsfield(last, rec.attrs);
}

void readfields(reader& r, onrec& rec) {
  using enum fieldend;
  r.openrecord({"on"});
  r.textfield(more, rec.name);
  r.textfield(more, rec.trigger);
  r.textfield(more, rec.requestattr);
  r.textfield(more, rec.requestvalue);
  r.textfield(more, rec.target);
  r.textfield(more, rec.swap);
  r.attrsfield(last, rec.attrs);
}

void readfields(reader& r, alrec& rec) {
  using enum fieldend;
  r.openrecord({"al"});
  r.textfield(more, rec.name);
  r.attrsfield(last, rec.attrs);
}

// One settings record from the start of the line; whatever follows its ")"
// is not looked at. The value is stored only once the record is complete.
void readsetting(factstore& facts, std::string_view line, const callsite& where) {
  reader r(line, where);
  switch (r.openrecord({"debug", "indentation", "htmlattrs", "autoid"})) {
    case 0: facts.debug = r.shortfield(fieldend::last); break;
    case 1: facts.indentation = r.shortfield(fieldend::last); break;
    case 2: {
      std::string text;  // stored only once the record is complete
      r.textfield(fieldend::last, text);
      facts.htmlattrs = std::move(text);
      break;
    }
    default: facts.autoid = r.shortfield(fieldend::last); break;
  }
}

}  // namespace

template <class record>
void readtyped(std::string_view text, record& into, const callsite& where) {
  reader r(text, where);
  readfields(r, into);
  if (!r.onlyfillerleft()) r.fail(readerr::leftover);
}

template void readtyped<singletonrec>(std::string_view, singletonrec&, const callsite&);
template void readtyped<buildrec>(std::string_view, buildrec&, const callsite&);
template void readtyped<fragrec>(std::string_view, fragrec&, const callsite&);
template void readtyped<elrec>(std::string_view, elrec&, const callsite&);
template void readtyped<onrec>(std::string_view, onrec&, const callsite&);
template void readtyped<alrec>(std::string_view, alrec&, const callsite&);

std::size_t lastreadstop() { return readstop; }

void loadrecords(factstore& facts, const std::string& path, const callsite& where) {
  openinput(inputhandle::reader, path, where);
  // Closing the reader handle makes standard input current again, on every
  // path out.
  struct closereader {
    ~closereader() { closefile(inputhandle::reader); }
  } closing;
  setinput(inputhandle::reader, where);
  while (auto line = readline(where)) readsetting(facts, *line, where);
}

}  // namespace vantrel
