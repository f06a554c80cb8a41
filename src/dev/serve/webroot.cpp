/*
 * Picks the folder that URL paths start from and turns file names into paths below it. The given
 * name decides first, then the pages, then the site folder. Pages left outside the chosen folder
 * are listed, not refused.
 */
#include "dev/serve/webroot.h"

#include <filesystem>

#include "dev/serve/nativepath.h"
#include "dev/serve/servedfile.h"
#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

webroot choosewebroot(const std::string& sitefolder, const std::vector<std::string>& pages,
                      const std::string& given) {
  webroot root;
  if (!given.empty()) {
    root.folder = absolutename(sitefolder, given);
  } else if (!pages.empty()) {
    fs::path deepest = nativepath(pages.front()).parent_path();
    // With site /s and pages /s/a/x.html and /s/b/y.html, deepest starts as /s/a and climbs to /s
    // at the second page.
    for (const std::string& page : pages) {
      while (!insidefolder(deepest.string(), page) && deepest.has_relative_path()) {
        deepest = deepest.parent_path();
      }
    }
    root.folder = insidefolder(sitefolder, deepest.string()) ? deepest.string() : sitefolder;
  } else {
    root.folder = sitefolder;
  }
  while (root.folder.size() > 1 && (root.folder.back() == '/' || root.folder.back() == '\\') &&
         root.folder[root.folder.size() - 2] != ':') {
    root.folder.pop_back();
  }
  for (const std::string& page : pages) {
    if (!insidefolder(root.folder, page)) root.outside.push_back(page);
  }
  return root;
}

std::string urlpathin(const std::string& root, const std::string& file) {
  if (!insidefolder(root, file)) return {};
  std::string rel = nativepath(file).lexically_relative(nativepath(root)).generic_string();
  if (rel.empty() || rel == "." || rel.rfind("..", 0) == 0) return {};
  return "/" + rel;
}

}  // namespace vantrel::dev
