// Which file of the web root a request names, if any. Nothing outside the
// root is ever named: not through "..", encoded slashes or symbolic links;
// and no file that the rule of servedfile.h refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dev/serve/devplatform.h"
#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

struct fileanswer {
  enum class kind {
    file,      // opened is the file to send, path its real name
    redirect,  // a folder named without its "/": location adds it
    listing,   // the served folder itself, which has no index.html
    missing,   // no such file (a proxy may answer)
    refused,   // never served
  };
  kind what = kind::missing;
  std::string path;
  std::string location;
  std::optional<openedfile> opened;
};

// The answer for a request target ("/a/b.html?x") in the web root, which
// must be absolute and its real path. The file is opened here, without
// waiting even for a FIFO, and its real name checked after the open.
fileanswer findfile(const std::string& root, std::string_view target, const sitefiles& files);

// The path of a target, percent-decoded; nothing for a target that is not
// a plain path: no leading "/", a bad escape, an encoded "/" or "\", a NUL.
std::optional<std::string> decodepath(std::string_view target);

// A weak entity tag from a file's size and time of last change.
std::string entitytag(std::uintmax_t size, std::int64_t mtime);

}  // namespace vantrel::dev
