// Server-Sent Events: the long-lived connections of the open pages, which
// the server tells about builds, stylesheets and findings.
#pragma once

#include <boost/asio.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel::dev {

class ssestream;

// At most this many event streams are open at once; one more is answered
// "503 Service Unavailable" with Retry-After.
inline constexpr std::size_t mosteventstreams = 256;

// Every open event stream. Used on the I/O thread only.
class ssehub {
 public:
  // serverid tells this run of the server from earlier ones.
  explicit ssehub(std::string serverid);

  // Takes over a connection whose request asked for the event stream: sends
  // the response head, this server's id and the current findings. query is
  // the request's "page=PATH&build=N": a page served before a build that
  // changed it (its reload went out while it was loading) is told to reload.
  void join(boost::asio::ip::tcp::socket socket, std::string_view query);

  // Whether mosteventstreams streams are open.
  bool full();

  // The number of the last change the pages were told of; a page served now
  // is this recent.
  unsigned long build() const { return build_; }

  // Tells the pages that these pages (URL paths) changed, or every page.
  void pageschanged(const std::vector<std::string>& pages);
  void allchanged();

  // Sends an event to every stream.
  void send(std::string_view event, std::string_view data);

  // The findings (a JSON array) that every stream is told of, now and when
  // it joins.
  void setfindings(std::string json);

  // Ends every stream.
  void closeall();

  // The pages (URL paths) whose event streams are open, as their reload
  // scripts named them; safe from any thread. A page closed a moment ago
  // may still be among them.
  std::vector<std::string> openpages() const;

 private:
  void forgetclosed();

  mutable std::mutex openmutex_;
  std::vector<std::string> openpages_;    // under openmutex_
  std::vector<std::string> streampages_;  // the page of each of streams_
  std::string serverid_;
  std::string findings_ = "[]";
  std::vector<std::weak_ptr<ssestream>> streams_;
  unsigned long build_ = 0;
  unsigned long allchanged_ = 0;
  std::unordered_map<std::string, unsigned long> pagechanged_;
};

// One event in the stream's wire form.
std::string eventtext(std::string_view event, std::string_view data);

}  // namespace vantrel::dev
