/*
 * Accepts TCP connections and answers HTTP requests on them with site files, the reload script,
 * event streams, a list of pages or a proxied response. The accept loop hands each socket to a
 * session, which goes round from reading a request, through choosing an answer, to sending it and
 * reading again, until an error or a response that ends the connection. HTML that may get the
 * reload script takes a detour: a reader thread loads it and posts the result back to the
 * session's executor. A session lives only through the handlers that hold it; the server keeps
 * weak pointers, enough to evict the longest waiting one at the cap. Sessions refer to the
 * server's configuration and counter, so the server must outlive them, and listen and setroot come
 * before start.
 */
#include "dev/serve/httpserver.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <memory>

#include "dev/serve/devplatform.h"
#include "dev/serve/mediatypes.h"
#include "dev/serve/nativepath.h"
#include "dev/serve/reloadscript.h"
#include "dev/serve/staticfiles.h"
#include "dev/serve/webroot.h"

namespace vantrel::dev {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A request must arrive whole in this time, and an idle connection goes
// after it; a response must be taken in the other.
constexpr auto requesttimeout = 15s;
// Set once per response in send, so it bounds the whole transfer and not each write: a large file
// still being taken after a minute is cut off.
constexpr auto responsetimeout = 60s;
// Going over this limit ends the read with header_limit, which onread answers with 431; going over
// the next one gives body_limit and 413.
constexpr std::uint32_t mostheaderbytes = 16 * 1024;
constexpr std::uint64_t mostbodybytes = std::uint64_t{1024} * 1024;
// HTML files up to this size are read (off the I/O thread) to get the
// reload script; larger ones are sent as they are.
constexpr std::uint64_t mostinjectedbytes = std::uint64_t{16} * 1024 * 1024;

using request = http::request<http::string_body>;
using response = http::response<http::string_body>;

// Keep-alive is copied from the request, so a caller that wants the connection ended sets it to
// false afterwards. The body must be in place before prepare_payload, which takes Content-Length
// from it.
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

// Enough for text and for attributes in double quotes; a single quote passes unchanged. Each input
// character is looked at once, so a&b becomes a&amp;b and the new ampersand is not escaped again.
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

// The web root has no index.html: a list of the site's pages instead.
std::string listingpage(const std::string& root, const sitefiles& files) {
  std::string page =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>Pages of this "
      "site</title>\n</head>\n<body>\n<h1>Pages of this site</h1>\n<ul>\n";
  for (const std::string& p : files.pages) {
    std::string url = urlpathin(root, p);
    // A page without a URL under the root cannot be linked and gets no entry.
    if (url.empty()) continue;
    page += "<li><a href=\"" + htmlescaped(url) + "\">" + htmlescaped(url) + "</a></li>\n";
  }
  page += "</ul>\n</body>\n</html>\n";
  return page;
}

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string lowercase(std::string_view s) {
  std::string l(s);
  for (char& c : l) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return l;
}

// The whole of a file, read on a reader thread.
std::optional<std::string> readall(openedfile& f) {
  // Sized by what the file measured when it was opened: bytes added since are not read. The caller
  // has already bounded the size by mostinjectedbytes.
  std::string text(static_cast<std::size_t>(f.size), '\0');
  std::size_t got = 0;
  beast::error_code ec;
  while (got < text.size()) {
    std::size_t n = f.file.read(text.data() + got, text.size() - got, ec);
    if (ec) return std::nullopt;
    // The file shrank after it was opened: what was read counts as the whole, and the resize below
    // cuts off the unused zeros.
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  return text;
}

// The answer to a connection beyond the cap: sent, then the connection ends.
void refuseconnection(tcp::socket socket) {
  // Built once and static, so the buffer given to async_write stays valid until the write ends,
  // however many refusals run at the same time.
  static const std::string busy = [] {
    std::string body = "Too many connections, try again later\n";
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Retry-After: 2\r\nCache-Control: no-store\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  // The socket has to outlive this function; the completion handler holds it until the answer is
  // written or has failed.
  auto held = std::make_shared<tcp::socket>(std::move(socket));
  net::async_write(*held, net::buffer(busy.data(), busy.size()),
                   [held](beast::error_code, std::size_t) {
                     beast::error_code ignored;
                     held->shutdown(tcp::socket::shutdown_both, ignored);
                     held->close(ignored);
                   });
}

// One client connection. It must be owned by a shared_ptr, since each asynchronous step takes
// shared_from_this; when no handler holds it any more, it is destroyed and its socket closes with
// it. At most one read, file job, forward or write is under way at a time.
class session : public connection, public std::enable_shared_from_this<session> {
 public:
  session(tcp::socket socket, const httpconfig& config, sitestate& state, ssehub& hub,
          net::thread_pool& readers, std::atomic<int>& open)
      : stream_(std::move(socket)),
        config_(config),
        state_(state),
        hub_(hub),
        readers_(readers),
        open_(open) {
    ++open_;
  }
  // The last reference can be dropped on a reader thread, where readpage's job holds one, so the
  // counter has to be atomic.
  ~session() override { --open_; }
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  void run() {
    // Puts the first read on the stream's own executor, where the later steps run too. This cannot
    // be done in the constructor, because shared_from_this needs an owner first.
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&session::readnext, shared_from_this()));
  }

  std::optional<std::chrono::steady_clock::time_point> waitingsince() const override {
    return waitingsince_;
  }

  void evict() override {
    // Cleared at once, so that another makeroom before the posted close has run picks a different
    // connection. The close makes the pending read fail, and onread then lets the session go;
    // open_ falls only at that point.
    waitingsince_.reset();
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->stream_.close(); });
  }

 private:
  void readnext() {
    // Stays set until the request has been read whole, so a client that sends slowly counts as
    // waiting just like an idle one.
    waitingsince_ = std::chrono::steady_clock::now();
    // A parser takes one message only, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(mostheaderbytes);
    parser_->body_limit(mostbodybytes);
    stream_.expires_after(requesttimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&session::onread, shared_from_this()));
  }

  void onread(beast::error_code ec, std::size_t) {
    waitingsince_.reset();
    // The client closed between two requests: the normal end of a kept-alive connection.
    if (ec == http::error::end_of_stream) return shutdown();
    if (ec == http::error::header_limit) {
      return sendlast(http::status::request_header_fields_too_large, "Request header too large\n");
    }
    if (ec == http::error::body_limit) {
      return sendlast(http::status::payload_too_large, "Request body too large\n");
    }
    if (ec == beast::error::timeout || ec == net::error::operation_aborted) return shutdown();
    if (ec) {
      // Compares categories, not codes: any error of the HTTP parser gets a 400, while errors of
      // the socket itself end the connection without an answer.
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

  // A page of another site (DNS rebinding) names that site in Host: such a
  // request gets nothing. Only HTTP/1.0 may leave Host out.
  bool ownhost(const request& req) const {
    auto host = req.find(http::field::host);
    if (host == req.end()) return req.version() < 11;
    return ishostallowed(std::string_view(host->value().data(), host->value().size()),
                         config_.hosts);
  }

  // A request that changes something, sent through the proxy from a page
  // of another origin, is refused; without Origin (not from a browser's
  // page) it goes through.
  bool ownorigin(const request& req) const {
    if (req.method() == http::verb::get || req.method() == http::verb::head) return true;
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;
    std::string value = lowercase(std::string_view(origin->value().data(), origin->value().size()));
    // An https origin, or the value null, is refused here.
    if (value.rfind("http://", 0) != 0) return false;
    return ishostallowed(std::string_view(value).substr(7), config_.hosts);
  }

  // The order matters. Host is checked before anything else; the server's own paths come before
  // the files, so no file of the site can hide them; and the method is checked only after the
  // proxy had its chance, since a POST may be meant for it.
  void handle(request req) {
    if (!ownhost(req)) {
      response res = plain(req, http::status::misdirected_request,
                           "This server answers only to its own addresses\n");
      res.keep_alive(false);
      return send(std::move(res));
    }
    std::string_view target(req.target().data(), req.target().size());
    // Without a query or fragment the search gives npos and the whole target is the path; /a?x=1
    // gives /a.
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    bool reading = req.method() == http::verb::get || req.method() == http::verb::head;
    if (path == eventspath && req.method() == http::verb::get) {
      if (hub_.full()) {
        response res = plain(req, http::status::service_unavailable, "Too many event streams\n");
        res.set(http::field::retry_after, "5");
        res.keep_alive(false);
        return send(std::move(res));
      }
      // The stream takes the connection over.
      stream_.expires_never();
      // The hub gets the query without its question mark, or an empty view when there is none.
      // With the socket released and no further read started, this session ends, which is how
      // event streams stay out of the open_ count.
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
    // Holding the pointer keeps this one list alive while the request is handled, so the lookup
    // and the listing page work from the same state.
    std::shared_ptr<const sitefiles> files = state_.files();
    fileanswer found = findfile(config_.root, target, *files);
    using kind = fileanswer::kind;
    if (found.what == kind::missing && config_.proxy) {
      if (!ownorigin(req)) {
        return send(plain(req, http::status::forbidden, "Cross-origin request refused\n"));
      }
      return proxy(std::move(req));
    }
    if (found.what == kind::missing || found.what == kind::refused) return send(notfound(req));
    // Only a path that exists here gets this far; a 405 has to name the methods allowed.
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
                      injectreloadscript(listingpage(config_.urlroot, *files), hub_.build()), {});
    }
    sendfile(std::move(req), std::move(found));
  }

  void sendfile(request req, fileanswer found) {
    std::string_view type = mediatype(found.path);
    openedfile& file = *found.opened;
    // Requests made by htmx carry HX-Request and expect a fragment, so they get the file as it is,
    // as do pages over the size limit.
    if (ishtmltype(type) && req["HX-Request"].empty() && file.size <= mostinjectedbytes) {
      return readpage(std::move(req), std::move(file), type);
    }
    std::string tag = entitytag(file.size, file.mtime);
    if (req[http::field::if_none_match] == tag) return sendnotmodified(req, tag);
    if (req.method() == http::verb::head) {
      // Same headers and length as for GET, but the file's content is never read.
      http::response<http::empty_body> res{http::status::ok, req.version()};
      setheaders(res, req, type, tag);
      res.content_length(file.size);
      return send(std::move(res));
    }
    http::response<http::file_body> res{http::status::ok, req.version()};
    setheaders(res, req, type, tag);
    beast::error_code ec;
    // The body takes over the file already open instead of opening it again by name. file.size is
    // a plain value and is still good after the move.
    res.body().reset(std::move(file.file), ec);
    if (ec) return send(notfound(req));
    res.content_length(file.size);
    send(std::move(res));
  }

  // A page is read on a reader thread; its answer is made back here.
  void readpage(request req, openedfile file, std::string_view type) {
    // Shared by the two handlers below, which use it one after the other and never at once, so it
    // needs no lock. Meanwhile waitingsince_ is empty and makeroom passes this session over.
    auto job = std::make_shared<pagejob>();
    job->req = std::move(req);
    job->file = std::move(file);
    job->type = type;
    net::post(readers_, [self = shared_from_this(), job] {
      job->text = readall(job->file);
      job->file.file.close(job->ignored);
      // stream_ may only be touched on its own executor, so the answer is not sent from the reader
      // thread.
      net::post(self->stream_.get_executor(), [self, job] { self->sendpage(*job); });
    });
  }

  // What travels to the reader thread and back. type is only a view, so the text it points to must
  // outlive the job.
  struct pagejob {
    request req;
    openedfile file;
    std::string_view type;
    // Empty when reading failed, which is answered with 404; an empty file gives an empty string
    // instead.
    std::optional<std::string> text;
    beast::error_code ignored;
  };

  void sendpage(pagejob& job) {
    if (!job.text) return send(notfound(job.req));
    std::string& body = *job.text;
    bool inject = iswholepage(body);
    // Made from the text before the script goes in. The suffix is put before the last character,
    // the closing quote: "abc" becomes "abc-r".
    std::string tag = entitytag(body.size(), job.file.mtime);
    // The page sent is not the file: its tag says so.
    if (inject) tag.insert(tag.size() - 1, "-r");
    // Comes before the injection, so an unchanged page costs no more than the read.
    if (job.req[http::field::if_none_match] == tag) return sendnotmodified(job.req, tag);
    if (inject) body = injectreloadscript(std::move(body), hub_.build());
    sendbody(job.req, http::status::ok, job.type, std::move(body), tag);
  }

  // A 304 has no body by definition, so it needs no Content-Length for the connection to stay
  // open.
  void sendnotmodified(const request& req, const std::string& tag) {
    http::response<http::empty_body> res{http::status::not_modified, req.version()};
    res.set(http::field::etag, tag);
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(req.keep_alive());
    send(std::move(res));
  }

  template <class Fields>
  static void setheaders(Fields& res, const request& req, std::string_view type,
                         const std::string& tag) {
    res.set(http::field::content_type, std::string(type));
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    // The page list and the reload script pass an empty tag and go out without ETag.
    if (!tag.empty()) res.set(http::field::etag, tag);
    res.keep_alive(req.keep_alive());
  }

  void sendbody(const request& req, http::status status, std::string_view type, std::string body,
                const std::string& tag) {
    response res{status, req.version()};
    setheaders(res, req, type, tag);
    // Taken before the body is moved away, or dropped for HEAD.
    std::size_t length = body.size();
    if (req.method() != http::verb::head) res.body() = std::move(body);
    // HEAD: the length of the body a GET would get, without the body.
    res.content_length(length);
    send(std::move(res));
  }

  void proxy(request req) {
    // Read before the request is moved into forward. The response that comes back has its own
    // version and keep-alive, which are replaced by those this client asked for.
    bool keepalive = req.keep_alive();
    unsigned version = req.version();
    beast::error_code ec;
    // With an error code a client that has already gone does not throw here; the address is then
    // the unspecified one, 0.0.0.0.
    std::string client = stream_.socket().remote_endpoint(ec).address().to_string();
    forward(stream_.get_executor(), *config_.proxy, std::move(req), client,
            [self = shared_from_this(), keepalive, version](response res) {
              res.version(version);
              res.keep_alive(keepalive);
              self->send(std::move(res));
            });
  }

  template <class Body>
  void send(http::response<Body> res) {
    // async_write keeps a reference to the message, so it lives on the heap until the handler is
    // done with it.
    auto held = std::make_shared<http::response<Body>>(std::move(res));
    stream_.expires_after(responsetimeout);
    http::async_write(stream_, *held,
                      [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
                        // need_eof is true when keep-alive is off or the response has no length to
                        // mark its end; either way the next request cannot follow on this
                        // connection.
                        if (ec || held->need_eof()) return self->shutdown();
                        self->readnext();
                      });
  }

  // Closes the sending side only, so the client sees the end after the last bytes. No new
  // operation starts, and the socket itself closes when the session is destroyed.
  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Refers to the server's own copy, shared by its sessions and read without a lock.
  const httpconfig& config_;
  sitestate& state_;
  ssehub& hub_;
  net::thread_pool& readers_;
  std::atomic<int>& open_;
  std::optional<std::chrono::steady_clock::time_point> waitingsince_;
};

}  // namespace

