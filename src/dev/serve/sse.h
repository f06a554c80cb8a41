// Server-Sent Events: the long-lived connections of the open pages, which
// the server tells about builds, stylesheets and findings.
#pragma once

#include <boost/asio.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dev {

class ssestream;

// Every open event stream. Used on the I/O thread only.
class ssehub {
 public:
  // serverid tells this run of the server from earlier ones.
  explicit ssehub(std::string serverid);

  // Takes over a connection whose request asked for the event stream: sends
  // the response head, this server's id and the current findings.
  void join(boost::asio::ip::tcp::socket socket);

  // Sends an event to every stream.
  void send(std::string_view event, std::string_view data);

  // The findings (a JSON array) that every stream is told of, now and when
  // it joins.
  void setfindings(std::string json);

  // Ends every stream.
  void closeall();

 private:
  std::string serverid_;
  std::string findings_ = "[]";
  std::vector<std::weak_ptr<ssestream>> streams_;
};

// One event in the stream's wire form.
std::string eventtext(std::string_view event, std::string_view data);

}  // namespace vantrel::dev
