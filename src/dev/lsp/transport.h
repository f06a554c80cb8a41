// The protocol's framing on standard input and output: each message a
// "Content-Length: N" header, an empty line and N bytes of JSON. Both streams
// are read and written as raw bytes through the system's handles, so no line
// end is changed on Windows.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantrel::dev::lsp {

class transport {
 public:
  // The next message; nothing at the end of the input, or when it breaks the
  // framing (a missing or absurd length). A body that is not JSON is given
  // as a discarded value. One reader at a time.
  std::optional<nlohmann::json> read();
  // Writes one message at once. Safe for concurrent use.
  void send(const nlohmann::json& message);

 private:
  bool fill();
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace vantrel::dev::lsp
