/*
 * Holds the browser side of live reload as one piece of text, and puts the tag that loads it into
 * served pages. The injected tag carries a build number in its address; the script reads it back
 * from its own src and sends it on when it opens the event stream, together with the page's path.
 * From then on the server's named events drive the page: hello, reload, css and findings. The C++
 * functions keep no state, so they depend only on their arguments.
 */
#include "dev/serve/reloadscript.h"

#include <algorithm>
#include <cctype>

namespace vantrel::dev {

namespace {

// The raw string ends only at a closing parenthesis followed by js and a quote, so the script must
// never contain that sequence. The stream's path is spelled out in the text and must stay equal to
// eventspath; the event names and JSON fields must likewise match what the server sends. When no
// stylesheet link matches the changed paths, all of them are swapped, which covers a sheet pulled
// in by another one. Paths are compared without their query, so a link already swapped once still
// matches the next time. Findings go in as text, not as HTML, so markup quoted in a message is
// shown literally.
constexpr std::string_view script = R"js((() => {
  if (window.__vantreldev) return;
  window.__vantreldev = true;

  // The page's own path as the server names pages: a folder is its index.html.
  function here() {
    let path = decodeURIComponent(location.pathname);
    if (path.endsWith('/')) path += 'index.html';
    return path;
  }

  function pathof(href) {
    try {
      return decodeURIComponent(new URL(href, location.href).pathname);
    } catch {
      return '';
    }
  }

  // A stylesheet is swapped for a fresh copy; the old one goes once the new
  // one has loaded, so the page never shows unstyled.
  function swapstylesheets(paths) {
    const links = [...document.querySelectorAll('link[rel~="stylesheet"]')];
    const matching = links.filter((l) => paths.includes(pathof(l.href)));
    for (const link of matching.length > 0 ? matching : links) {
      const url = new URL(link.href, location.href);
      url.searchParams.set('vantrelreload', String(Date.now()));
      const fresh = link.cloneNode();
      fresh.href = url.href;
      const done = () => link.remove();
      fresh.addEventListener('load', done);
      fresh.addEventListener('error', done);
      link.after(fresh);
    }
  }

  // The findings of the last build, over the page, in a shadow root of its
  // own so that neither the page's styles nor its scripts touch it.
  function showfindings(findings) {
    let host = document.getElementById('vantrel-dev-overlay');
    if (findings.length === 0) {
      if (host) host.remove();
      return;
    }
    if (!host) {
      host = document.createElement('div');
      host.id = 'vantrel-dev-overlay';
      host.attachShadow({ mode: 'open' });
      document.documentElement.appendChild(host);
    }
    const errors = findings.filter((f) => f.severity === 'error').length;
    const warnings = findings.length - errors;
    const root = host.shadowRoot;
    root.replaceChildren();
    const style = document.createElement('style');
    style.textContent = `
      .panel { position: fixed; left: 0; right: 0; bottom: 0; z-index: 2147483647;
        max-height: 50vh; overflow: auto; margin: 0; padding: 12px 16px;
        background: #1e1e1e; color: #f0f0f0; font: 13px/1.45 monospace;
        border-top: 3px solid #d33; box-shadow: 0 -2px 12px rgba(0,0,0,.4); }
      .title { font-weight: bold; margin-bottom: 6px; }
      .finding { white-space: pre-wrap; margin-bottom: 4px; }
      .finding a { color: inherit; }
      .source { margin: 0; color: #f0f0f0; font: inherit; }
      .hint { color: #c8c8c8; }
      .error { color: #ff8080; } .warning { color: #ffd080; } .note { color: #a0c8ff; }
      button { float: right; }`;
    const panel = document.createElement('div');
    panel.className = 'panel';
    const close = document.createElement('button');
    close.textContent = 'Hide';
    close.addEventListener('click', () => host.remove());
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = `vantrel-dev: ${errors} error(s), ${warnings} warning(s) in the last build`;
    panel.append(close, title);
    for (const f of findings) {
      const line = document.createElement('div');
      line.className = `finding ${f.severity}`;
      const where = [f.file, f.line, f.column].filter((x) => x !== '' && x !== 0).join(':');
      // The place opens in an editor that takes vscode:// links; elsewhere
      // the link does nothing.
      if (where && f.path) {
        const link = document.createElement('a');
        const abs = f.path.replace(/\\/g, '/');
        link.href = `vscode://file${abs.startsWith('/') ? '' : '/'}${encodeURI(abs)}:${f.line}:${f.column || 1}`;
        link.textContent = where;
        line.append(link, ': ');
      } else if (where) {
        line.append(`${where}: `);
      }
      line.append(`${f.severity}: ${f.message}${f.code ? ` [${f.code}]` : ''}`);
      if (typeof f.source === 'string') {
        const code = document.createElement('pre');
        code.className = 'source';
        const before = f.source.slice(0, Math.max(0, (f.caret || 1) - 1)).replace(/[^\t]/g, ' ');
        code.textContent = `    ${f.source}\n    ${before}^`;
        line.append(code);
      }
      if (f.hint) {
        const hint = document.createElement('div');
        hint.className = 'hint';
        hint.textContent = `    hint: ${f.hint}`;
        line.append(hint);
      }
      panel.append(line);
    }
    root.append(style, panel);
  }

