/*
 * Builds the completion list for a cursor in two steps: it parses the line up to the cursor, then
 * picks candidates by the kind of file and by whether the cursor stands in the line's name, a
 * quoted text or an open attribute list. Names and ids come from the site's index, everything else
 * from the fixed tables below. Candidates for a quoted text also get an edit that replaces what
 * was typed since the opening quote.
 */
#include "dev/lsp/completion.h"

#include <set>
#include <string_view>

namespace vantrel::dev::lsp {

namespace {

// The protocol's CompletionItemKind numbers used here.
constexpr int kindfunction = 3, kindfield = 5, kindmodule = 9, kindproperty = 10, kindvalue = 12,
              kindevent = 23;

// Offered as the first argument of nv, in htmx and elems files alike.
constexpr std::string_view htmxattributes[] = {
    "hx-get",      "hx-post",   "hx-put",         "hx-patch",   "hx-delete",     "hx-trigger",
    "hx-target",   "hx-swap",   "hx-swap-oob",    "hx-select",  "hx-select-oob", "hx-vals",
    "hx-confirm",  "hx-boost",  "hx-push-url",    "hx-include", "hx-indicator",  "hx-params",
    "hx-headers",  "hx-sync",   "hx-on",          "hx-ext",     "hx-disable",    "hx-encoding",
    "hx-preserve", "hx-prompt", "hx-replace-url", "hx-request", "hx-validate",   "hx-disinherit"};
constexpr std::string_view requestattributes[] = {"hx-get", "hx-post", "hx-put", "hx-patch",
                                                  "hx-delete"};
// Each entry is inserted whole as the trigger text, which is why some carry an interval, a filter
// word or a delay.
constexpr std::string_view events[] = {
    "click",     "change",     "submit",     "input",
    "keyup",     "keydown",    "load",       "revealed",
    "intersect", "mouseenter", "mouseleave", "focus",
    "blur",      "every 1s",   "click once", "keyup changed delay:500ms"};
constexpr std::string_view swaps[] = {"innerHTML", "outerHTML", "beforebegin", "afterbegin",
                                      "beforeend", "afterend",  "delete",      "none"};
constexpr std::string_view alpineattributes[] = {
    "x-data",   "x-init",     "x-show", "x-bind",       "x-on",     "x-text", "x-html",
    "x-model",  "x-for",      "x-if",   "x-transition", "x-effect", "x-ref",  "x-cloak",
    "x-ignore", "x-teleport", "x-id",   "@click",       ":class"};

// The label is what the list shows; insert is the text that goes into the line, with empty quotes
// ready to be filled.
struct termkind {
  std::string_view label, insert, detail;
};
constexpr termkind termkinds[] = {
    {"nv", "nv(\"\", \"\")", "nv(name, value): an attribute name=\"value\""},
    {"v", "v(\"\")", "v(text): the element's inner text, or @file to include a file"},
    {"n", "n(\"\")", "n(name): an attribute without a value"}};

// The detail key is left out when there is no detail, rather than sent as an empty string.
nlohmann::json item(std::string_view label, int kind, std::string_view detail = {}) {
  nlohmann::json i = {{"label", label}, {"kind", kind}};
  if (!detail.empty()) i["detail"] = detail;
  return i;
}

// The quoted text the column stands in (after its opening quote, up to its
// end), if any.
const quoted* inside(const parsedline& p, std::size_t column) {
  // Both ends count as inside, so a cursor directly after an opening quote, where start, end and
  // column are equal, still finds its text.
  for (const quoted& q : p.texts)
    if (column >= q.start && column <= q.end) return &q;
  return nullptr;
}

// Replaces the text from the start of the quoted content to the cursor.
void replacing(nlohmann::json& items, workspace& site, const spot& s, std::size_t from) {
  // The range runs back from the cursor: with the content starting at column 4 and the cursor at
  // 8, the four characters typed are replaced. An item without insertText puts in its label, so
  // every item passed here needs one.
  nlohmann::json range = site.range(s.path, s.line, from, s.column - from);
  for (nlohmann::json& i : items)
    i["textEdit"] = {{"range", range},
                     {"newText", i.value("insertText", i["label"].get<std::string>())}};
}

}  // namespace

nlohmann::json complete(workspace& site, const spot& s) {
  nlohmann::json out = nlohmann::json::array();
  const siteindex& index = site.index();
  filekind kind = index.kindof(s.path);
  const linetext& lines = site.lines(s.path);
  std::string_view line = lines.line(s.line);
  // Parsing stops at the cursor, so a text still being typed shows up as unclosed even if its
  // closing quote already stands further on.
  parsedline p = parseline(line.substr(0, std::min(s.column, line.size())));
  // The set offers a name once however many lines mention it. For a name with both an element and
  // a fragment line, the one that comes first in the index decides the kind shown. The roots "!"
  // and "~" are left out.
  auto names = [&](bool withfragments) {
    std::set<std::string> seen;
    for (const occurrence& o : index.all()) {
      bool fits = o.what == role::element || (withfragments && o.what == role::fragment);
      if (fits && !o.name.empty() && o.name != "!" && o.name != "~" && seen.insert(o.name).second)
        out.push_back(item(o.name, o.what == role::element ? kindfield : kindmodule,
                           o.what == role::element ? "element" : "fragment"));
    }
  };
  const quoted* q = p.ignored ? nullptr : inside(p, s.column);
  if (q && q->closed) q = nullptr;  // the cursor stands after a closed text
  // These items carry no textEdit, so the client decides which typed characters the label
  // replaces. Kinds other than htmx, alpine and tree get an empty list here.
  if (p.ignored || (!q && p.texts.empty() && s.column <= p.nameend)) {
    // The name of a line: in binding files, the elements to bind.
    if (kind == filekind::htmx || kind == filekind::alpine) names(false);
    if (kind == filekind::tree) names(true);
    return out;
  }
  if (q) {
    std::string_view typed = line.substr(q->start, s.column - q->start);
    // The first matching branch wins. In an htmx line, texts outside a list are told apart by
    // field number: 2 takes triggers, 3 request attributes, 5 ids and 6 swaps. A text that matches
    // no branch leaves the list empty.
    if (kind == filekind::tree && q->inlist) {
      names(true);
    } else if (kind == filekind::htmx && !q->inlist && q->field == 2) {
      for (auto e : events) out.push_back(item(e, kindevent, "HTMX trigger"));
    } else if (kind == filekind::htmx && !q->inlist && q->field == 3) {
      for (auto a : requestattributes) out.push_back(item(a, kindproperty, "HTMX request"));
    } else if (kind == filekind::htmx && !q->inlist && q->field == 5) {
      // Ids: every element's id is its name.
      std::set<std::string> seen;
      for (const occurrence& o : index.all())
        if (o.what == role::element && seen.insert(o.name).second) {
          nlohmann::json i = item("#" + o.name, kindvalue, "id of an element");
          out.push_back(i);
        }
    } else if (kind == filekind::htmx && !q->inlist && q->field == 6) {
      for (auto w : swaps) out.push_back(item(w, kindvalue, "HTMX swap"));
    } else if (q->inlist && q->item == "nv" && q->argument == 1 &&
               (kind == filekind::htmx || kind == filekind::elems)) {
      for (auto a : htmxattributes) out.push_back(item(a, kindproperty, "HTMX attribute"));
      // An elems list may hold both families, so the Alpine names are added after the HTMX ones.
      if (kind == filekind::elems)
        for (auto a : alpineattributes) out.push_back(item(a, kindproperty, "Alpine attribute"));
    } else if (q->inlist && (q->item == "nv" || q->item == "n") && q->argument == 1 &&
               kind == filekind::alpine) {
      for (auto a : alpineattributes) out.push_back(item(a, kindproperty, "Alpine attribute"));
    } else if (q->inlist && q->item == "nv" && q->argument == 2 && typed.substr(0, 1) == "#") {
      // Ids are offered for a value only once it begins with "#", since other values are free
      // text.
      std::set<std::string> seen;
      for (const occurrence& o : index.all())
        if (o.what == role::element && seen.insert(o.name).second)
          out.push_back(item("#" + o.name, kindvalue, "id of an element"));
    }
    // The replaced range includes a "#" already typed, so "#ca" becomes "#card" and not "##card".
    replacing(out, site, s, q->start);
    return out;
  }
  // Outside any text, in an attribute list: the term kinds.
  bool attributes = (kind == filekind::elems && p.texts.size() >= 1) || kind == filekind::alpine ||
                    kind == filekind::htmx;
  std::string_view before = line.substr(0, s.column);
  // A list counts as open when the last "[" before the cursor has no "]" after it: "[a], [" is
  // open, "[a], [b]" is not.
  if (attributes && before.rfind('[') != std::string_view::npos &&
      (before.rfind(']') == std::string_view::npos || before.rfind(']') < before.rfind('['))) {
    for (const termkind& t : termkinds) {
      nlohmann::json i = item(t.label, kindfunction, t.detail);
      // The label alone would insert just "nv"; this supplies the call with its parentheses and
      // quotes.
      i["insertText"] = t.insert;
      out.push_back(i);
    }
  }
  return out;
}

}  // namespace vantrel::dev::lsp
