/*
 * Tests the real path for lying in the root, then both names for their kind, comparing paths only
 * as casekey gives them.
 */
#include "dev/serve/servedfile.h"

namespace vantrel::dev {

bool insidefolder(std::string_view folder, std::string_view path) {
  std::string f = casekey(folder);
  std::string p = casekey(path);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
  // The character after the shared prefix must be a slash, so /site takes in /site/a but not
  // /site2.
  return p.size() == f.size() || p[f.size()] == '/' || f.back() == '/';
}

bool isservedfile(std::string_view root, std::string_view asked, std::string_view realpath,
                  bool regular, const sitefiles& files) {
  return regular && insidefolder(root, realpath) &&
         kindofname(realpath, files) == sitenamekind::plain &&
         kindofname(asked, files) == sitenamekind::plain;
}

}  // namespace vantrel::dev
