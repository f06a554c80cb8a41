/*
 * Keeps one ssestream for each connection and writes its events in order, one asynchronous write
 * at a time. The hub builds an event's text once and pushes it to the living streams, which queue
 * it and start a write only when none is running. Pending reads and writes own the stream, while
 * the hub and the timers hold weak pointers, so closing the socket ends those operations and frees
 * it. The build number orders changes against page loads. Nothing here is locked, so calls and
 * handlers must share one thread.
 */
#include "dev/serve/sse.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>

#include "dev/serve/percent.h"

namespace vantrel::dev {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// A stream that is this far behind is cut off: its page is not reading.
constexpr std::size_t mostqueued = 64;
constexpr auto writetimeout = 10s;
// A comment now and then finds connections that went away silently.
constexpr auto keepaliveevery = 15s;

// The percent-decoded value of name in a query "a=1&b=2"; empty without one.
std::string queryvalue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) != name || eq == std::string_view::npos) continue;
    std::string value;
    for (std::size_t i = eq + 1; i < pair.size(); ++i) {
      // An escape needs two more characters, and one that is cut short or not hexadecimal is kept
      // as it is: "%2Fa" gives "/a", but "%2" stays "%2".
      bool escape = pair[i] == '%' && i + 2 < pair.size();
      int hi = escape ? hexvalue(pair[i + 1]) : -1;
      int lo = escape ? hexvalue(pair[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        value += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        value += pair[i] == '+' ? ' ' : pair[i];
      }
    }
    return value;
  }
  return {};
}

}  // namespace

class ssestream : public std::enable_shared_from_this<ssestream> {
 public:
  explicit ssestream(tcp::socket socket)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), idle_(socket_.get_executor()) {}

  void start(std::string first) {
    head_.result(http::status::ok);
    head_.version(11);
    head_.set(http::field::content_type, "text/event-stream");
    head_.set(http::field::cache_control, "no-store");
    head_.set(http::field::connection, "keep-alive");
    // The first events wait in the queue while the head is written. As writing_ is already true, a
    // push in the meantime only queues and cannot mix its bytes into the head.
    queue_.push_back(std::move(first));
    writing_ = true;
    armtimeout();
    http::async_write_header(socket_, serializer_,
                             [self = shared_from_this()](boost::system::error_code ec,
                                                         std::size_t) { self->written(ec); });
    watchclose();
    keepalive();
  }

  void push(std::string text) {
    if (!socket_.is_open()) return;
    if (queue_.size() >= mostqueued) {
      close();
      return;
    }
    queue_.push_back(std::move(text));
    if (!writing_) writenext();
  }

  void close() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    idle_.cancel();
  }

  bool open() const { return socket_.is_open(); }

 private:
  // Gives the write about to start ten seconds; written cancels the wait when the write ends in
  // time. Setting a new expiry also cancels the old wait, whose handler then gets an error and
  // returns.
  void armtimeout() {
    timer_.expires_after(writetimeout);
    timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
  }

  void writenext() {
    if (queue_.empty() || !socket_.is_open()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    armtimeout();
    // The buffer only points at the front string, which therefore stays in the queue until the
    // handler runs; a push_back on a deque does not move it.
    net::async_write(socket_, net::buffer(queue_.front()),
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                       self->queue_.pop_front();
                       self->written(ec);
                     });
  }

  void written(boost::system::error_code ec) {
    timer_.cancel();
    if (ec) {
      close();
      return;
    }
    writenext();
  }

  // A page sends nothing on its stream; a read ends only when it goes.
  void watchclose() {
    // This pending read keeps the stream alive between writes. After close it ends with an error,
    // and the stream is freed once no write is pending either.
    socket_.async_read_some(net::buffer(sink_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                              if (ec) {
                                self->close();
                                return;
                              }
                              self->watchclose();
                            });
  }

  void keepalive() {
    idle_.expires_after(keepaliveevery);
    idle_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) {
        self->push(": still here\n\n");
        self->keepalive();
      }
    });
  }

  tcp::socket socket_;
  net::steady_timer timer_;
  net::steady_timer idle_;
  http::response<http::empty_body> head_;
  // The serializer refers to head_, so head_ must be declared first and stay in place until the
  // head is written.
  http::response_serializer<http::empty_body> serializer_{head_};
  std::deque<std::string> queue_;
  bool writing_ = false;
  char sink_[512];
};

// The data "a\nb" gives two data lines, and empty data still gives one. The blank line at the end
// makes the browser deliver the event; event itself must hold no line break.
std::string eventtext(std::string_view event, std::string_view data) {
  std::string text = "event: ";
  text += event;
  text += '\n';
  // Every line of the data is a data line of its own.
  std::size_t at = 0;
  for (;;) {
    std::size_t end = data.find('\n', at);
    text += "data: ";
    text += data.substr(at, end == std::string_view::npos ? end : end - at);
    text += '\n';
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  text += '\n';
  return text;
}

ssehub::ssehub(std::string serverid) : serverid_(std::move(serverid)) {}

void ssehub::join(tcp::socket socket, std::string_view query) {
  auto stream = std::make_shared<ssestream>(std::move(socket));
  // A short retry: a page finds a restarted server at once.
  std::string first =
      "retry: 500\n\n" + eventtext("hello", serverid_) + eventtext("findings", findings_);
  std::string page = queryvalue(query, "page");
  // A missing number gives 0, so any change so far counts as newer.
  unsigned long served = std::strtoul(queryvalue(query, "build").c_str(), nullptr, 10);
  auto changed = pagechanged_.find(page);
  // A page served at build 3 is stale if its own last change, or the last change of all pages, has
  // number 4; a page served at 4 is not.
  bool stale = allchanged_ > served || (changed != pagechanged_.end() && changed->second > served);
  if (!page.empty() && stale) {
    first += eventtext("reload", nlohmann::json{{"pages", {page}}}.dump());
  }
  stream->start(std::move(first));
  std::erase_if(streams_, [](const std::weak_ptr<ssestream>& s) {
    auto locked = s.lock();
    return !locked || !locked->open();
  });
  streams_.push_back(stream);
}

bool ssehub::full() {
  // Ended streams are dropped first, so only open ones count against the limit.
  std::erase_if(streams_, [](const std::weak_ptr<ssestream>& s) {
    auto locked = s.lock();
    return !locked || !locked->open();
  });
  return streams_.size() >= mosteventstreams;
}

void ssehub::pageschanged(const std::vector<std::string>& pages) {
  ++build_;
  for (const std::string& p : pages) pagechanged_[p] = build_;
  send("reload", nlohmann::json{{"pages", pages}}.dump());
}

void ssehub::allchanged() {
  allchanged_ = ++build_;
  send("reload", nlohmann::json{{"all", true}, {"pages", nlohmann::json::array()}}.dump());
}

void ssehub::send(std::string_view event, std::string_view data) {
  std::string text = eventtext(event, data);
  for (auto& weak : streams_) {
    if (auto s = weak.lock()) s->push(text);
  }
}

void ssehub::setfindings(std::string json) {
  // Compared as text: equal findings are not sent again, and a page that opens later gets them
  // from join.
  if (json == findings_) return;
  findings_ = std::move(json);
  send("findings", findings_);
}

void ssehub::closeall() {
  for (auto& weak : streams_) {
    if (auto s = weak.lock()) s->close();
  }
  streams_.clear();
}

}  // namespace vantrel::dev
