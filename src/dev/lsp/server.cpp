// The server's loop. One thread reads messages and queues them; the main
// thread answers them in order and, once the changes have been quiet for the
// delay, checks the site and publishes its diagnostics. Only the main thread
// touches the workspace.
#include "dev/lsp/server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dev/lsp/completion.h"
#include "dev/lsp/diagnostics.h"
#include "dev/lsp/hover.h"
#include "dev/lsp/navigation.h"
#include "dev/lsp/outline.h"
#include "dev/lsp/pathcodes.h"
#include "dev/lsp/transport.h"
#include "dev/lsp/workspace.h"
#include "textio/console.h"
#include "textio/process.h"

namespace vantrel::dev {

namespace lsp {

namespace {

using json = nlohmann::json;
using clock = std::chrono::steady_clock;

// The protocol's error codes.
constexpr int methodnotfound = -32601, invalidparams = -32602, internalerror = -32603,
              requestfailed = -32803, servernotinitialized = -32002;

void silent(std::string_view) {}

// The messages read so far; closed at the end of the input.
class inbox {
 public:
  void put(std::optional<json> message) {
    std::lock_guard<std::mutex> hold(lock_);
    if (message)
      queue_.push_back(std::move(*message));
    else
      closed_ = true;
    ready_.notify_one();
  }
  // The next message; nothing when the deadline passes first, or (with
  // ended set) when the input has ended and all is taken.
  std::optional<json> take(std::optional<clock::time_point> deadline, bool& ended) {
    std::unique_lock<std::mutex> hold(lock_);
    auto some = [&] { return !queue_.empty() || closed_; };
    if (deadline)
      ready_.wait_until(hold, *deadline, some);
    else
      ready_.wait(hold, some);
    ended = queue_.empty() && closed_;
    if (queue_.empty()) return std::nullopt;
    json m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<json> queue_;
  bool closed_ = false;
};

std::string findbuildfile(const std::string& folder, const std::string& given) {
  if (!given.empty()) {
    std::string name = given;
    if (name.size() < 9 || name.substr(name.size() - 9) != ".vant.txt") name += ".vant.txt";
    return absolutepath(folder, name);
  }
  return absolutepath(folder, "build.vant.txt");
}

class server {
 public:
  explicit server(lspoptions options) : options_(std::move(options)) {}

  int run() {
    auto box = std::make_shared<inbox>();
    // The reader stays until the process ends: a thread's end does not go
    // well with every runtime this builds for, and main ends with _Exit.
    std::thread([box] {
      transport in;
      for (;;) {
        std::optional<json> m = in.read();
        bool last = !m.has_value();
        box->put(std::move(m));
        if (last) return;
      }
    }).detach();
    for (;;) {
      bool ended = false;
      std::optional<json> m = box->take(due_, ended);
      if (m) {
        if (!handle(*m)) return shutdown_ ? 0 : 1;
      } else if (ended) {
        return 1;
      }
      if (due_ && clock::now() >= *due_) {
        due_.reset();
        publish();
      }
    }
  }

 private:
  void reply(const json& id, json result) {
    out_.send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void fail(const json& id, int code, const std::string& message) {
    out_.send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }
  void notify(const std::string& method, json params) {
    out_.send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  void later() { due_ = clock::now() + std::chrono::milliseconds(options_.delay); }

  void publish() {
    if (!site_) return;
    std::map<std::string, json> now;
    try {
      now = sitediagnostics(*site_);
    } catch (const std::exception&) {
      setconsolesink(silent);
      return;  // the findings stay as they were until the next change
    }
    published_.publish(now, [&](const std::string& uri, const json& list) {
      notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", list}});
    });
  }

  // The site, made on the first need: from the build file given, the
  // workspace root, or the folder of a document.
  void startsite(const std::string& folder) {
    if (site_ || folder.empty()) return;
    std::string build = findbuildfile(folder, options_.buildfile);
    if (options_.buildfile.empty() && !isfile(build)) return;
    std::string templates = absolutepath(syspath().dir, "templates");
    site_ = std::make_unique<workspace>(build, templates);
    // Relative names in the site (pages, includes) are relative to its folder.
    enterfolder(site_->folder());
  }

  json capabilities() {
    return {{"textDocumentSync",
             {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"renameProvider", true},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", {"\"", "#", "-", "["}}}},
            {"documentSymbolProvider", true},
            {"foldingRangeProvider", true}};
  }

