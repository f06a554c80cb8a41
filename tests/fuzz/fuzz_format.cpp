// format and writef on arbitrary format texts and arguments. The input is
// the argument count (first byte, 0 to 4), each argument as a kind byte
// (string, integer, unsigned, short, char) followed by a length byte and the
// bytes of a string or by four bytes of a number, then the format text.
//
// Properties: format and writef agree: the same error, and on success the
// console gets exactly the text format returns, and before an error the text
// of the arguments that had a placeholder; without arguments the result
// is the literal text up to the first placeholder with "%%" as "%"; no error
// but 1109 is raised.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzsupport.h"
#include "textio/format.h"
#include "textio/process.h"

namespace {

using namespace vantrel;

// Field widths and precisions are constants of the program's own formats;
// a fuzzed width of billions would only measure the allocator.
constexpr std::size_t longestdigitrun = 5;

struct input {
  std::vector<std::string> strings;  // kept alive for the string arguments
  std::vector<fmtarg> args;
  std::string_view format;
};

bool readinput(std::string_view data, input& in) {
  if (data.empty()) return false;
  std::size_t count = static_cast<unsigned char>(data[0]) % 5;
  data.remove_prefix(1);
  in.strings.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (data.empty()) return false;
    unsigned kind = static_cast<unsigned char>(data[0]) % 5;
    data.remove_prefix(1);
    if (kind == 0) {
      if (data.empty()) return false;
      std::size_t length = static_cast<unsigned char>(data[0]);
      data.remove_prefix(1);
      if (data.size() < length) return false;
      in.strings.emplace_back(data.substr(0, length));
      data.remove_prefix(length);
      in.args.emplace_back(std::string_view(in.strings.back()));
      continue;
    }
    if (data.size() < 4) return false;
    std::uint32_t bits;
    std::memcpy(&bits, data.data(), 4);
    data.remove_prefix(4);
    switch (kind) {
      case 1: in.args.emplace_back(static_cast<int>(bits)); break;
      case 2: in.args.emplace_back(bits); break;
      case 3: in.args.emplace_back(static_cast<std::int16_t>(bits)); break;
      default: in.args.emplace_back(static_cast<char>(bits)); break;
    }
  }
  std::size_t run = 0;
  for (char c : data) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > longestdigitrun) return false;
  }
  in.format = data;
  return true;
}

// The literal text before the first placeholder, "%%" taken as "%".
std::string literalprefix(std::string_view fmt) {
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
    } else if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      break;
    }
  }
  return out;
}

// Calls f with the arguments as the fixed list the callers write.
template <class F>
void witharguments(const std::vector<fmtarg>& a, F f) {
  switch (a.size()) {
    case 0: return f({});
    case 1: return f({a[0]});
    case 2: return f({a[0], a[1]});
    case 3: return f({a[0], a[1], a[2]});
    default: return f({a[0], a[1], a[2], a[3]});
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startservices(*argc, *argv);
  fuzz::quietconsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in;
  if (!readinput(std::string_view(reinterpret_cast<const char*>(data), size), in)) return 0;
  const callsite where = callsite::current();

  std::string result;
  int formaterror = 0;
  witharguments(in.args, [&](std::initializer_list<fmtarg> args) {
    try {
      result = formatargs(in.format, args, where);
    } catch (const vantrelerror& e) {
      formaterror = e.number();
    }
  });

  int writeerror = 0;
  fuzz::consolecapture capture;
  witharguments(in.args, [&](std::initializer_list<fmtarg> args) {
    try {
      writefargs(in.format, args, where);
    } catch (const vantrelerror& e) {
      writeerror = e.number();
    }
  });
  std::string written = capture.finish();

  fuzz::require(formaterror == 0 || formaterror == 1109, "format raised an error other than 1109");
  fuzz::require(formaterror == writeerror, "format and writef raised different errors");
  if (formaterror == 0) fuzz::require(written == result, "writef wrote other text than format");
  if (formaterror == 1109) {
    // writef has written everything up to the argument that found no
    // placeholder: what format gives for the arguments before it.
    std::vector<fmtarg> fewer = in.args;
    std::string before;
    bool found = false;
    while (!found && !fewer.empty()) {
      fewer.pop_back();
      witharguments(fewer, [&](std::initializer_list<fmtarg> args) {
        try {
          before = formatargs(in.format, args, where);
          found = true;
        } catch (const vantrelerror&) {
        }
      });
    }
    fuzz::require(found && written == before, "writef wrote other text before its error");
  }
  if (in.args.empty()) {
    fuzz::require(result == literalprefix(in.format),
                  "without arguments the result is not the literal text");
  }
  return 0;
}
