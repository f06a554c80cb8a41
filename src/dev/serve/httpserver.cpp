#include "dev/serve/httpserver.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dev/nativepath.h"
#include "dev/serve/devplatform.h"
#include "dev/serve/mediatypes.h"
#include "dev/serve/reloadscript.h"
#include "dev/serve/staticfiles.h"

namespace vantrel::dev {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A request must arrive whole in this time, and a response be taken.
constexpr auto requesttimeout = 30s;
constexpr std::uint32_t mostheaderbytes = 16 * 1024;
constexpr std::uint64_t mostbodybytes = std::uint64_t{1024} * 1024;

using request = http::request<http::string_body>;
using response = http::response<http::string_body>;

response plain(const request& req, http::status status, std::string text) {
  response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(text);
  res.prepare_payload();
  return res;
}

response notfound(const request& req) { return plain(req, http::status::not_found, "Not found\n"); }

std::optional<std::string> readwhole(const std::string& name) {
  std::ifstream in(nativepath(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string htmlescaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string urlpathof(const std::string& root, const std::string& file) {
  std::string rel = nativepath(file).lexically_relative(nativepath(root)).generic_string();
  if (rel.empty() || rel.rfind("..", 0) == 0) return {};
  return "/" + rel;
}

// The served folder has no index.html: a list of the site's pages instead.
std::string listingpage(const std::string& root, const sitefiles& files) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Pages of this "
      "site</title>\n</head>\n<body>\n<h1>Pages of this site</h1>\n<ul>\n";
  for (const std::string& p : files.pages) {
    std::string url = urlpathof(root, p);
    if (url.empty()) continue;
    page += "<li><a href=\"" + htmlescaped(url) + "\">" + htmlescaped(url) + "</a></li>\n";
  }
  page += "</ul>\n</body>\n</html>\n";
  return page;
}

std::int64_t mtimeof(const std::string& name) {
  std::error_code ec;
  auto t = fs::last_write_time(nativepath(name), ec);
  return ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count());
}

class session : public std::enable_shared_from_this<session> {
 public:
  session(tcp::socket socket, const httpconfig& config, sitestate& state, ssehub& hub)
      : stream_(std::move(socket)), config_(config), state_(state), hub_(hub) {}

  void run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&session::readnext, shared_from_this()));
  }

 private:
  void readnext() {
    parser_.emplace();
    parser_->header_limit(mostheaderbytes);
    parser_->body_limit(mostbodybytes);
    stream_.expires_after(requesttimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&session::onread, shared_from_this()));
  }

  void onread(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream) return shutdown();
    if (ec == http::error::header_limit) {
      return sendlast(http::status::request_header_fields_too_large, "Request header too large\n");
    }
    if (ec == http::error::body_limit) {
      return sendlast(http::status::payload_too_large, "Request body too large\n");
    }
    if (ec == beast::error::timeout || ec == net::error::operation_aborted) return shutdown();
    if (ec) {
      if (ec.category() == make_error_code(http::error::bad_target).category()) {
        return sendlast(http::status::bad_request, "Bad request\n");
      }
      return shutdown();
    }
    handle(parser_->release());
  }

  // Answers a request that could not be read, then ends the connection.
  void sendlast(http::status status, std::string text) {
    request req;
    req.version(11);
    req.keep_alive(false);
    send(plain(req, status, std::move(text)));
  }

  void handle(request req) {
    std::string_view target(req.target().data(), req.target().size());
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    bool reading = req.method() == http::verb::get || req.method() == http::verb::head;
    if (path == eventspath && req.method() == http::verb::get) {
      // The stream takes the connection over.
      stream_.expires_never();
      std::size_t question = target.find('?');
      hub_.join(stream_.release_socket(), question == std::string_view::npos
                                              ? std::string_view()
                                              : target.substr(question + 1));
      return;
    }
    if (path == reloadscriptpath && reading) {
      return sendbody(req, http::status::ok, "text/javascript; charset=utf-8",
                      std::string(reloadscript()), {});
    }
    std::shared_ptr<const sitefiles> files = state_.files();
    fileanswer found = findfile(config_.root, target, *files);
    using kind = fileanswer::kind;
    if (found.what == kind::missing && config_.proxy) return proxy(std::move(req));
    if (found.what == kind::missing || found.what == kind::refused) return send(notfound(req));
    if (!reading) {
      response res = plain(req, http::status::method_not_allowed, "Method not allowed\n");
      res.set(http::field::allow, "GET, HEAD");
      return send(std::move(res));
    }
    if (found.what == kind::redirect) {
      response res = plain(req, http::status::moved_permanently, "Moved\n");
      res.set(http::field::location, found.location);
      return send(std::move(res));
    }
    if (found.what == kind::listing) {
      return sendbody(req, http::status::ok, mediatype("index.html"),
                      injectreloadscript(listingpage(config_.root, *files), hub_.build()), {});
    }
    sendfile(req, found.path);
  }

  void sendfile(const request& req, const std::string& name) {
    std::optional<std::string> body = readwhole(name);
    if (!body) return send(notfound(req));
    std::string_view type = mediatype(name);
    bool inject = ishtmltype(type) && iswholepage(*body) && req["HX-Request"].empty();
    std::string tag = entitytag(body->size(), mtimeof(name));
    // The page sent is not the file: its tag says so.
    if (inject) tag.insert(tag.size() - 1, "-r");
    if (req[http::field::if_none_match] == tag) {
      response res{http::status::not_modified, req.version()};
      res.set(http::field::etag, tag);
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(req.keep_alive());
      return send(std::move(res));
    }
    if (inject) *body = injectreloadscript(std::move(*body), hub_.build());
    sendbody(req, http::status::ok, type, std::move(*body), tag);
  }

  void sendbody(const request& req, http::status status, std::string_view type, std::string body,
                const std::string& tag) {
    response res{status, req.version()};
    res.set(http::field::content_type, std::string(type));
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    if (!tag.empty()) res.set(http::field::etag, tag);
    res.keep_alive(req.keep_alive());
    std::size_t length = body.size();
    if (req.method() != http::verb::head) res.body() = std::move(body);
    // HEAD: the length of the body a GET would get, without the body.
    res.content_length(length);
    send(std::move(res));
  }

  void proxy(request req) {
    bool keepalive = req.keep_alive();
    unsigned version = req.version();
    forward(stream_.get_executor(), *config_.proxy, std::move(req),
            [self = shared_from_this(), keepalive, version](response res) {
              res.version(version);
              res.keep_alive(keepalive);
              self->send(std::move(res));
            });
  }

  void send(response res) {
    auto held = std::make_shared<response>(std::move(res));
    stream_.expires_after(requesttimeout);
    http::async_write(stream_, *held,
                      [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
                        if (ec || held->need_eof()) return self->shutdown();
                        self->readnext();
                      });
  }

  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const httpconfig& config_;
  sitestate& state_;
  ssehub& hub_;
};

}  // namespace

