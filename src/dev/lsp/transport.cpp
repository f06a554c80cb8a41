/*
 * Cuts the input stream into JSON messages and writes messages back in the same framing. read()
 * has fill() append chunks to buffer_ until a whole header and body are there, then takes them off
 * the front; bytes of a following message stay for the next call. Once the input has ended, fill()
 * doesn't ask the system again.
 */
#include "dev/lsp/transport.h"

#include <cstddef>
#include <mutex>

#include "dev/serve/devplatform.h"
#include "textio/filesystem.h"

namespace vantrel::dev::lsp {

namespace {

// A message larger than this is no editor's: the stream is taken as broken.
constexpr std::size_t largestmessage = std::size_t{256} << 20;

// One lock for the whole process rather than one per transport, since they all write to the same
// output.
std::mutex& sendlock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

bool transport::fill() {
  if (ended_) return false;
  char chunk[65536];
  // Standard input straight from the system, never through an overlay.
  filesystem& system = realfilesystem();
  std::ptrdiff_t n = system.readsome(system.standardinput(), chunk, sizeof chunk);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<nlohmann::json> transport::read() {
  std::size_t headerend;
  while ((headerend = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > 65536 || !fill()) return std::nullopt;
  }
  std::optional<std::size_t> length;
  std::size_t at = 0;
  // The last field's "\r\n" is the start of the blank line's "\r\n\r\n", so the search for end
  // succeeds for each field.
  while (at < headerend) {
    std::size_t end = buffer_.find("\r\n", at);
    std::string field = buffer_.substr(at, end - at);
    at = end + 2;
    std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::string key = field.substr(0, colon);
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (key != "content-length") continue;
    std::size_t value = 0;
    bool digits = false;
    for (char c : field.substr(colon + 1)) {
      if (c == ' ') continue;
      // Testing value before it grows keeps the multiplication from overflowing on a long row of
      // digits. The last digit can still pass the limit, hence the second test after the loop.
      if (c < '0' || c > '9' || value > largestmessage) return std::nullopt;
      value = value * 10 + static_cast<std::size_t>(c - '0');
      digits = true;
    }
    if (!digits || value > largestmessage) return std::nullopt;
    length = value;
  }
  if (!length) return std::nullopt;
  std::size_t start = headerend + 4;
  while (buffer_.size() < start + *length)
    if (!fill()) return std::nullopt;
  // The final false turns exceptions off, so a bad body gives a discarded value. Its bytes are
  // erased all the same, and the next call begins at the next header.
  nlohmann::json message = nlohmann::json::parse(
      buffer_.begin() + static_cast<std::ptrdiff_t>(start),
      buffer_.begin() + static_cast<std::ptrdiff_t>(start + *length), nullptr, false);
  buffer_.erase(0, start + *length);
  return message;
}

void transport::send(const nlohmann::json& message) {
  // Invalid UTF-8 in a string is replaced instead of making dump throw. The length sent is that of
  // the finished body in bytes, not characters.
  std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::lock_guard<std::mutex> hold(sendlock());
  consolebytes(framed);
}

}  // namespace vantrel::dev::lsp
