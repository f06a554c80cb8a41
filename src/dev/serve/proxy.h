// Forwarding of requests that match no file to the user's own backend.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::dev {

struct proxytarget {
  std::string host;
  std::string port;
  std::string base;  // a path the request's path is put after, without its last "/"
};

// The backend of a URL "http://host[:port][/path]"; nothing for any other.
std::optional<proxytarget> parseproxy(std::string_view url);

using proxyrequest = boost::beast::http::request<boost::beast::http::string_body>;
using proxyresponse = boost::beast::http::response<boost::beast::http::string_body>;

// Sends the request to the backend and calls done with its answer, or with
// "502 Bad Gateway" when the backend cannot be reached, or answers neither
// in time nor within the size a response may have.
// The backend sees the request's own Host (which the server has checked is
// one of its own names) and X-Forwarded-Host (the same), X-Forwarded-For
// (client, the address the request came from) and X-Forwarded-Proto
// ("http"); such headers the request brought are dropped.
void forward(const boost::asio::any_io_executor& executor, const proxytarget& target,
             proxyrequest request, const std::string& client,
             std::function<void(proxyresponse)> done);

}  // namespace vantrel::dev
