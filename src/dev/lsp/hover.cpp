#include "dev/lsp/hover.h"

#include <algorithm>

#include "assembly/assembly.h"
#include "driver/driver.h"
#include "driver/loaders.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "textio/error.h"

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

// The site's start-up as vantrel runs it (build file, singletons, settings),
// through the overlay; each statement is then rendered by the driver's own
// path, with the page or one node of it taken on the way.
class siterun {
 public:
  explicit siterun(workspace& site) : buffers_(site.overlay()) {
    loadstartup(startup_, loading_, site.buildfile(), none_);
  }
  // The build record of the statement, as the build file gave it.
  const buildrec* record(const workspace& site, const statement& s) const {
    for (const buildrec& r : startup_.build)
      if (absolutepath(site.folder(), r.output) == s.output) return &r;
    return nullptr;
  }
  // The statement's whole page after the three passes; nothing when it is
  // abandoned or refused.
  std::optional<std::string> page(const buildrec& r) {
    factstore facts = startup_;
    stepwatch none;
    return guardedrender(facts, r, none);
  }
  // The text of one name alone on the statement's page records, with the
  // inserts and bindings it holds.
  std::string node(const buildrec& r, std::string_view name) {
    struct taker final : stepwatch {
      std::string_view name;
      std::string text;
      void pagebegins(pagecontext& page) override {
        pagecontext fresh(page.facts);
        text = assemblename(fresh, name);
        if (processmagicinserts(fresh, text) != magicresult::done) return;
        text = processhtmx(fresh, std::move(text));
        text = processalpine(fresh, std::move(text));
      }
    } take;
    take.name = name;
    factstore facts = startup_;
    guardedrender(facts, r, take);
    return take.text;
  }

 private:
  static std::optional<std::string> guardedrender(factstore& facts, const buildrec& r,
                                                  stepwatch& w) {
    try {
      loadstate loading;
      return renderstatement(facts, loading, r, w);
    } catch (const vantrelerror&) {
      return std::nullopt;  // what check reports as a fatal error
    }
  }
  usefilesystem buffers_;
  factstore startup_;
  loadstate loading_;
  stepwatch none_;
};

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
  siterun run(site);
  // An element alone: its start tag where a page places it.
  if (element && !fragment) {
    for (const statement* p : pages) {
      const buildrec* r = run.record(site, *p);
      if (!r) continue;
      if (auto page = run.page(*r))
        if (auto tag = starttag(*page, name))
          return "**" + name + "** on " + std::string(basename(p->output)) + "\n\n" +
                 codeblock(*tag);
    }
  }
  // A fragment, or an element no page shows: its own text.
  for (const statement* p : pages) {
    const buildrec* r = run.record(site, *p);
    if (!r) continue;
    std::string text = run.node(*r, name);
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
