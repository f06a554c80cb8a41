// The web root: the folder the pages go to, whose files are served with
// URLs relative to it ("/index.html", "/css/site.css").
#pragma once

#include <string>
#include <vector>

namespace vantrel::dev {

struct webroot {
  std::string folder;                // absolute, lexically reduced
  std::vector<std::string> outside;  // pages (absolute) that lie outside it
};

// The folder given (relative to the site folder), or else the deepest
// folder that holds every page, but never one above the site folder; the
// site folder itself when there are no pages.
webroot choosewebroot(const std::string& sitefolder, const std::vector<std::string>& pages,
                      const std::string& given);

// The URL path of a file inside the root ("/css/site.css"); empty outside.
std::string urlpathin(const std::string& root, const std::string& file);

}  // namespace vantrel::dev
