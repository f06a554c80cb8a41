#include "dev/lsp/hover.h"

#include <algorithm>
#include <filesystem>

#include "assembly/assembly.h"
#include "driver/diagnostics.h"
#include "driver/loaders.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "textio/error.h"
#include "textio/process.h"

namespace vantrel::dev::lsp {

namespace {

// How much of a fragment or include a hover shows.
constexpr std::size_t shownlines = 12;

std::string firstlines(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t n = 0; n < shownlines && at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += line;
    out += '\n';
    at = end + 1;
  }
  if (at < text.size()) out += "...\n";
  return out;
}

std::string codeblock(std::string_view text) { return "```html\n" + std::string(text) + "```"; }

// One build statement's records loaded as vantrel loads them, through the
// overlay; the page is rendered from them by the caller.
class pageload {
 public:
  pageload(workspace& site, const statement& s) : buffers_(site.overlay()) {
    std::string dir = syspath().dir;
    guarded([&] { consultsing(facts, loading_, filenamepath(dir, "singletons.dat.txt")); });
    dosettings(facts, dir);
    guarded([&] { consultfrag(facts, loading_, s.tree); });
    guarded([&] { consultelems(facts, loading_, s.elems); });
    guarded([&] { consulthtmx(facts, loading_, s.htmx); });
    guarded([&] { consultalpine(facts, loading_, s.alpine); });
  }
  factstore facts;

 private:
  template <class step>
  static void guarded(step run) {
    try {
      run();
    } catch (const vantrelerror&) {
      // A file that cannot be read leaves its kind empty, as the check reports.
    }
  }
  usefilesystem buffers_;
  loadstate loading_;
};

// The whole page of the statement after the three passes; nothing when the
// assembly or the inserts fail.
std::optional<std::string> wholepage(pageload& load) {
  pagecontext page(load.facts);
  auto text = assemble(page);
  if (!text) return std::nullopt;
  if (processmagicinserts(page, *text) != magicresult::done) return std::nullopt;
  *text = processhtmx(page, std::move(*text));
  return processalpine(page, std::move(*text));
}

// The text of one name alone, with the bindings and inserts it holds.
std::string nodetext(pageload& load, std::string_view name) {
  pagecontext page(load.facts);
  std::string text = assemblename(page, name);
  if (processmagicinserts(page, text) != magicresult::done) return text;
  text = processhtmx(page, std::move(text));
  return processalpine(page, std::move(text));
}

// The start tag that holds id="name" in the page text, from its "<" to its ">".
std::optional<std::string> starttag(std::string_view page, std::string_view name) {
  std::string id = "id=\"" + std::string(name) + "\"";
  std::size_t at = page.find(id);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t open = page.rfind('<', at);
  if (open == std::string_view::npos) return std::nullopt;
  bool inquotes = false;
  std::size_t close = open;
  for (; close < page.size(); ++close) {
    if (page[close] == '"') inquotes = !inquotes;
    if (page[close] == '>' && !inquotes) break;
  }
  if (close == page.size()) return std::nullopt;
  return std::string(page.substr(open, close + 1 - open)) + "\n";
}

// The statements to render for a name in path: those that read path first.
std::vector<const statement*> pagesfor(const siteindex& index, const std::string& path) {
  std::vector<const statement*> out;
  for (const statement& s : index.statements()) out.push_back(&s);
  std::stable_sort(out.begin(), out.end(), [&](const statement* a, const statement* b) {
    auto reads = [&](const statement* s) {
      return s->tree == path || s->elems == path || s->htmx == path || s->alpine == path;
    };
    return reads(a) && !reads(b);
  });
  return out;
}

}  // namespace

std::optional<std::string> hover(workspace& site, const spot& s) {
  const occurrence* o = site.at(s);
  if (!o) return std::nullopt;
  const siteindex& index = site.index();
  if (o->what == role::include || o->what == role::file) {
    std::string path =
        o->what == role::include
            ? index.includepath(o->name, [&](const std::string& p) { return site.text(p); })
            : absolutepath(site.folder(), o->name);
    auto text = site.text(path);
    if (!text) return "*" + o->name + "*: no such file";
    if (o->what == role::file && o->field == 1) return std::nullopt;  // the page, not yet written
    return "**" + o->name + "**\n\n" + codeblock(firstlines(*text));
  }
  if (o->what == role::tag) return std::nullopt;
  std::string name = o->name;
  bool element = false, fragment = false;
  for (const occurrence* d : index.definitions(name))
    (d->what == role::element ? element : fragment) = true;
  if (!element && !fragment) return "**" + name + "**: no fragment or element line defines it";
  std::vector<const statement*> pages = pagesfor(index, o->path);
  // An element alone: its start tag where a page places it.
  if (element && !fragment) {
    for (const statement* p : pages) {
      pageload load(site, *p);
      if (auto page = wholepage(load))
        if (auto tag = starttag(*page, name))
          return "**" + name + "** on " + std::filesystem::path(p->output).filename().string() +
                 "\n\n" + codeblock(*tag);
    }
  }
  // A fragment, or an element no page shows: its own text.
  for (const statement* p : pages) {
    pageload load(site, *p);
    std::string text = nodetext(load, name);
    if (text.empty()) continue;
    std::string_view shown(text);
    std::size_t first = shown.find_first_not_of(" \n\r");
    if (first != std::string_view::npos) shown.remove_prefix(first);
    std::string shownhover = "**" + name + "** (";
    shownhover += fragment ? "fragment" : "element";
    shownhover += ")\n\n";
    shownhover += codeblock(firstlines(shown));
    return shownhover;
  }
  return "**" + name + "**: renders as empty text";
}

}  // namespace vantrel::dev::lsp
