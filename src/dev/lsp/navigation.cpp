/*
 * Answers go-to-definition, find-references and rename by looking up the occurrence under the
 * cursor and asking the site's index for the others of its name. Includes and build-line files
 * lead to the start of the file instead. Rename changes nothing itself: it goes through a series
 * of refusals, each of which sets the reason and returns null, and then hands back the edits
 * grouped by file URI.
 */
#include "dev/lsp/navigation.h"

#include <algorithm>

namespace vantrel::dev::lsp {

namespace {

// Includes, files and tags also occur in the index, but they are not fragment or element names, so
// references and rename turn them away.
bool isname(role r) { return r != role::include && r != role::file && r != role::tag; }

// The range is empty, so the editor opens the file at its top with nothing selected.
nlohmann::json filestart(const std::string& path) {
  return {{"uri", pathuri(path)},
          {"range",
           {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
}

bool ordered(const occurrence* a, const occurrence* b) {
  return std::tie(a->path, a->line, a->column) < std::tie(b->path, b->line, b->column);
}

// The roots every page begins from, which no rename may take or give.
bool rootname(std::string_view name) { return name == "!" || name == "~"; }

// The tag a name without an element line is given: the part before its first
// "_", or none.
std::string_view tagfromname(std::string_view name) {
  // "div_card" gives "div"; "card" and "_card" both give an empty tag.
  std::size_t cut = name.find('_');
  return cut == std::string_view::npos ? std::string_view{} : name.substr(0, cut);
}

}  // namespace

nlohmann::json definition(workspace& site, const spot& s) {
  nlohmann::json out = nlohmann::json::array();
  const occurrence* o = site.at(s);
  if (!o) return out;
  const siteindex& index = site.index();
  if (o->what == role::include) {
    out.push_back(
        filestart(index.includepath(o->name, [&](const std::string& p) { return site.text(p); })));
    return out;
  }
  if (o->what == role::file) {
    out.push_back(filestart(absolutepath(site.folder(), o->name)));
    return out;
  }
  if (!isname(o->what)) return out;
  // A sole definition stays in the result even when the cursor is on it, so the request does not
  // come back empty.
  std::vector<const occurrence*> found = index.definitions(o->name);
  // From a fragment line, its element line (and from an element, its fragment):
  // the line itself is where the cursor already is.
  if (found.size() > 1) found.erase(std::remove(found.begin(), found.end(), o), found.end());
  std::sort(found.begin(), found.end(), [](const occurrence* a, const occurrence* b) {
    // Element lines first: a child's tag and attributes are what one looks for.
    if ((a->what == role::element) != (b->what == role::element)) return a->what == role::element;
    // Within the element lines, and within the rest, the order is by path, line and column.
    return ordered(a, b);
  });
  for (const occurrence* d : found) out.push_back(site.location(*d));
  return out;
}

nlohmann::json references(workspace& site, const spot& s, bool declarations) {
  nlohmann::json out = nlohmann::json::array();
  const occurrence* o = site.at(s);
  if (!o || !isname(o->what)) return out;
  std::vector<const occurrence*> found = site.index().references(o->name);
  std::sort(found.begin(), found.end(), ordered);
  for (const occurrence* r : found) {
    // Fragment and element lines are the declarations; other uses are reported whatever the flag
    // says.
    bool declaration = r->what == role::fragment || r->what == role::element;
    if (declaration && !declarations) continue;
    out.push_back(site.location(*r));
  }
  return out;
}

nlohmann::json rename(workspace& site, const spot& s, const std::string& newname,
                      std::string& refused) {
  const occurrence* o = site.at(s);
  if (!o || !isname(o->what)) {
    refused = "only a fragment or element name can be renamed here";
    return nullptr;
  }
  std::string oldname = o->name;
  const siteindex& index = site.index();
  if (rootname(oldname)) {
    refused = "\"" + oldname + "\" is a root of every page and keeps its name";
    return nullptr;
  }
  if (index.definitions(oldname).empty()) {
    refused = "no fragment or element line defines \"" + oldname + "\"";
    return nullptr;
  }
  if (!validname(newname)) {
    refused = "\"" + newname +
              "\" is no name: a name is a letter or \"_\", then letters, digits and \"_\"";
    return nullptr;
  }
  bool haselement = false;
  for (const occurrence* d : index.definitions(oldname)) haselement |= d->what == role::element;
  // Without an element line, "div_card" may become "div_panel", as both give "div", but not
  // "span_card". With an element line the prefix does not matter.
  if (!haselement && tagfromname(oldname) != tagfromname(newname)) {
    refused = "\"" + oldname +
              "\" has no element line, so its tag comes from its name (the part before \"_\"): "
              "\"" +
              newname + "\" would give it another tag";
    return nullptr;
  }
  // This has to come before the clash search, which would otherwise find the name's own
  // occurrences and refuse. The client gets a valid edit with no changes.
  if (newname == oldname) {
    return {{"changes", nlohmann::json::object()}};
  }
  // Any use of the new name blocks the rename, not just a definition, because afterwards the two
  // could not be told apart.
  std::vector<const occurrence*> clash = index.references(newname);
  if (!clash.empty()) {
    std::sort(clash.begin(), clash.end(), ordered);
    const occurrence& c = *clash.front();
    std::string where(basename(c.path));
    // Lines are counted from 0 in the index and from 1 in the message.
    refused = "the name \"" + newname + "\" is already used in " + where + " line " +
              std::to_string(c.line + 1) + ": the two would become one";
    return nullptr;
  }
  std::vector<const occurrence*> found = index.references(oldname);
  std::sort(found.begin(), found.end(), ordered);
  nlohmann::json changes = nlohmann::json::object();
  // The first push_back for a URI turns its new null entry into an array. All ranges refer to the
  // text before the rename, so one edit does not shift the next.
  for (const occurrence* r : found)
    changes[pathuri(r->path)].push_back(
        {{"range", site.range(r->path, r->line, r->column, r->length)}, {"newText", newname}});
  return {{"changes", changes}};
}

}  // namespace vantrel::dev::lsp
