#include "dev/serve/sitefiles.h"

#include <filesystem>
#include <sstream>
#include <unordered_map>

#include "dev/serve/devplatform.h"
#include "dev/serve/nativepath.h"
#include "textio/sitenames.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

// A file that is not a regular one (a FIFO, a device) reads as empty and
// never blocks.
std::string readtext(const std::string& name) { return readregularfile(name).value_or(""); }

std::string trim(std::string_view s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

// The quoted texts of a line from at on, read as the term reader reads
// them: a backslash before a quote, a backslash, n or r makes one
// character; any other backslash stays ("parts\index.tree.txt").
std::vector<std::string> quotedtexts(std::string_view line, std::size_t at) {
  std::vector<std::string> texts;
  while ((at = line.find('"', at)) != std::string_view::npos) {
    std::string text;
    ++at;
    for (; at < line.size() && line[at] != '"'; ++at) {
      char next = at + 1 < line.size() ? line[at + 1] : '\0';
      if (line[at] == '\\' && (next == '"' || next == '\\' || next == 'n' || next == 'r')) {
        ++at;
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        continue;
      }
      text += line[at];
    }
    ++at;
    texts.push_back(std::move(text));
    if (at >= line.size()) break;
  }
  return texts;
}

// Adds a name once; seen holds the names of the list.
void addunique(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
               std::string name) {
  if (seen.insert(name).second) list.push_back(std::move(name));
}

}  // namespace

std::string absolutename(const std::string& folder, const std::string& name) {
  return (nativepath(folder) / nativepath(name)).lexically_normal().string();
}

std::vector<buildline> readbuildtext(const std::string& text) {
  std::vector<buildline> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string t = trim(line);
    if (t.empty() || t.rfind("//", 0) == 0) continue;
    std::size_t comma = t.find(',');
    if (comma == std::string::npos) continue;
    buildline b;
    b.page = trim(std::string_view(t).substr(0, comma));
    if (b.page.size() >= 2 && b.page.front() == '"' && b.page.back() == '"') {
      b.page = b.page.substr(1, b.page.size() - 2);
    }
    for (std::string& name : quotedtexts(t, comma + 1)) {
      if (!name.empty()) b.inputs.push_back(std::move(name));
    }
    lines.push_back(std::move(b));
  }
  return lines;
}

std::vector<std::string> readincludenames(const std::string& text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (std::size_t at = 0; (at = text.find("\"@", at)) != std::string::npos;) {
    std::size_t end = text.find_first_of("\"\n", at + 2);
    if (end == std::string::npos) break;
    std::string name = text.substr(at + 2, end - at - 2);
    if (!name.empty()) addunique(names, seen, std::move(name));
    at = end;
  }
  return names;
}

sitefiles scansite(const std::string& sitefolder, const std::string& buildfile,
                   const std::string& templatesfolder) {
  sitefiles files;
  std::unordered_set<std::string> pages, lines, includes;
  addunique(files.linefiles, lines, absolutename(sitefolder, buildfile));
  std::optional<std::string> buildtext = readregularfile(files.linefiles.front());
  files.buildfileread = buildtext.has_value();
  for (buildline& b : readbuildtext(buildtext.value_or(""))) {
    if (!b.page.empty()) addunique(files.pages, pages, absolutename(sitefolder, b.page));
    for (const std::string& input : b.inputs) {
      addunique(files.linefiles, lines, absolutename(sitefolder, input));
    }
  }
  for (std::size_t i = 1; i < files.linefiles.size(); ++i) {
    for (const std::string& name : readincludenames(readtext(files.linefiles[i]))) {
      addunique(files.includes, includes, absolutename(sitefolder, name));
      addunique(files.includes, includes, absolutename(templatesfolder, name));
    }
  }
  for (const std::string& name : files.pages) files.pageset.insert(casekey(name));
  for (const std::string& name : files.includes) files.includeset.insert(casekey(name));
  // Each line file also under its real name, with the links on its way
  // resolved and short names long: once per folder (ten thousand elements
  // files share a few), and for the file itself only when it exists.
  std::unordered_map<std::string, std::string> realfolders;
  for (const std::string& name : files.linefiles) {
    files.lineset.insert(casekey(name));
    fs::path p(name);
    auto [folder, added] = realfolders.try_emplace(p.parent_path().string());
    if (added) folder->second = realpathof(p.parent_path().string()).value_or("");
    if (!folder->second.empty()) {
      files.lineset.insert(casekey((nativepath(folder->second) / p.filename()).string()));
    }
    if (std::optional<std::string> real = realpathof(name)) files.lineset.insert(casekey(*real));
  }
  return files;
}

}  // namespace vantrel::dev
