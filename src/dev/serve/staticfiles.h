// Which file of the served folder a request names, if any. Nothing outside
// the folder is ever named: not through "..", encoded slashes or symbolic
// links, and backups, temporary files and the site's line files never.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

struct fileanswer {
  enum class kind {
    file,      // path is the file to send
    redirect,  // a folder named without its "/": location adds it
    listing,   // the served folder itself, which has no index.html
    missing,   // no such file (a proxy may answer)
    refused,   // never served
  };
  kind what = kind::missing;
  std::string path;
  std::string location;
};

// The answer for a request target ("/a/b.html?x") in the folder root, which
// must be absolute and free of symbolic links.
fileanswer findfile(const std::string& root, std::string_view target, const sitefiles& files);

// The path of a target, percent-decoded; nothing for a target that is not
// a plain path: no leading "/", a bad escape, an encoded "/" or "\", a NUL.
std::optional<std::string> decodepath(std::string_view target);

// Whether a file name is never served: a backup (".BAK"), a temporary file
// of a page being written (".~vt"), a build file (".vant.txt").
bool isrefusedname(std::string_view filename);

// A weak entity tag from a file's size and time of last change.
std::string entitytag(std::uintmax_t size, std::int64_t mtime);

}  // namespace vantrel::dev