  // False once the loop is to end.
  bool handle(const json& m) {
    if (!m.is_object()) return true;
    std::string method = m.value("method", "");
    if (method.empty()) return true;  // a response: this server asks the client nothing
    bool request = m.contains("id");
    json id = request ? m["id"] : json();
    json params = m.value("params", json::object());
    try {
      if (method == "exit") return false;
      if (method == "initialize") {
        std::string root;
        if (params.contains("rootUri") && params["rootUri"].is_string())
          root = uripath(params["rootUri"].get<std::string>());
        else if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array() &&
                 !params["workspaceFolders"].empty())
          root = uripath(params["workspaceFolders"][0].value("uri", ""));
        else if (params.contains("rootPath") && params["rootPath"].is_string())
          root = params["rootPath"].get<std::string>();
        if (root.empty()) root = currentfolder();
        startsite(root);
        reply(id,
              {{"capabilities", capabilities()}, {"serverInfo", {{"name", "vantrel-dev lsp"}}}});
        return true;
      }
      if (method == "initialized") {
        if (site_) later();
        return true;
      }
      if (method == "shutdown") {
        shutdown_ = true;
        reply(id, nullptr);
        return true;
      }
      if (method == "workspace/didChangeWatchedFiles") {
        // A file changed on disk: the index and the findings may be old.
        if (site_) {
          site_->changed();
          later();
        }
        return true;
      }
      if (method.rfind("textDocument/did", 0) == 0) {
        document(method, params);
        return true;
      }
      if (!request) return true;  // notifications this server has no use for
      if (!site_) {
        fail(id, servernotinitialized, "no build file found: open the site's folder");
        return true;
      }
      answer(method, id, params);
    } catch (const json::exception& e) {
      if (request) fail(id, invalidparams, e.what());
    } catch (const std::exception& e) {
      // A fault in one answer (memory, a file that vanished) must not end the
      // editor's session.
      if (request) fail(id, internalerror, e.what());
    }
    return true;
  }

  void document(const std::string& method, const json& params) {
    const json& doc = params.at("textDocument");
    std::string path = uripath(doc.at("uri").get<std::string>());
    // No build file in the workspace folder: the nearest one above the document.
    std::string folder = absolutepath(path, "..");
    for (std::size_t depth = 0; !site_ && depth < 256; ++depth) {
      startsite(folder);
      std::string up = absolutepath(folder, "..");
      if (up == folder) break;
      folder = up;
    }
    if (!site_) return;
    if (method == "textDocument/didOpen") {
      site_->open(path, doc.at("text").get<std::string>());
    } else if (method == "textDocument/didChange") {
      // Whole texts, as this server asks; a client that sends ranges anyway
      // gets them applied in order.
      std::string text = site_->text(path).value_or("");
      for (const json& change : params.at("contentChanges")) {
        if (!change.contains("range")) {
          text = change.at("text").get<std::string>();
          continue;
        }
        linetext lines(text);
        const json& range = change["range"];
        auto offset = [&](const json& position) {
          std::size_t line = position.at("line").get<std::size_t>();
          if (line >= lines.lines()) return text.size();
          return lines.offset(
              line, bytecolumn(lines.line(line), position.at("character").get<std::size_t>()));
        };
        std::size_t from = std::min(offset(range.at("start")), text.size());
        std::size_t to = std::max(from, std::min(offset(range.at("end")), text.size()));
        text.replace(from, to - from, change.at("text").get<std::string>());
      }
      site_->open(path, std::move(text));
    } else if (method == "textDocument/didClose") {
      site_->close(path);
    } else {
      site_->changed();
    }
    later();
  }

  void answer(const std::string& method, const json& id, const json& params) {
    workspace& site = *site_;
    site.forget();  // files on disk may have changed since the last answer
    std::string path;
    spot at;
    if (params.contains("textDocument")) {
      path = uripath(params["textDocument"].at("uri").get<std::string>());
      if (params.contains("position")) at = site.fromprotocol(path, params["position"]);
    }
    if (method == "textDocument/definition") {
      reply(id, definition(site, at));
    } else if (method == "textDocument/references") {
      bool declarations = params.value("context", json::object()).value("includeDeclaration", true);
      reply(id, references(site, at, declarations));
    } else if (method == "textDocument/rename") {
      std::string refused;
      json edit = rename(site, at, params.at("newName").get<std::string>(), refused);
      if (refused.empty())
        reply(id, edit);
      else
        fail(id, requestfailed, refused);
    } else if (method == "textDocument/hover") {
      std::optional<std::string> text = hover(site, at);
      setconsolesink(silent);
      if (!text) {
        reply(id, nullptr);
        return;
      }
      json result = {{"contents", {{"kind", "markdown"}, {"value", *text}}}};
      if (const occurrence* o = site.at(at))
        result["range"] = site.range(o->path, o->line, o->column, o->length);
      reply(id, result);
    } else if (method == "textDocument/completion") {
      reply(id, {{"isIncomplete", false}, {"items", complete(site, at)}});
    } else if (method == "textDocument/documentSymbol") {
      reply(id, symbols(site, path));
    } else if (method == "textDocument/foldingRange") {
      reply(id, folding(site, path));
    } else {
      fail(id, methodnotfound, "no such method: " + method);
    }
  }

  lspoptions options_;
  transport out_;
  std::unique_ptr<workspace> site_;
  publisher published_;
  std::optional<clock::time_point> due_;
  bool shutdown_ = false;
};

}  // namespace

}  // namespace lsp

int runlsp(const lspoptions& options) {
  // Standard output carries the protocol: no console text may reach it.
  setconsolesink(lsp::silent);
  lsp::server s(options);
  return s.run();
}

}  // namespace vantrel::dev