// The match is exact and includes the port: LOCALHOST:8080 matches localhost:8080, but localhost
// alone does not. With an empty list everything is refused.
bool ishostallowed(std::string_view host, const std::vector<std::string>& hosts) {
  if (host.empty()) return false;
  std::string h = lowercase(host);
  for (const std::string& allowed : hosts) {
    if (h == allowed) return true;
  }
  return false;
}

httpserver::httpserver(net::io_context& ioc, httpconfig config, sitestate& state, ssehub& hub)
    : ioc_(ioc),
      acceptor_(ioc),
      pause_(ioc),
      config_(std::move(config)),
      state_(state),
      hub_(hub) {}

httpserver::~httpserver() {
  // Waits for a page being read before the members go. readers_ is declared before config_ and
  // open_, so its own destructor would come after theirs, while a running job could still use
  // them.
  readers_.stop();
  readers_.join();
}

httpserver::listened httpserver::listen(const net::ip::address& address, unsigned short port,
                                        bool nextfree) {
  listened result;
  // With nextfree and port 8080 this tries 8080 to 8179.
  for (int tries = 0; tries < (nextfree ? 100 : 1); ++tries) {
    beast::error_code ec;
    tcp::endpoint endpoint(address, static_cast<unsigned short>(port + tries));
    // An acceptor left open by a failed try cannot be opened again. From here on each step runs
    // only if the one before it worked, and address reuse must be set before bind.
    if (acceptor_.is_open()) acceptor_.close(ec);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec && addressreuseallowed())
      acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) {
      // Asked of the socket, because with port 0 the system picks the number.
      result.port = acceptor_.local_endpoint().port();
      result.error.clear();
      std::string self = address.to_string();
      // An IPv6 address stands in brackets in a Host value: ::1 becomes [::1].
      if (address.is_v6()) {
        self.insert(0, 1, '[');
        self += ']';
      }
      config_.hosts.clear();
      for (std::string name :
           {self, std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]")}) {
        name = lowercase(name);
        config_.hosts.push_back(name + ":" + std::to_string(result.port));
        // Clients leave the default port out of Host, so on port 80 both localhost:80 and
        // localhost are taken.
        if (result.port == 80) config_.hosts.push_back(name);
      }
      return result;
    }
    result.error = ec.message();
    // Only a port in use is a reason to try the next one; other errors end the search, and their
    // text is what the caller gets.
    if (ec != net::error::address_in_use) break;
  }
  acceptor_.close();
  return result;
}

