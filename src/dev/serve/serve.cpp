#include "dev/serve/serve.h"

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev/serve/devplatform.h"
#include "dev/serve/httpserver.h"
#include "dev/serve/nativepath.h"
#include "dev/serve/proxy.h"
#include "dev/serve/rebuild.h"
#include "dev/serve/sse.h"
#include "dev/serve/watcher.h"
#include "dev/serve/webroot.h"
#include "driver/driver.h"
#include "textio/process.h"

namespace vantrel::dev {

namespace net = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct serveoptions {
  std::string buildfile;
  int port = 8080;
  bool portgiven = false;
  std::string host = "127.0.0.1";
  std::string proxy;
  std::string root;
  bool open = false;
  // Test seams: the programs that build and check instead of `vantrel`
  // beside this program and its own `check`.
  std::string buildcommand;
  std::string checkcommand;
  // A test seam too: every build whole, nothing learnt of what statements read.
  bool wholebuilds = false;
};

// A folder as the user sees it from the site folder: "public/", or "./".
std::string relativename(const std::string& site, const std::string& folder) {
  std::string rel = nativepath(folder).lexically_relative(nativepath(site)).generic_string();
  if (rel.empty() || rel == ".") return "./";
  return rel + "/";
}

std::string withoutslash(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

std::string urlof(const net::ip::address& address, unsigned short port) {
  std::string host = address.to_string();
  if (address.is_v6()) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port) + "/";
}

bool hascheck(const CLI::App& app) {
  return !app.get_subcommands([](const CLI::App* s) { return s->get_name() == "check"; }).empty();
}

buildsetup makesetup(const serveoptions& o, const std::string& site, bool withcheck) {
  syspathresult self = syspath();
  std::string programfolder = withoutslash(self.dir);
  buildsetup s;
  s.sitefolder = site;
  s.buildargument = o.buildfile;
  s.buildfile = o.buildfile.empty() ? std::string("build.vant.txt") : extend(o.buildfile);
  s.templatesfolder = (nativepath(programfolder) / "templates").string();
  s.buildcommand = {o.buildcommand.empty()
                        ? (nativepath(programfolder) / programfilename("vantrel")).string()
                        : o.buildcommand};
  if (!o.checkcommand.empty()) {
    s.checkcommand = {o.checkcommand};
  } else if (withcheck) {
    s.checkcommand = {self.dir + self.name, "check"};
  }
  s.partialbuilds = !o.wholebuilds;
  return s;
}

// Says where the site is served; the URL of its first page (or of the list
// of pages when none is in the web root).
std::string telltheurl(const net::ip::address& address, unsigned short port,
                       const buildsetup& setup, const sitefiles& files) {
  std::string url = urlof(address, port);
  say("serving " + relativename(setup.sitefolder, setup.webroot) + " at " + url +
      " (Ctrl+C stops)");
  for (const std::string& page : files.pages) {
    std::string path = urlpathin(setup.webroot, page);
    if (path.empty()) continue;
    std::string first = url + path.substr(1);
    say("first page: " + first);
    return first;
  }
  return url;
}

// The findings shown while the build cannot start.
std::string startfailure(const buildresult& r) {
  return json::array({{{"file", ""},
                       {"line", 0},
                       {"column", 0},
                       {"severity", "error"},
                       {"code", ""},
                       {"message", "vantrel could not start: " + r.whynot +
                                       "; trying again after the next change and by itself"},
                       {"pages", 0}}})
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

int runserve(const serveoptions& o, bool withcheck) {
  boost::system::error_code ec;
  net::ip::address address = net::ip::make_address(o.host, ec);
  std::optional<proxytarget> proxy;
  if (!o.proxy.empty()) proxy = parseproxy(o.proxy);
  std::error_code fec;
  std::string site = fs::canonical(fs::current_path(fec), fec).string();
  if (fec) {
    say("cannot read the current folder: " + fec.message());
    return 1;
  }
  buildsetup setup = makesetup(o, site, withcheck);
  // The web root from the pages the build file names, before they exist.
  sitefiles named = scansite(site, setup.buildfile, setup.templatesfolder);
  webroot root = choosewebroot(site, named.pages, o.root);
  setup.webroot = root.folder;
  watchsetup watched{site, withoutslash(syspath().dir), setup.templatesfolder, root.folder};

  net::io_context ioc{1};
  // Ctrl+C is taken from here on; one that comes during the first build ends
  // the server as soon as it runs.
  net::signal_set signals(ioc, SIGINT, SIGTERM);
  ssehub hub(std::to_string(std::chrono::system_clock::now().time_since_epoch().count()));
  sitestate state;
  state.setfiles(named);
  httpserver server(ioc, {site, site, proxy, {}}, state, hub);
  httpserver::listened listened =
      server.listen(address, static_cast<unsigned short>(o.port), !o.portgiven);
  if (!listened.error.empty()) {
    say("cannot listen on " + urlof(address, static_cast<unsigned short>(o.port)) + ": " +
        listened.error);
    return 1;
  }
  if (!address.is_loopback()) {
    say("warning: listening on " + o.host +
        ", not only on this machine: others on the network can read the site");
  }

  builder build(setup, state);
  // The first build runs while Ctrl+C is listened for, so that a long one
  // can be stopped too.
  buildresult first;
  std::atomic<bool> built{false};
  std::thread firstbuild([&] {
    first = build.build();
    build.check(first);
    build.tell(first);
    built = true;
  });
  bool stopped = false;
  signals.async_wait([&](const boost::system::error_code& e, int) { stopped = !e; });
  while (!built && !stopped) ioc.run_for(std::chrono::milliseconds(20));
  if (stopped) {
    say("stopped");
    if (!built) {
      // vantrel finishes its pages by itself; nothing here waits for it.
      std::fflush(stdout);
      std::_Exit(0);
    }
    firstbuild.join();
    return 0;
  }
  firstbuild.join();
  signals.cancel();
  ioc.restart();
  hub.setfindings(first.ran ? first.findings : startfailure(first));
  for (const std::string& page : root.outside) {
    say(nativepath(page).lexically_relative(nativepath(site)).generic_string() +
        " is outside the web root " + relativename(site, root.folder) + "; use --root");
  }
  std::error_code rootec;
  if (!fs::is_directory(nativepath(root.folder), rootec)) {
    say("the web root " + relativename(site, root.folder) + " is no folder");
    return 1;
  }
  server.setroot(realpathof(root.folder).value_or(root.folder), root.folder);
  std::string firstpage = telltheurl(address, listened.port, setup, *state.files());

  rebuilder rebuilds(
      build,
      [&ioc, &hub](const buildresult& r) {
        net::post(ioc, [&hub, r] {
          if (!r.ran) {
            hub.setfindings(startfailure(r));
          } else if (r.checked) {
            hub.setfindings(r.findings);
          } else if (!r.changedpages.empty()) {
            hub.pageschanged(r.changedpages);
          }
        });
      },
      [&hub] { return hub.openpages(); });
  // What each statement reads is learnt on the builds' thread, so that a
  // large site is served as soon as its first build and check are done.
  if (first.ran) rebuilds.learnfirst();
  watcher watch(watched, state, [&](const changebatch& batch) {
    // A build reloads the pages it changed; other files reload every page,
    // without a line (a console written into the site would make the next).
    if (batch.rebuild) rebuilds.request(batch.reason, batch.changed);
    if (!batch.rebuild && !batch.reloadall) {
      sayplain(timeofday() + " " + batch.reason + ": the open pages take the new stylesheet");
    }
    net::post(ioc, [&hub, batch] {
      if (batch.reloadall && !batch.rebuild) {
        hub.allchanged();
      } else if (!batch.stylesheets.empty()) {
        hub.send("css", json{{"paths", batch.stylesheets}}.dump());
      }
    });
  });
  if (!watch.start()) {
    say("the system gives no change notifications here: the folders are looked at every 250 ms");
  }

  if (!first.ran) rebuilds.request("the first build could not start");

  signals.async_wait([&](const boost::system::error_code& e, int) {
    if (e) return;
    say("stopped");
    server.stop();
    hub.closeall();
    ioc.stop();
  });
  server.start();
  if (o.open && !openbrowser(firstpage)) say("could not open a browser");
  ioc.run();
  watch.stop();
  // A build that runs on is not waited for: the server stops within a
  // second of Ctrl+C, and vantrel finishes its pages by itself.
  if (!rebuilds.stopwithin(std::chrono::milliseconds(500))) {
    std::fflush(stdout);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace

command addserve(CLI::App& app) {
  auto options = std::make_shared<serveoptions>();
  CLI::App* serve = app.add_subcommand(
      "serve",
      "Build the site, serve its web root (the folder of its pages) on http://127.0.0.1:8080/, "
      "build it again after every change and reload the open pages");
  serve->add_option("BUILDFILE", options->buildfile,
                    "The build file, as for vantrel (default build.vant.txt; .vant.txt is added)");
  serve
      ->add_option_function<int>(
          "--port",
          [options](const int& port) {
            options->port = port;
            options->portgiven = true;
          },
          "The port (default 8080, or the next free one; 0 lets the system choose)")
      ->check(CLI::Range(0, 65535));
  serve
      ->add_option("--host", options->host,
                   "The address to listen on (default 127.0.0.1; any other one is reachable "
                   "from elsewhere)")
      ->check([](const std::string& host) {
        boost::system::error_code ec;
        net::ip::make_address(host, ec);
        return ec ? "not an IP address: " + host : std::string();
      });
  serve
      ->add_option("--proxy", options->proxy,
                   "Forward every request that matches no file to this backend, e.g. "
                   "http://127.0.0.1:8000")
      ->check([](const std::string& url) {
        return parseproxy(url) ? std::string() : "not an http://host[:port] URL: " + url;
      });
  serve->add_option("--root", options->root,
                    "The folder to serve (default: the deepest folder that holds every page "
                    "of the build file)");
  serve->add_flag("--open", options->open, "Open the default browser on the site");
  // Test seams, not shown in --help.
  serve->add_option("--build-command", options->buildcommand)->group("");
  serve->add_option("--check-command", options->checkcommand)->group("");
  serve->add_flag("--whole-builds", options->wholebuilds)->group("");
  return {serve, [options, &app] { return runserve(*options, hascheck(app)); }};
}

}  // namespace vantrel::dev
