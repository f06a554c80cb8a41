// The HTTP/1.1 server: one session per connection, on one I/O thread.
// Requests are bounded in size and time; a slow or broken client only ever
// holds its own connection.
#pragma once

#include <boost/asio.hpp>
#include <optional>
#include <string>

#include "dev/serve/proxy.h"
#include "dev/serve/sitefiles.h"
#include "dev/serve/sse.h"

namespace vantrel::dev {

struct httpconfig {
  std::string root;                  // the served folder: absolute, no symbolic links
  std::optional<proxytarget> proxy;  // where requests that match no file go
};

class httpserver {
 public:
  httpserver(boost::asio::io_context& ioc, httpconfig config, sitestate& state, ssehub& hub);

  // Listens on address and port, or with nextfree on the first free port
  // from there on. The port listened on, or the system's reason why not.
  struct listened {
    unsigned short port = 0;
    std::string error;
  };
  listened listen(const boost::asio::ip::address& address, unsigned short port, bool nextfree);

  // Accepts connections until stop.
  void start();
  void stop();

 private:
  void acceptnext();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;
  httpconfig config_;
  sitestate& state_;
  ssehub& hub_;
};

}  // namespace vantrel::dev