// Sessions read these strings by reference and without a lock, so they must not change once
// connections are accepted.
void httpserver::setroot(std::string root, std::string urlroot) {
  config_.root = std::move(root);
  config_.urlroot = std::move(urlroot);
}

void httpserver::start() { acceptnext(); }

// Ends accepting only; sessions already running go on. Closing covers a pending accept and the
// cancel covers a pause after a failed one, whichever is under way.
void httpserver::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
}

// Ends the connection that has waited longest for a request (an idle
// keep-alive one, or one whose request comes too slowly); false when every
// connection is answering.
bool httpserver::makeroom() {
  std::erase_if(connections_, [](const std::weak_ptr<connection>& c) { return c.expired(); });
  std::shared_ptr<connection> oldest;
  for (const std::weak_ptr<connection>& weak : connections_) {
    std::shared_ptr<connection> c = weak.lock();
    // A connection without a waiting time is answering and is never chosen.
    if (!c || !c->waitingsince()) continue;
    if (!oldest || *c->waitingsince() < *oldest->waitingsince()) oldest = std::move(c);
  }
  if (!oldest) return false;
  oldest->evict();
  return true;
}

void httpserver::acceptnext() {
  // Each socket gets a strand of its own, which the session's handlers then run on. The handler
  // holds a bare this, so the server must still exist when it runs.
  acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (!ec) {
      // makeroom only asks the old connection to end, so open_ can be above the cap for a moment
      // after the new session is made.
      if (open_ >= mostconnections && !makeroom()) {
        refuseconnection(std::move(socket));
      } else {
        auto s =
            std::make_shared<session>(std::move(socket), config_, state_, hub_, readers_, open_);
        // The list keeps no more than twice the cap of names of ended ones.
        if (connections_.size() >= 2 * static_cast<std::size_t>(mostconnections)) {
          std::erase_if(connections_,
                        [](const std::weak_ptr<connection>& c) { return c.expired(); });
        }
        connections_.push_back(s);
        s->run();
      }
      return acceptnext();
    }
    // Out of descriptors, say: try again a little later rather than at once
    // and forever.
    pause_.expires_after(100ms);
    pause_.async_wait([this](beast::error_code e) {
      // A cancelled wait arrives with an error, which is how stop keeps the loop from starting
      // again.
      if (!e) acceptnext();
    });
  });
}

}  // namespace vantrel::dev
