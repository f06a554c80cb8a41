// The HTTP/1.1 server: one session per connection, on one I/O thread.
// Requests are bounded in size and time, and so are the connections: a slow,
// broken or flooding client only ever holds its own connections, and the
// server keeps answering the others.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev/serve/proxy.h"
#include "dev/serve/sitefiles.h"
#include "dev/serve/sse.h"

namespace vantrel::dev {

// At most this many connections are open at once (event streams apart).
// One more takes the place of the one that has waited longest for a request
// of its own; when every one is answering, it is answered "503 Service
// Unavailable" with Retry-After and closed.
inline constexpr int mostconnections = 512;

// A connection as the server sees it when it must make room. Used on the
// I/O thread only.
class connection {
 public:
  virtual ~connection() = default;
  // When it began to wait for its next request; nothing while it answers.
  virtual std::optional<std::chrono::steady_clock::time_point> waitingsince() const = 0;
  // Ends it soon.
  virtual void evict() = 0;
};

struct httpconfig {
  std::string root;                  // the web root's real path
  std::string urlroot;               // the web root as the pages are named under it
  std::optional<proxytarget> proxy;  // where requests that match no file go
  std::vector<std::string> hosts;    // the Host values taken, in lower case (set by listen)
};

class httpserver {
 public:
  httpserver(boost::asio::io_context& ioc, httpconfig config, sitestate& state, ssehub& hub);
  ~httpserver();

  // Listens on address and port, or with nextfree on the first free port
  // from there on. The port listened on, or the system's reason why not.
  // The server then answers to Host values of the address, localhost,
  // 127.0.0.1 and [::1] with the port, and to no other.
  struct listened {
    unsigned short port = 0;
    std::string error;
  };
  listened listen(const boost::asio::ip::address& address, unsigned short port, bool nextfree);

  // The web root, known after the first build; before start.
  void setroot(std::string root, std::string urlroot);

  // Accepts connections until stop.
  void start();
  void stop();

 private:
  void acceptnext();
  bool makeroom();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  // Pages are read here to get the reload script, never on the I/O thread.
  boost::asio::thread_pool readers_{2};
  httpconfig config_;
  sitestate& state_;
  ssehub& hub_;
  std::atomic<int> open_{0};
  std::vector<std::weak_ptr<connection>> connections_;
};

// Whether a Host header value is one of hosts (lower case): compared
// without regard to case; an empty value never is.
bool ishostallowed(std::string_view host, const std::vector<std::string>& hosts);

}  // namespace vantrel::dev
