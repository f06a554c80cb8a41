#include "dev/serve/servedfile.h"

namespace vantrel::dev {

namespace {

// The last segment of a key ("/" separated, already reduced).
std::string_view lastsegment(std::string_view key) {
  std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

bool endswith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool startswith(std::string_view s, std::string_view start) {
  return s.substr(0, start.size()) == start;
}

bool iseditorcopy(std::string_view name) {
  if (name.empty()) return false;
  if (name.back() == '~' || name == "4913" || startswith(name, ".#")) return true;
  if (name.size() >= 3 && name.front() == '#' && name.back() == '#') return true;
  for (std::string_view end : {".swp", ".swo", ".swx", ".orig", ".rej"}) {
    if (endswith(name, end)) return true;
  }
  return false;
}

}  // namespace

filekind kindofname(std::string_view path, const sitefiles& files) {
  std::string key = namekey(path);
  std::string_view name = lastsegment(key);
  if (endswith(name, ".bak")) return filekind::backup;
  if (startswith(name, ".~vt")) return filekind::temporary;
  if (endswith(name, ".vant.txt")) return filekind::buildfile;
  if (name == "vantrel.settings.txt" || name == "singletons.dat.txt") return filekind::settings;
  if (files.lineset.count(key) > 0) return filekind::linefile;
  if (iseditorcopy(name)) return filekind::editorcopy;
  return filekind::plain;
}

bool insidefolder(std::string_view folder, std::string_view path) {
  std::string f = namekey(folder);
  std::string p = namekey(path);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
  return p.size() == f.size() || p[f.size()] == '/' || f.back() == '/';
}

bool isservedfile(std::string_view root, std::string_view asked, std::string_view realpath,
                  bool regular, const sitefiles& files) {
  return regular && insidefolder(root, realpath) &&
         kindofname(realpath, files) == filekind::plain &&
         kindofname(asked, files) == filekind::plain;
}

}  // namespace vantrel::dev