  // The build the page was served after: the server tells a page that
  // missed a reload while it was loading.
  const me = document.currentScript;
  const built = (me && new URL(me.src, location.href).searchParams.get('build')) || '0';
  let server = null;
  function listen() {
    const events = new EventSource(
      `/__vantrel/events?page=${encodeURIComponent(here())}&build=${encodeURIComponent(built)}`);
    // After the server was restarted its pages may differ: load them again.
    events.addEventListener('hello', (e) => {
      if (server !== null && server !== e.data) location.reload();
      server = e.data;
    });
    events.addEventListener('reload', (e) => {
      const what = JSON.parse(e.data);
      if (what.all || what.pages.includes(here())) location.reload();
    });
    events.addEventListener('css', (e) => swapstylesheets(JSON.parse(e.data).paths));
    events.addEventListener('findings', (e) => showfindings(JSON.parse(e.data)));
    // A refused stream (503 when too many pages are open) is not retried by
    // the browser itself: try again a little later.
    events.addEventListener('error', () => {
      if (events.readyState === EventSource.CLOSED) setTimeout(listen, 5000);
    });
  }
  listen();
})();
)js";

// Changes bytes one for one, so the result has the length of the input and a position found in it
// holds in the original too; injectreloadscript relies on that.
std::string lower(std::string_view s) {
  std::string l(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold for bytes of UTF-8 text.
  std::transform(l.begin(), l.end(), l.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return l;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run and callers need no
// copy.
std::string_view reloadscript() { return script; }

bool iswholepage(std::string_view html) {
  // Only the first 4096 bytes are looked at, which bounds the copy for large pages; substr takes
  // what there is when the text is shorter. A marker that starts later is not seen, and an empty
  // text gives false.
  std::string l = lower(html.substr(0, 4096));
  return l.find("<!doctype") != std::string::npos || l.find("<html") != std::string::npos;
}

// Works on its own copy of the page and returns it. With build 7 the src becomes
// /__vantrel/reload.js?build=7.
std::string injectreloadscript(std::string page, unsigned long build) {
  std::string tag = "<script src=\"";
  tag += reloadscriptpath;
  tag += "?build=" + std::to_string(build) + "\"></script>";
  // The search runs on a lower-case copy, so any mix of cases matches while the page keeps its
  // own. For "Hi" followed by a closing body tag in capitals, the position is 2 and the script
  // lands right after "Hi".
  std::size_t at = lower(page).rfind("</body>");
  // Without this, insert would throw std::out_of_range for npos. The page's size is the last
  // position it accepts, so the tag is appended; an empty page becomes the tag alone.
  if (at == std::string::npos) at = page.size();
  page.insert(at, tag);
  return page;
}

}  // namespace vantrel::dev
