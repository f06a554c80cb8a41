/*
 * Decides what kind of file a path names, from its spelling alone and without touching the disk.
 * casekey first brings a name to one comparable form; the key predicates then test its last
 * segment against the fixed names and endings, and expect a key that is already reduced. The
 * public predicates each answer one question, while kindofname asks them in turn and also looks
 * the whole path up among the line files.
 */
#include "textio/sitenames.h"

namespace vantrel {

namespace {

// The name's last segment ("/" or "\" separated).
std::string_view lastsegment(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Whether key (already reduced by casekey) is written as the program writes
// it, in any case.
bool samekey(std::string_view key, std::string_view written) {
  if (key.size() != written.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char c = written[i];
    // Only written is lowered here, so ".BAK" matches a key ending in ".bak"; a key with capitals
    // left in it would never match them.
    if (key[i] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
  }
  return true;
}

bool keyendswith(std::string_view key, std::string_view end) {
  // The size test comes first because the subtraction would wrap round for a key shorter than end.
  return key.size() >= end.size() && samekey(key.substr(key.size() - end.size()), end);
}

// The predicates on a last segment already reduced by casekey.
bool keyisbackup(std::string_view key) { return keyendswith(key, backupsuffix); }
bool keyistemporary(std::string_view key) {
  return key.size() >= temporaryprefix.size() &&
         samekey(key.substr(0, temporaryprefix.size()), temporaryprefix);
}
bool keyisbuildfile(std::string_view key) { return keyendswith(key, buildfilesuffix); }
bool keyissettings(std::string_view key) {
  return samekey(key, settingsfile) || samekey(key, singletonsfile);
}

bool keyiseditorcopy(std::string_view key) {
  if (key.empty()) return false;
  if (key.back() == '~' || key == "4913" || key.starts_with(".#")) return true;
  // Three bytes at least, so that "#" and "##" do not count.
  if (key.size() >= 3 && key.front() == '#' && key.back() == '#') return true;
  for (std::string_view end : {".swp", ".swo", ".swx", ".orig", ".rej"}) {
    if (key.ends_with(end)) return true;
  }
  return false;
}

std::string segmentkey(std::string_view name) { return casekey(lastsegment(name)); }

}  // namespace

std::string casekey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  auto endsegment = [&key] {
    // Windows drops a name's trailing dots and blanks; "." and ".." stay.
    std::size_t start = key.rfind('/') + 1;
    // The search covers the whole key, so for "a/.." it stops at the slash, before start, and the
    // segment is kept; "a/b. ." is cut to "a/b".
    std::size_t end = key.find_last_not_of(". ");
    bool dotsonly = end == std::string::npos || end < start;
    if (!dotsonly) key.resize(end + 1);
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      endsegment();
      key += '/';
    } else {
      key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  endsegment();
  return key;
}

bool isbackupname(std::string_view name) { return keyisbackup(segmentkey(name)); }
bool istemporaryname(std::string_view name) { return keyistemporary(segmentkey(name)); }
bool isbuildfilename(std::string_view name) { return keyisbuildfile(segmentkey(name)); }
bool issettingsname(std::string_view name) { return keyissettings(segmentkey(name)); }
bool iseditorcopyname(std::string_view name) { return keyiseditorcopy(segmentkey(name)); }

sitenamekind kindofname(std::string_view path, const std::unordered_set<std::string>& linefiles) {
  std::string key = casekey(path);
  // A view into key, which must outlive it.
  std::string_view name = lastsegment(key);
  if (keyisbackup(name)) return sitenamekind::backup;
  if (keyistemporary(name)) return sitenamekind::temporary;
  if (keyisbuildfile(name)) return sitenamekind::buildfile;
  if (keyissettings(name)) return sitenamekind::settings;
  // Tested before editors' copies, so a listed "notes.orig" is a line file, but a listed
  // "notes.bak" is still a backup.
  if (linefiles.count(key) > 0) return sitenamekind::linefile;
  if (keyiseditorcopy(name)) return sitenamekind::editorcopy;
  return sitenamekind::plain;
}

}  // namespace vantrel
