/*
 * Passes a request to a backend over a connection of its own and hands the complete answer, or a
 * 502 page, to a callback. parseproxy splits the configured URL into the target; forward starts a
 * proxycall, which goes through resolve, connect, write and read as a chain of asynchronous steps.
 * Each step's handler holds a shared pointer to the call, which keeps it alive until the chain
 * ends. An error at any step leads to fail, so done_ is called once, from there or from answered.
 */
#include "dev/serve/proxy.h"

#include <boost/beast/core.hpp>
#include <chrono>
#include <memory>

namespace vantrel::dev {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Connect, write and read each get this time anew, so an answer may take up to 90 s once the name
// is resolved.
constexpr auto backendtimeout = 30s;
// 67108864 bytes. A longer body makes the read end with an error, which the client sees as a 502;
// without this limit Beast applies its own, smaller one.
constexpr std::uint64_t mostresponsebytes = std::uint64_t{64} * 1024 * 1024;

// Headers that belong to one connection, not to the message.
void dropconnectionheaders(http::fields& f) {
  // Used in both directions. Transfer-Encoding goes too, because the body is held whole as a
  // string and prepare_payload frames it again by its length.
  for (http::field name : {http::field::connection, http::field::keep_alive,
                           http::field::proxy_connection, http::field::te, http::field::trailer,
                           http::field::upgrade, http::field::transfer_encoding}) {
    f.erase(name);
  }
}

class proxycall : public std::enable_shared_from_this<proxycall> {
 public:
  proxycall(net::any_io_executor executor, proxytarget target, proxyrequest request,
            std::string client, std::function<void(proxyresponse)> done)
      : resolver_(executor),
        stream_(executor),
        target_(std::move(target)),
        request_(std::move(request)),
        client_(std::move(client)),
        done_(std::move(done)) {}

  void run() {
    dropconnectionheaders(request_);
    // With base "/api" a request for "/v1?x=2" asks the backend for "/api/v1?x=2"; the base has
    // lost its last "/", so none is doubled.
    request_.target(target_.base + std::string(request_.target()));
    for (const char* name :
         {"X-Forwarded-Host", "X-Forwarded-For", "X-Forwarded-Proto", "Forwarded"}) {
      request_.erase(name);
    }
    auto host = request_.find(http::field::host);
    if (host == request_.end()) {
      request_.set(http::field::host, target_.host + ":" + target_.port);
    } else {
      request_.set("X-Forwarded-Host", std::string(host->value()));
    }
    request_.set("X-Forwarded-For", client_);
    request_.set("X-Forwarded-Proto", "http");
    // Has to follow dropconnectionheaders, which would erase the Connection header set here. The
    // connection serves one exchange and is shut down in answered.
    request_.keep_alive(false);
    request_.prepare_payload();
    parser_.body_limit(mostresponsebytes);
    resolver_.async_resolve(
        target_.host, target_.port,
        [self = shared_from_this()](beast::error_code ec,
                                    const tcp::resolver::results_type& found) {
          if (ec) return self->fail(ec);
          self->stream_.expires_after(backendtimeout);
          self->stream_.async_connect(
              found, [self](beast::error_code ec2, const tcp::endpoint&) { self->connected(ec2); });
        });
  }

 private:
  void connected(beast::error_code ec) {
    if (ec) return fail(ec);
    stream_.expires_after(backendtimeout);
    http::async_write(
        stream_, request_, [self = shared_from_this()](beast::error_code ec2, std::size_t) {
          if (ec2) return self->fail(ec2);
          self->stream_.expires_after(backendtimeout);
          http::async_read(self->stream_, self->buffer_, self->parser_,
                           [self](beast::error_code ec3, std::size_t) { self->answered(ec3); });
        });
  }

  void answered(beast::error_code ec) {
    if (ec) return fail(ec);
    proxyresponse response = parser_.release();
    dropconnectionheaders(response);
    response.prepare_payload();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    done_(std::move(response));
  }

  void fail(beast::error_code ec) {
    proxyresponse response{http::status::bad_gateway, request_.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = "vantrel-dev: the backend at http://" + target_.host + ":" + target_.port +
                      " did not answer: " + ec.message() + "\n";
    response.prepare_payload();
    done_(std::move(response));
  }

  tcp::resolver resolver_;
  beast::tcp_stream stream_;
  // The asynchronous operations refer to the stream, buffer, request and parser until their
  // handlers run, so these are members and not locals of a step.
  beast::flat_buffer buffer_;
  proxytarget target_;
  proxyrequest request_;
  std::string client_;
  http::response_parser<http::string_body> parser_;
  std::function<void(proxyresponse)> done_;
};

}  // namespace

std::optional<proxytarget> parseproxy(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
  url.remove_prefix(scheme.size());
  std::size_t slash = url.find('/');
  std::string_view authority = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : url.substr(slash);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  proxytarget t;
  std::size_t colon = authority.rfind(':');
  if (authority.front() == '[') {
    // An IPv6 address in brackets.
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(authority.substr(1, close - 1));
    // Only a colon right behind the bracket starts a port, since the address has colons itself:
    // "[::1]:8080" has its bracket at 4 and the colon at 5, so the host is "::1" and the port
    // "8080".
    colon = authority.size() > close + 1 && authority[close + 1] == ':' ? close + 1
                                                                        : std::string_view::npos;
  } else {
    t.host = std::string(authority.substr(0, colon));
  }
  t.port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  if (t.host.empty() || t.port.empty() ||
      t.port.find_first_not_of("0123456789") != std::string::npos || t.port.size() > 5) {
    return std::nullopt;
  }
  t.base = std::string(path);
  return t;
}

void forward(const net::any_io_executor& executor, const proxytarget& target, proxyrequest request,
             const std::string& client, std::function<void(proxyresponse)> done) {
  // The call must be owned by a shared pointer before run, which uses shared_from_this. This
  // pointer goes at the end of the line; from then on the pending handler is the owner.
  std::make_shared<proxycall>(executor, target, std::move(request), client, std::move(done))->run();
}

}  // namespace vantrel::dev
