// The typed term reader on arbitrary record text. The first byte picks the
// record type (singleton, build, frag, el, on, al, or the settings file read
// with loadrecords); the rest is the text.
//
// Properties: a read either gives a record of the asked type or raises one of
// the reader's own codes; a record written back in the reader's syntax reads
// as the same record; settings written back load as the same values.
#include <cstdint>
#include <string>
#include <string_view>

#include "facts/termreader.h"
#include "fuzzsupport.h"
#include "textio/process.h"

namespace {

using namespace vantrel;

bool isreadercode(int n) {
  switch (n) {
    case readerr::range:
    case readerr::leftover:
    case readerr::nodigit:
    case readerr::notext:
    case readerr::nolist:
    case readerr::listsep:
    case readerr::unknownname:
    case readerr::noparen:
    case readerr::fieldsep: return true;
    default: return false;
  }
}

// A text value in the reader's syntax: the four escapes it knows, every other
// byte as it is.
std::string textvalue(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string names(const namelist& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + textvalue(list[i]);
  return out + "]";
}

std::string attrs(const attrlist& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const attritem& a = list[i];
    out += i ? ", " : "";
    switch (a.k) {
      case attritem::kind::nv:
        out += "nv(" + textvalue(a.name) + ", " + textvalue(a.value) + ")";
        break;
      case attritem::kind::v: out += "v(" + textvalue(a.value) + ")"; break;
      case attritem::kind::n: out += "n(" + textvalue(a.name) + ")"; break;
    }
  }
  return out + "]";
}

struct writer {
  std::string operator()(const singletonrec& r) const {
    return "singleton(" + textvalue(r.name) + ")";
  }
  std::string operator()(const buildrec& r) const {
    return "build(" + textvalue(r.output) + "," + textvalue(r.tree) + "," + textvalue(r.elems) +
           "," + textvalue(r.htmx) + "," + textvalue(r.alpine) + ")";
  }
  std::string operator()(const fragrec& r) const {
    return "frag(" + textvalue(r.name) + "," + names(r.children) + ")";
  }
  std::string operator()(const elrec& r) const {
    return "el(" + textvalue(r.name) + "," + textvalue(r.tag) + "," + attrs(r.attrs) + ")";
  }
  std::string operator()(const onrec& r) const {
    return "on(" + textvalue(r.name) + "," + textvalue(r.trigger) + "," + textvalue(r.requestattr) +
           "," + textvalue(r.requestvalue) + "," + textvalue(r.target) + "," + textvalue(r.swap) +
           "," + attrs(r.attrs) + ")";
  }
  std::string operator()(const alrec& r) const {
    return "al(" + textvalue(r.name) + "," + attrs(r.attrs) + ")";
  }
};

// Reads the text as the loaders do (into a record, whose every field the
// read sets), writes the record back and reads that into the same record.
template <class record>
void onerecord(std::string_view text) {
  try {
    record first;
    readtyped(text, first);
    std::string again = writer{}(first);
    record reread = first;
    readtyped(again, reread);
    fuzz::require(reread == first, "a record written back reads differently");
  } catch (const vantrelerror& e) {
    fuzz::require(isreadercode(e.number()), "readtyped raised a code that is not the reader's");
  }
}

std::string settingsfile() { return fuzz::scratchfolder() + "/settings.txt"; }

void settings(std::string_view text) {
  fuzz::writebytes(settingsfile(), text);
  factstore facts;
  try {
    loadrecords(facts, settingsfile());
  } catch (const vantrelerror& e) {
    fuzz::require(isreadercode(e.number()), "loadrecords raised a code that is not the reader's");
  }
  std::string back = "debug(" + std::to_string(facts.debug) + ")\nindentation(" +
                     std::to_string(facts.indentation) + ")\nhtmlattrs(" +
                     textvalue(facts.htmlattrs) + ")\nautoid(" + std::to_string(facts.autoid) + ")";
  fuzz::writebytes(settingsfile(), back);
  factstore reread;
  loadrecords(reread, settingsfile());
  fuzz::require(reread.debug == facts.debug && reread.indentation == facts.indentation &&
                    reread.htmlattrs == facts.htmlattrs && reread.autoid == facts.autoid,
                "settings written back load differently");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startservices(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  unsigned pick = data[0] % 7;
  switch (pick) {
    case 0: onerecord<singletonrec>(text); break;
    case 1: onerecord<buildrec>(text); break;
    case 2: onerecord<fragrec>(text); break;
    case 3: onerecord<elrec>(text); break;
    case 4: onerecord<onrec>(text); break;
    case 5: onerecord<alrec>(text); break;
    default: settings(text); break;
  }
  return 0;
}
