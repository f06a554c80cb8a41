/*
 * Sends each text to exactly one place: the calling thread's capture if set, else the sink all
 * threads share, else standard output, the only path that converts line feeds or raises.
 */
#include "textio/console.h"

#include <string>

#include "textio/platform.h"

namespace vantrel {

namespace {
consolesink sink = nullptr;
thread_local std::string* capture = nullptr;
}  // namespace

void setconsolesink(consolesink to) { sink = to; }

void setconsolecapture(std::string* into) { capture = into; }

void write(std::string_view text, const callsite& where) {
  if (capture) {
    capture->append(text);
    return;
  }
  if (sink) {
    sink(text);
    return;
  }
  bool ok = true;
  if (platform::consolecrlf() && text.find('\n') != std::string_view::npos) {
    std::string converted;
    // Room for one CR per 16 bytes, so 1600 bytes reserve 1700; shorter lines just make the string
    // grow.
    converted.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    ok = platform::consolewrite(converted);
  } else {
    ok = platform::consolewrite(text);
  }
  if (!ok) raise(platform::systemerror(), where);
}

}  // namespace vantrel
