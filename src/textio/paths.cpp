/*
 * Turns names into absolute, reduced paths and answers questions about a name's last component,
 * working on text alone. joinpath drives the path side: absoluteform tries the name and then the
 * folder, appendwithseparator puts the pieces together, and reducepath works on the finished
 * whole. Platform differences come in through namestyle and the current folders through the
 * folderquery callbacks, so nothing is kept between calls. Two separator tests exist side by side:
 * issep takes only the platform's own, while splits also takes "/" on Windows.
 */
#include "textio/paths.h"

#include "textio/charclass.h"
#include "textio/sitenames.h"

namespace vantrel {

namespace {

bool isasciiletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned char fold(char c, bool foldcase) {
  auto b = static_cast<unsigned char>(c);
  return foldcase ? tolowerbyte(b) : b;
}

// Wildcard match with one point of return for the last *, which is enough for
// * and ? and stays linear in practice.
bool wildmatch(std::string_view p, std::string_view s, bool foldcase) {
  std::size_t pi = 0, si = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == '*') {
      // The * matches nothing at first; resume is the entry position just after what it has taken.
      // A later * replaces both marks, so only the newest one is ever widened.
      star = pi++;
      resume = si;
    } else if (pi < p.size() && (p[pi] == '?' || fold(p[pi], foldcase) == fold(s[si], foldcase))) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // After a mismatch the last * takes one more byte and the pattern behind it starts again.
      // With *.txt on a.b.txt, the try at the first dot fails on b, and the one at the second dot
      // succeeds.
      pi = star + 1;
      si = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// The Windows forms of an absolute or drive-bound name. Only the platform's
// own separator counts in them ("\" on Windows): "/" is an ordinary byte of a
// name here, so `/x` joined to a folder stays inside it.
bool issep(char c, namestyle style) { return c == style.separator(); }
bool isdriveabsolute(std::string_view n, namestyle style) {
  return n.size() >= 3 && isasciiletter(n[0]) && n[1] == ':' && issep(n[2], style);
}
bool isnetworkname(std::string_view n, namestyle style) {
  return n.size() >= 2 && issep(n[0], style) && issep(n[1], style);
}
bool isdriverelative(std::string_view n, namestyle style) {
  // A bare "C:" counts here too, and so does "C:/x", because issep does not take "/" on Windows.
  return n.size() >= 2 && isasciiletter(n[0]) && n[1] == ':' && !isdriveabsolute(n, style);
}

// The drive part of an absolute folder: "C:", or "\\server\share" for a
// network folder.
std::string_view driveof(std::string_view folder, namestyle style) {
  if (folder.size() >= 2 && folder[1] == ':') return folder.substr(0, 2);
  if (!isnetworkname(folder, style)) return {};
  // Starts behind the two leading separators and passes the server, one separator and the share:
  // \\server\share\x gives \\server\share, without a separator at its end.
  std::size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    while (i < folder.size() && !issep(folder[i], style)) ++i;
    if (part == 0 && i < folder.size()) ++i;
  }
  return folder.substr(0, i);
}

void appendwithseparator(std::string& base, std::string_view rest, namestyle style) {
  if (base.empty() || !issep(base.back(), style)) base += style.separator();
  base += rest;
}

// name made absolute when it is in one of the absolute or drive-bound forms;
// empty when it is relative.
std::string absoluteform(std::string_view name, namestyle style, const folderquery& folders) {
  if (!style.windows) return name.starts_with('/') ? std::string(name) : std::string();
  if (isdriveabsolute(name, style) || isnetworkname(name, style)) return std::string(name);
  // Rooted but without a drive: \x takes the drive or share of the current folder, so with C:\work
  // it becomes C:\x.
  if (!name.empty() && issep(name[0], style)) {
    std::string current = folders.current();
    std::string full(driveof(current, style));
    full += name;
    return full;
  }
  if (isdriverelative(name, style)) {
    // With C:\work current on drive C, C:a.txt becomes C:\work\a.txt. Only this Windows branch
    // calls ondrive.
    std::string full = folders.ondrive(name[0]);
    appendwithseparator(full, name.substr(2), style);
    return full;
  }
  return {};
}

}  // namespace

std::size_t lastcomponentstart(std::string_view name, namestyle style) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (style.splits(name[i - 1])) return i;
  }
  return 0;
}

bool haswildcards(std::string_view name, namestyle style) {
  return name.substr(lastcomponentstart(name, style)).find_first_of("*?") != std::string_view::npos;
}

bool namematches(std::string_view pattern, std::string_view entry, bool foldcase) {
  std::string dotted(entry);
  if (dotted.find('.') == std::string::npos) dotted += '.';
  if (wildmatch(pattern, dotted, foldcase)) return true;
  // A pattern with its own dot has had its full chance. One without gets a second try with a dot
  // added, which is how readme matches the entry readme, by now compared as "readme.".
  if (pattern.find('.') != std::string_view::npos) return false;
  std::string dottedpattern(pattern);
  dottedpattern += '.';
  return wildmatch(dottedpattern, dotted, foldcase);
}