httpserver::httpserver(net::io_context& ioc, httpconfig config, sitestate& state, ssehub& hub)
    : ioc_(ioc),
      acceptor_(ioc),
      pause_(ioc),
      config_(std::move(config)),
      state_(state),
      hub_(hub) {}

httpserver::listened httpserver::listen(const net::ip::address& address, unsigned short port,
                                        bool nextfree) {
  listened result;
  for (int tries = 0; tries < (nextfree ? 100 : 1); ++tries) {
    beast::error_code ec;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port + tries));
    if (acceptor_.is_open()) acceptor_.close(ec);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec && addressreuseallowed())
      acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) {
      result.port = acceptor_.local_endpoint().port();
      result.error.clear();
      return result;
    }
    result.error = ec.message();
    if (ec != net::error::address_in_use) break;
  }
  acceptor_.close();
  return result;
}

void httpserver::start() { acceptnext(); }

void httpserver::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
}

void httpserver::acceptnext() {
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      std::make_shared<session>(std::move(socket), config_, state_, hub_)->run();
      return acceptnext();
    }
    // Out of descriptors, say: try again a little later rather than at once
    // and forever.
    pause_.expires_after(100ms);
    pause_.async_wait([this](beast::error_code e) {
      if (!e) acceptnext();
    });
  });
}

}  // namespace vantrel::dev