std::string backupfor(std::string_view name, namestyle style) {
  std::size_t start = lastcomponentstart(name, style);
  std::size_t dot = name.rfind('.');
  std::string backup(name);
  // The dot must lie in the last component: dir.d/file keeps its folder and gets the suffix
  // appended. Testing dot == start first also keeps name[dot - 1] from reading before the name
  // when the dot is its first byte.
  if (dot != std::string_view::npos && dot >= start && (dot == start || name[dot - 1] != '.')) {
    backup.resize(dot);
  }
  backup += backupsuffix;
  return backup;
}

bool isdevicename(std::string_view name) {
  if (name.ends_with(':')) name.remove_suffix(1);
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  std::string n;
  for (char c : name) n += upper(c);
  if (n == "PRN") return true;
  return n.size() == 4 && (n.starts_with("LPT") || n.starts_with("COM")) && n[3] >= '1' &&
         n[3] <= '9';
}

bool isreservedname(std::string_view name) {
  // Windows rules apply on every platform here, so both "/" and "\" end a folder part.
  name = name.substr(lastcomponentstart(name, namestyle{true}));
  if (name.ends_with(':')) name.remove_suffix(1);
  // Cuts at the first dot, not the last, so nul.tar.gz is still NUL.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  std::string n;
  for (char c : name) n += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  if (n == "CON" || n == "PRN" || n == "AUX" || n == "NUL" || n == "CONIN$" || n == "CONOUT$") {
    return true;
  }
  if (n.size() != 4 || !(n.starts_with("COM") || n.starts_with("LPT"))) return false;
  // The digits, and the superscript one, two and three of the ANSI code page.
  auto last = static_cast<unsigned char>(n[3]);
  return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

std::string_view afterprogramname(std::string_view commandline) {
  std::string_view s = skipblanks(commandline);
  std::size_t end;
  if (s.starts_with('"')) {
    end = s.find('"', 1);
    // Without a closing quote the program name takes the whole line and no arguments remain.
    end = end == std::string_view::npos ? s.size() : end + 1;
  } else {
    end = s.find(' ');
    if (end == std::string_view::npos) end = s.size();
  }
  return s.substr(end);
}

std::string_view skipblanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

void reducepath(std::string& full, namestyle style) {
  const char sep = style.separator();
  // Reads past the end give a zero byte, so the look-ahead below needs no length checks.
  auto at = [&](std::size_t i) { return i < full.size() ? full[i] : '\0'; };
  auto componentends = [&](std::size_t i) { return i >= full.size() || full[i] == sep; };
  std::size_t i = 0;
  while (i < full.size()) {
    if (full[i] != sep) {
      ++i;
      continue;
    }
    if (at(i + 1) == '.' && at(i + 2) == '.' && componentends(i + 3)) {
      std::size_t previous = i == 0 ? std::string::npos : full.rfind(sep, i - 1);
      if (previous == std::string::npos) return;
      // Erases the previous component and the ".." but keeps the separators on both sides:
      // /a/b/../c becomes /a//c. Going back to the earlier separator lets the next round remove
      // the double one, giving /a/c.
      full.erase(previous + 1, i + 3 - (previous + 1));
      i = previous;
    } else if (at(i + 1) == '.' && i + 2 < full.size() && full[i + 2] == sep) {
      // i stays where it is, since the separator that moves up may begin another "." or "..".
      full.erase(i, 2);
    } else if (at(i + 1) == '.' && i + 2 == full.size()) {
      // A root keeps its separator: "C:\." is "C:\", "/." is "/".
      bool root = i == 0 || (i == 2 && full[1] == ':');
      full.resize(root ? i + 1 : i);
      return;
    } else if (at(i + 1) == sep && (i != 0 || !style.windows)) {
      full.erase(i, 1);
    } else {
      ++i;
    }
  }
}

std::string joinpath(std::string_view dir, std::string_view name, namestyle style,
                     const folderquery& folders) {
  // An absolute name wins and dir is ignored; an empty result means relative.
  std::string full = absoluteform(name, style, folders);
  if (full.empty()) {
    std::string base = absoluteform(dir, style, folders);
    if (base.empty()) {
      base = folders.current();
      if (!dir.empty()) appendwithseparator(base, dir, style);
    }
    appendwithseparator(base, name, style);
    full = std::move(base);
  }
  // Reduction comes last, over the joined text, so a ".." in name can climb out of dir: /w/out
  // with ../a.txt gives /w/a.txt.
  reducepath(full, style);
  return full;
}

}  // namespace vantrel
