// The pure rules of vantrel-dev serve: what a change asks for, how the
// check's output and a proxy URL are read, how request paths are decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "dev/serve/devplatform.h"
#include "dev/serve/httpserver.h"
#include "dev/serve/inputs.h"
#include "dev/serve/mediatypes.h"
#include "dev/serve/overlayfindings.h"
#include "dev/serve/proxy.h"
#include "dev/serve/reloadscript.h"
#include "dev/serve/servedfile.h"
#include "dev/serve/sitefiles.h"
#include "dev/serve/staticfiles.h"
#include "dev/serve/watcher.h"
#include "dev/serve/webroot.h"
#include "driver/loaders.h"
#include "facts/factstore.h"
#include "textio/sitenames.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel::dev {
namespace {

namespace fs = std::filesystem;

// Goes through the program's own absolutename, so a table row such as "../shared/tree.txt" reaches
// the tested code in the form the program itself gives names.
std::string at(const std::string& folder, const std::string& name) {
  return absolutename(folder, name);
}

// The sets of a sitefiles hold these case keys, while the paths handed to the tested functions
// come from at with their spelling kept. A row such as "SITE.Elems.txt" therefore matches only if
// the tested code folds the case itself.
std::string key(const std::string& folder, const std::string& name) {
  return casekey(absolutename(folder, name));
}

// Nothing is written to disk here: both folders are only names below the temporary folder, and
// classify has to decide from the path, the sets and the setup alone.
TEST(Classify, EachChangeAsksForItsOwnThing) {
  std::string site = (fs::temp_directory_path() / "site").lexically_normal().string();
  std::string prog = (fs::temp_directory_path() / "prog").lexically_normal().string();
  watchsetup setup{site, prog, at(prog, "templates"), at(site, "public")};
  sitefiles files;
  // A page in this set is the build's own output, so its change must ask for nothing, or each
  // build would set off the next. "public/partials/news.html" lies in the web root too but is not
  // in the set, so it asks for a reload.
  files.pageset = {key(site, "public/index.html")};
  // The third name lies outside the site and still asks for a rebuild, because being in the set
  // counts, not the folder. "../elsewhere/x.css" is in no set and outside the web root, so it is
  // ignored.
  files.lineset = {key(site, "build.vant.txt"), key(site, "site.elems.txt"),
                   key(site, "../shared/tree.txt")};
  files.includeset = {key(site, "parts/head.html")};
  // Several rows differ in one respect only. "other.vant.txt" is in no set and rebuilds by its
  // ending, while "notes.txt" does not. The settings file rebuilds beside the program and is
  // ignored under public. The empty path stands for lost notifications, where anything may have
  // changed, so it rebuilds.
  struct change {
    std::string path;
    changekind kind;
  } table[] = {
      {at(site, "public/index.html"), changekind::ignore},
      {at(site, "public/index.BAK"), changekind::ignore},
      {at(site, "public/.~vt42-1.tmp"), changekind::ignore},
      {at(site, "site.elems.txt~"), changekind::ignore},
      {at(site, ".site.elems.txt.swp"), changekind::ignore},
      {at(site, "4913"), changekind::ignore},
      {at(site, "site.elems.txt"), changekind::rebuild},
      {at(site, "SITE.Elems.txt"), changekind::rebuild},
      {at(site, "public/INDEX.html"), changekind::ignore},
      {at(site, "../shared/tree.txt"), changekind::rebuild},
      {at(site, "other.vant.txt"), changekind::rebuild},
      {at(site, "parts/head.html"), changekind::rebuild},
      {at(prog, "templates/meta.html"), changekind::rebuild},
      {at(prog, "vantrel.settings.txt"), changekind::rebuild},
      {at(prog, "singletons.dat.txt"), changekind::rebuild},
      {at(prog, "vantrel-dev"), changekind::ignore},
      {at(site, "public/css/site.css"), changekind::stylesheet},
      {at(site, "public/css/SITE.CSS"), changekind::stylesheet},
      {at(site, "public/img/logo.svg"), changekind::reload},
      {at(site, "public/partials/news.html"), changekind::reload},
      {at(site, "notes.txt"), changekind::ignore},
      {at(site, "site.elems.txt.orig"), changekind::ignore},
      {at(site, "#site.elems.txt#"), changekind::ignore},
      {at(site, "public/vantrel.settings.txt"), changekind::ignore},
      {at(site, "../elsewhere/x.css"), changekind::ignore},
      {"", changekind::rebuild},
  };
  for (const change& c : table) {
    EXPECT_EQ(classify(c.path, files, setup), c.kind) << c.path;
  }
}

// Change notifications handed in by the test: each list is one wait's.
class fakewatch final : public folderwatch {
 public:
  // Accepts each folder without watching it: the watcher hears only of what deliver hands in, so
  // real notifications from the disk cannot disturb the steps.
  bool add(const std::string&, bool) override { return true; }
  // Runs on the watcher's side, against deliver on the test's thread. A queued list is returned at
  // once and whole; the time limit asked for is ignored, which keeps the test quick.
  std::vector<std::string> wait(int) override {
    std::unique_lock lock(mutex_);
    // Once interrupted, lists still queued are no longer handed out and each wait comes back
    // empty.
    if (!queue_.empty() && !interrupted_) {
      std::vector<std::string> next = std::move(queue_.front());
      queue_.pop_front();
      return next;
    }
    // Counted and announced before the short sleep, so that deliver, blocked on the same condition
    // variable, can see the new count as soon as wait_for gives up the mutex.
    ++emptywaits_;
    woke_.notify_all();
    // The two milliseconds only keep a polling watcher from spinning. There is no predicate
    // because an early wake does no harm: the wait then just returns empty sooner.
    woke_.wait_for(lock, std::chrono::milliseconds(2));
    return {};
  }
  // The flag is never cleared, so one fakewatch serves one watcher from its start to its stop.
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    woke_.notify_all();
  }
  // Hands in the changes and waits until the watcher has taken them and is
  // back waiting (two waits without any: the end of the gathering, then the
  // next rest).
  void deliver(std::vector<std::string> changes) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(changes));
    // Reset under the same lock as the push. Empty waits counted while the watcher was at rest
    // would otherwise satisfy the condition as soon as the list was taken, before the changes had
    // been worked through.
    emptywaits_ = 0;
    // Has no time limit, so call it only while a watcher is running and calling wait. The mutex is
    // released during the wait, which is what lets the watcher take the list.
    woke_.wait(lock, [this] { return queue_.empty() && emptywaits_ >= 2; });
  }

 private:
  // Guards the queue, the count and the flag, which the test and the watcher use from different
  // threads. Both sides sleep on woke_, hence notify_all rather than notify_one.
  std::mutex mutex_;
  std::condition_variable woke_;
  std::deque<std::vector<std::string>> queue_;
  int emptywaits_ = 0;
  bool interrupted_ = false;
};

// Binary mode keeps sizes and line ends exactly as given on each platform. The stream is a
// temporary, so the file is closed and complete when the statement ends.
void writefile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Works on a real site on disk with faked notifications. Each step changes files, delivers one
// list of names and checks the batch the watcher reports. Files and recorded statuses carry over
// from step to step, so the order of the steps matters.
TEST(Watcher, LostChangesFoundAgainByTheFilesStatus) {
  fs::path base = fs::temp_directory_path() /
                  ("vantrel-watch-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(base);
  std::string site = (base / "site").lexically_normal().string();
  std::string prog = (base / "prog").lexically_normal().string();
  fs::create_directories(prog);
  // The two pages share one tree and one elements file, and the footer is reached only through the
  // "@parts/footer.html" value in the elements file. The scan has to follow that value for the
  // footer step to ask for a rebuild.
  writefile(base / "site/build.vant.txt",
            "public/index.html, \"index.tree.txt\", \"site.elems.txt\"\n"
            "public/guide.html, \"index.tree.txt\", \"site.elems.txt\"\n");
  writefile(base / "site/index.tree.txt", "body, h1\n");
  writefile(base / "site/site.elems.txt", "h1, \"h1\", [v(\"@parts/footer.html\")]\n");
  writefile(base / "site/parts/footer.html", "<p>footer</p>");
  writefile(base / "site/public/index.html", "<p>old</p>");
  writefile(base / "site/public/css/site.css", "p {}");
  writefile(base / "site/public/img/logo.svg", "<svg/>");
  watchsetup setup{site, prog, at(prog, "templates"), at(site, "public")};
  sitestate state;
  // Must come before the first beginbuild, which dereferences state.files().
  state.setfiles(scansite(site, "build.vant.txt", setup.templatesfolder));
  // Plays the start of a build: it records the status of the files a build reads. After lost
  // notifications the watcher has this record to compare the disk with, so it must be renewed
  // whenever a rebuild was asked for.
  auto beginbuild = [&] {
    state.setreadstatus(
        statusofall(readfiles(*state.files(), setup.programfolder, setup.templatesfolder)));
  };
  beginbuild();
  auto fake = std::make_unique<fakewatch>();
  // The reference is taken before the pointer is moved into the watcher, which owns the object
  // from then on. It may be used only while watch lives.
  fakewatch& events = *fake;
  // The callback fills batches on the watcher's side, so both are reached under this mutex. They
  // are declared before the watcher and so are destroyed after it, as are state and setup.
  std::mutex mutex;
  std::vector<changebatch> batches;
  watcher watch(
      setup, state,
      [&](const changebatch& b) {
        std::lock_guard lock(mutex);
        batches.push_back(b);
      },
      std::move(fake));
  ASSERT_TRUE(watch.start());
  std::string pub = site + "/public/";
  // One row of the scenario. With batch false the watcher must stay silent and the expected values
  // after it are not looked at; with batch true exactly one batch must come and match them.
  struct step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> events;  // "" is a queue run over
    bool batch, rebuild, reloadall;
    std::vector<std::string> stylesheets;
    std::string reason;
  } steps[] = {
      {"the build's own writes, named and lost",
       [&] {
         // index.html changes its size and guide.html is made for the first time, yet no batch may
         // come: both are pages of the build file. The "" among the names forces the comparison by
         // status, so the rule has to hold there as well as for named changes.
         writefile(pub + "index.html", "<p>a new page, longer</p>");
         writefile(pub + "guide.html", "<p>guide</p>");
         writefile(pub + "index.BAK", "<p>old</p>");
         writefile(pub + ".~vt12-1.tmp", "<p>half</p>");
       },
       {pub + "index.html", pub + "index.BAK", pub + ".~vt12-1.tmp", "", pub + "guide.html"},
       false,
       false,
       false,
       {},
       ""},
      {"lost: nothing at all changed", [] {}, {""}, false, false, false, {}, ""},
      {"lost: the shared include changed",
       [&] { writefile(base / "site/parts/footer.html", "<p>the footer</p>"); },
       {pub + "index.html", ""},
       true,
       true,
       false,
       {},
       "parts/footer.html changed"},
      {"lost again after that build began: nothing new", [] {}, {""}, false, false, false, {}, ""},
      {"lost: a stylesheet of the web root",
       [&] { writefile(pub + "css/site.css", "p { color: red }"); },
       {""},
       true,
       false,
       false,
       {"/css/site.css"},
       "public/css/site.css changed"},
      {"lost: a file of the web root made",
       [&] { writefile(pub + "img/new.svg", "<svg/>"); },
       {""},
       true,
       false,
       true,
       {},
       "public/img/new.svg changed"},
      {"lost: a file of the web root deleted",
       [&] { fs::remove(pub + "img/logo.svg"); },
       {""},
       true,
       false,
       true,
       {},
       "public/img/logo.svg changed"},
      {"lost: an elements file put in place with the same size and time",
       [&] {
         fs::path elems = base / "site/site.elems.txt";
         // Read from the old file before it is replaced, then given to the new one after its text
         // is written, since writing would set a new time.
         auto time = fs::last_write_time(elems);
         // Differs from the old text in one digit, "h2" for "h1", so the length stays the same.
         // With the time copied too, neither size nor time shows the change; the status must hold
         // something else that a rename into place alters.
         writefile(base / "site/other.txt", "h2, \"h1\", [v(\"@parts/footer.html\")]\n");
         fs::last_write_time(base / "site/other.txt", time);
         fs::rename(base / "site/other.txt", elems);
       },
       {""},
       true,
       true,
       false,
       {},
       "site.elems.txt changed"},
      {"lost: a settings file made beside the program",
       [&] { writefile(base / "prog/vantrel.settings.txt", "indentation(2)\n"); },
       {""},
       true,
       true,
       false,
       {},
       "../prog/vantrel.settings.txt changed"},
  };
  for (const step& s : steps) {
    {
      // The block releases the mutex before deliver. Held any longer, it would block the watcher's
      // callback, the watcher would never wait again, and deliver would never return.
      std::lock_guard lock(mutex);
      batches.clear();
    }
    // The disk must already be in its new state when the names arrive, because the watcher may
    // compare statuses as soon as it takes the list.
    s.change();
    events.deliver(s.events);
    // deliver has returned, so the watcher is back at rest and its batch, if there is one, is in
    // the vector.
    std::lock_guard lock(mutex);
    if (!s.batch) {
      // The streamed message is evaluated only when the expectation fails, so front() is not
      // called on an empty vector.
      EXPECT_TRUE(batches.empty()) << s.what << ": " << batches.front().reason;
      continue;
    }
    ASSERT_EQ(batches.size(), 1u) << s.what;
    const changebatch& b = batches.front();
    EXPECT_EQ(b.rebuild, s.rebuild) << s.what;
    EXPECT_EQ(b.reloadall, s.reloadall) << s.what;
    EXPECT_EQ(b.stylesheets, s.stylesheets) << s.what;
    std::string reason = b.reason;  // as the system writes names
    std::replace(reason.begin(), reason.end(), '\\', '/');
    EXPECT_EQ(reason, s.reason) << s.what;
    // Without a new record, the step that loses notifications again would still find the footer
    // differing from the old status. Stylesheet and reload steps start no build, and the steps
    // after them still expect no repeat of those changes.
    if (b.rebuild) beginbuild();
  }
  // Stopped before the folder is removed, so that the removal is not taken for changes of the
  // site.
  watch.stop();
  fs::remove_all(base);
}

TEST(Sitefiles, BuildTextGivesPagesAndInputs) {
  // One line for each rule: a comment gives nothing even with a quoted name in it, an empty name
  // is dropped from the inputs, CR LF ends a line like LF, a page name may be quoted or bare, and
  // a line without a comma is no statement.
  std::vector<buildline> lines = readbuildtext(
      "// a comment, \"not.txt\"\n\n"
      "public/index.html, \"index.tree.txt\", \"site.elems.txt\", \"\", \"a.alpine.txt\"\r\n"
      "  \"quoted page.html\", \"t\\\"q.txt\"\n"
      "no comma here\n");
  // An assertion rather than an expectation, because the lines below index the vector.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].page, "public/index.html");
  EXPECT_EQ(lines[0].inputs,
            (std::vector<std::string>{"index.tree.txt", "site.elems.txt", "a.alpine.txt"}));
  EXPECT_EQ(lines[1].page, "quoted page.html");
  EXPECT_EQ(lines[1].inputs, (std::vector<std::string>{"t\"q.txt"}));
  // Only a value that begins with "@" is an include, so "mail@x" gives nothing. The head file is
  // named twice and comes back once, at its first place.
  EXPECT_EQ(readincludenames("a, \"t\", [v(\"@parts/head.html\")]\nb, \"t\", [v(\"@meta.html\")]\n"
                             "c, \"t\", [v(\"@parts/head.html\")]\nd, \"p\", [v(\"mail@x\")]\n"),
            (std::vector<std::string>{"parts/head.html", "meta.html"}));
}

TEST(Sitefiles, BackslashesInNamesStayUnlessTheyEscape) {
  // Without the C++ escapes the last name reads "a\\b\"c\nd" in the build file, and there the
  // backslash escapes a backslash, a quote and a line feed. In "parts\index.tree.txt" the "\i" is
  // no escape and both characters stay; the bare page name keeps its backslash before "x" as well.
  std::vector<buildline> lines =
      readbuildtext("public\\x.html, \"parts\\index.tree.txt\", \"a\\\\b\\\"c\\nd\"\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].page, "public\\x.html");
  EXPECT_EQ(lines[0].inputs, (std::vector<std::string>{"parts\\index.tree.txt", "a\\b\"c\nd"}));
}

TEST(Overlayfindings, ReadTolerantly) {
  using json = nlohmann::json;
  // The output may be a bare array, an object with "findings", or either of the usual texts around
  // an array. "[1403]" in a message is itself a valid JSON array, so the reader must pass over
  // arrays that hold no objects and go on to the real one.
  struct reading {
    std::string output;
    std::size_t count;
  } table[] = {
      {R"([{"file":"a.txt","line":3,"column":1,"severity":"error","code":"x","message":"m","pages":2}])",
       1},
      {R"({"findings":[{"file":"a.txt","line":3},{"file":"b.txt","line":"4"}],"errors":2})", 2},
      {"some note first\n[{\"file\":\"a.txt\",\"line\":1}]\n3 findings\n", 1},
      {"a.txt:1:2: error: cannot read [1403]\n[{\"file\":\"a.txt\",\"line\":1}]\n", 1},
      {"[1403] [2]", 0},
      {"", 0},
      {"not json at all", 0},
      {R"({"nothing":1})", 0},
      {R"([{"file":"a.txt"}, {"file":"b.txt"}])", 2},
  };
  for (const reading& r : table) {
    json found = json::parse(readfindings(r.output));
    ASSERT_TRUE(found.is_array()) << r.output;
    EXPECT_EQ(found.size(), r.count) << r.output;
    // The reader fills in what the check left out: even {"file":"a.txt"} must come back with all
    // seven fields, so the overlay need not test for them.
    for (const json& f : found) {
      for (const char* field : {"file", "line", "column", "severity", "code", "message", "pages"}) {
        EXPECT_TRUE(f.contains(field)) << field << " in " << r.output;
      }
    }
  }
  json one =
      json::parse(readfindings(R"({"findings":[{"file":"b.txt","line":"4","pages":[1,2,3]}]})"));
  // The text "4" becomes the number 4, a list of three pages becomes the count 3, and a missing
  // severity counts as an error.
  EXPECT_EQ(one[0]["line"], 4);
  EXPECT_EQ(one[0]["pages"], 3);
  EXPECT_EQ(one[0]["severity"], "error");
}

TEST(Overlayfindings, TheLineAndTheFileForTheOverlay) {
  fs::path base = fs::temp_directory_path() /
                  ("vantrel-lines-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string site = base.lexically_normal().string();
  // 201 characters with the "X" at column 101, counted from 1, so the cut falls on both sides of
  // it.
  std::string longline = std::string(100, 'a') + "X" + std::string(100, 'b');
  writefile(base / "site.elems.txt", "first\r\nsecond, \"p\"\r\n" + longline + "\n");
  nlohmann::json all = nlohmann::json::parse(addsourcelines(
      R"([{"file": "site.elems.txt", "line": 2, "column": 9},
          {"file": "site.elems.txt", "line": 3, "column": 101},
          {"file": "site.elems.txt", "line": 9, "column": 1},
          {"file": "gone.txt", "line": 1, "column": 1},
          {"file": "", "line": 0, "column": 0}])",
      site));
  ASSERT_EQ(all.size(), 5u);
  std::string path = (base / "site.elems.txt").lexically_normal().string();
  EXPECT_EQ(all[0]["path"], path);
  // The line ends with CR LF in the file; the CR must not be part of the source text.
  EXPECT_EQ(all[0]["source"], "second, \"p\"");
  EXPECT_EQ(all[0]["caret"], 9);
  // A long line around the column: 50 before it, 120 in all, "..." for the rest.
  EXPECT_EQ(all[1]["source"], "..." + std::string(50, 'a') + "X" + std::string(69, 'b') + "...");
  // The caret counts within the shortened text: 3 dots and 50 letters stand before the "X", which
  // puts it at 54. The text shown runs from column 51 to 170 of the line.
  EXPECT_EQ(all[1]["caret"], 54);
  EXPECT_EQ(all[2]["path"], path);
  EXPECT_FALSE(all[2].contains("source"));  // no such line
  EXPECT_FALSE(all[3].contains("source"));
  EXPECT_FALSE(all[4].contains("path"));
  fs::remove_all(base);
}

TEST(Proxy, Urls) {
  struct url {
    std::string text;
    bool good;
    std::string host, port, base;
  } table[] = {
      {"http://127.0.0.1:8000", true, "127.0.0.1", "8000", ""},
      {"http://127.0.0.1:8000/", true, "127.0.0.1", "8000", ""},
      {"http://localhost/api/", true, "localhost", "80", "/api"},
      {"http://[::1]:9000/x", true, "::1", "9000", "/x"},
      {"https://127.0.0.1", false, "", "", ""},
      {"ftp://x", false, "", "", ""},
      {"http://", false, "", "", ""},
      {"http://host:port", false, "", "", ""},
      {"http://user@host", false, "", "", ""},
  };
  // Good rows show the normal form: port 80 when none is given, no brackets around an IPv6 host,
  // and a base without its final slash, so "/api/" gives "/api" and "/" gives an empty base.
  // Another scheme, a missing host, a port that is no number and a user name are refused.
  for (const url& u : table) {
    std::optional<proxytarget> t = parseproxy(u.text);
    ASSERT_EQ(t.has_value(), u.good) << u.text;
    if (!t) continue;
    EXPECT_EQ(t->host, u.host) << u.text;
    EXPECT_EQ(t->port, u.port) << u.text;
    EXPECT_EQ(t->base, u.base) << u.text;
  }
}

TEST(Paths, DecodedOrRefused) {
  // The query and the fragment are cut off before decoding, so the "%2F" in the query does not
  // cause a refusal as it would in the path.
  EXPECT_EQ(decodepath("/public/index.html?x=%2F#y"), "/public/index.html");
  EXPECT_EQ(decodepath("/a%20b/%41.css"), "/a b/A.css");
  // An encoded slash or backslash is refused, not decoded, as it would add a separator the request
  // did not show. The rest are a path without its leading slash, a raw backslash, a zero byte,
  // escapes cut short or not in hex, and a whole URL.
  for (const char* bad : {"public/index.html", "", "/a%2Fb", "/a%2fb", "/a%5Cb", "/a\\b", "/a%00",
                          "/a%", "/a%4", "/a%zz", "http://x/a"}) {
    EXPECT_FALSE(decodepath(bad).has_value()) << bad;
  }
}

// Every kind of file the server never sends, in several spellings: case,
// "\\" for "/", trailing dots and blanks, as Windows reads names.
TEST(Servedfile, EachKindInEverySpelling) {
  std::string site = (fs::temp_directory_path() / "site").lexically_normal().string();
  sitefiles files;
  // Line files are known by this set and not by their endings: "site.elems.txt" is one, while
  // "public/site.elems.txt" is plain. Build files are known by their ending, so
  // "public/other.VANT.TXT" counts without being listed.
  files.lineset = {key(site, "build.vant.txt"), key(site, "site.elems.txt"),
                   key(site, "parts/index.tree.txt"), key(site, "public/index.htmx.txt")};
  struct name {
    const char* path;
    sitenamekind kind;
  } table[] = {
      {"public/index.BAK", sitenamekind::backup},
      {"public/index.bak", sitenamekind::backup},
      {"public/Index.Bak. ", sitenamekind::backup},
      {"public/.~vt123-1.tmp", sitenamekind::temporary},
      {"public/.~VT123-1.TMP", sitenamekind::temporary},
      {"build.vant.txt", sitenamekind::buildfile},
      {"public/other.VANT.TXT", sitenamekind::buildfile},
      {"public/vantrel.settings.txt", sitenamekind::settings},
      {"public/SINGLETONS.DAT.TXT", sitenamekind::settings},
      {"site.elems.txt", sitenamekind::linefile},
      {"SITE.ELEMS.TXT", sitenamekind::linefile},
      {"site.elems.txt.", sitenamekind::linefile},
      {"site.elems.txt  ", sitenamekind::linefile},
      {"parts\\index.tree.txt", sitenamekind::linefile},
      {"PARTS\\INDEX.TREE.TXT", sitenamekind::linefile},
      {"parts/index.tree.txt", sitenamekind::linefile},
      {"public/index.htmx.txt", sitenamekind::linefile},
      {"site.elems.txt~", sitenamekind::editorcopy},
      {"#site.elems.txt#", sitenamekind::editorcopy},
      {".site.elems.txt.swp", sitenamekind::editorcopy},
      {".site.elems.txt.SWO", sitenamekind::editorcopy},
      {".#site.elems.txt", sitenamekind::editorcopy},
      {"public/build.vant.txt.orig", sitenamekind::editorcopy},
      {"public/index.html.rej", sitenamekind::editorcopy},
      {"public/.index.html.SWX", sitenamekind::editorcopy},
      {"public/4913", sitenamekind::editorcopy},
      {"public/index.html", sitenamekind::plain},
      {"public/css/site.css", sitenamekind::plain},
      {"public/bak", sitenamekind::plain},
      {"public/a.BAKE", sitenamekind::plain},
      {"public/notes.txt", sitenamekind::plain},
      {"public/site.elems.txt", sitenamekind::plain},
      {"public/#", sitenamekind::plain},
      {"public/vantrel.settings.txt.html", sitenamekind::plain},
      {"public/a.~vt.html", sitenamekind::plain},
  };
  for (const name& n : table) {
    std::string path = at(site, n.path);
    EXPECT_EQ(kindofname(path, files), n.kind) << n.path;
    // Each kind's own predicate, which the program's writers and publish share.
    EXPECT_EQ(isbackupname(path), n.kind == sitenamekind::backup) << n.path;
    // Comparing with the kind checks both directions: each predicate must hold for its own rows
    // and fail on the rest, so "public/build.vant.txt.orig" is an editor copy and not also a build
    // file. Line files have no predicate here because the path alone cannot tell them.
    EXPECT_EQ(istemporaryname(path), n.kind == sitenamekind::temporary) << n.path;
    EXPECT_EQ(isbuildfilename(path), n.kind == sitenamekind::buildfile) << n.path;
    EXPECT_EQ(issettingsname(path), n.kind == sitenamekind::settings) << n.path;
    EXPECT_EQ(iseditorcopyname(path), n.kind == sitenamekind::editorcopy) << n.path;
  }
}

TEST(Servedfile, OnlyInsideTheRootAndRegular) {
  std::string root = (fs::temp_directory_path() / "site" / "public").lexically_normal().string();
  sitefiles files;
  // Both paths have to pass. They may name different files inside the root, but a second path
  // outside it is refused, and so is a backup name in the first even when the second is plain.
  EXPECT_TRUE(isservedfile(root, at(root, "a.css"), at(root, "a.css"), true, files));
  EXPECT_TRUE(isservedfile(root, at(root, "a.css"), at(root, "CSS/../B.CSS"), true, files));
  EXPECT_FALSE(isservedfile(root, at(root, "a.css"), at(root, "a.css"), false, files));
  EXPECT_FALSE(isservedfile(root, at(root, "a.css"), at(root, "../a.css"), true, files));
  // This path begins with the root's own text but lies in a sibling folder, "publicx", so a bare
  // prefix comparison would let it through.
  EXPECT_FALSE(isservedfile(root, at(root, "a.css"), root + "x/a.css", true, files));
  EXPECT_FALSE(isservedfile(root, at(root, "a.BAK"), at(root, "a.css"), true, files));
  // A folder counts as inside itself, and a slash at the end of the folder's name makes no
  // difference.
  EXPECT_TRUE(insidefolder(root, root));
  EXPECT_TRUE(insidefolder(root + "/", root + "/x"));
  EXPECT_FALSE(insidefolder(root, root + "2/x"));
}

#ifdef _WIN32
// A page that another program opens without any sharing for a moment
// (vantrel asking whether it may replace it) is opened and read once let go.
TEST(Servedfile, AFileHeldForAMomentIsOpenedOnceLetGo) {
  fs::path folder = fs::temp_directory_path() / ("held" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  fs::path page = folder / "page.html";
  std::ofstream(page, std::ios::binary) << "<p>page</p>";
  auto heldwhile = [&page](const std::function<void()>& open) {
    // The share mode 0 makes other opens of the page fail until this handle is closed. It is taken
    // before the thread starts, so the page is already held when the timer begins.
    HANDLE h = CreateFileW(page.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread holder([h] {
      Sleep(20);
      CloseHandle(h);
    });
    open();
    // Joined before returning, so the page has been let go before the next hold or the removal of
    // the folder.
    holder.join();
  };
  heldwhile([&] {
    std::optional<openedfile> opened = openforserving(page.string());
    ASSERT_TRUE(opened.has_value());
    // "<p>page</p>" is 3 + 4 + 4 = 11 bytes.
    EXPECT_EQ(opened->size, 11u);
  });
  heldwhile([&] { EXPECT_EQ(readregularfile(page.string()), "<p>page</p>"); });
  fs::remove_all(folder);
}
#endif

TEST(Webroot, DeepestFolderOfThePages) {
  std::string site = (fs::temp_directory_path() / "site").lexically_normal().string();
  // The root is the deepest folder common to the pages: "public/blog" and "public/news" meet in
  // "public". A given folder wins over that, and pages not below it are counted as outside. A page
  // above the site leaves the root at the site's folder, as does having no pages.
  struct rootcase {
    std::vector<std::string> pages;
    std::string given;
    std::string root;
    std::size_t outside;
  } table[] = {
      {{"public/index.html", "public/guide.html"}, "", "public", 0},
      {{"public/index.html", "public/blog/a.html"}, "", "public", 0},
      {{"public/blog/a.html", "public/news/b.html"}, "", "public", 0},
      {{"index.html"}, "", ".", 0},
      {{"public/index.html", "out/x.html"}, "public", "public", 1},
      {{"public/index.html", "../x.html"}, "", ".", 1},
      {{}, "", ".", 0},
  };
  for (const rootcase& c : table) {
    std::vector<std::string> pages;
    for (const std::string& p : c.pages) pages.push_back(at(site, p));
    webroot root = choosewebroot(site, pages, c.given);
    EXPECT_EQ(root.folder, c.root == "." ? site : at(site, c.root)) << c.pages.size();
    EXPECT_EQ(root.outside.size(), c.outside) << root.folder;
  }
}

TEST(Hosts, OnlyTheServersOwn) {
  // The whole value has to match one of these apart from case: a missing or different port, a dot
  // after the name or more text after the port is refused.
  std::vector<std::string> hosts{"127.0.0.1:8080", "localhost:8080", "[::1]:8080"};
  for (const char* ok : {"127.0.0.1:8080", "LOCALHOST:8080", "[::1]:8080"}) {
    EXPECT_TRUE(ishostallowed(ok, hosts)) << ok;
  }
  for (const char* bad : {"", "evil.example", "evil.example:8080", "127.0.0.1", "localhost:8081",
                          "127.0.0.1:8080.evil.example", "localhost.:8080"}) {
    EXPECT_FALSE(ishostallowed(bad, hosts)) << bad;
  }
}

TEST(Pages, ScriptGoesIntoWholePagesBeforeTheLastBody) {
  // Blank space before the first tag and its case do not matter. A fragment that starts with
  // another tag is no whole page.
  EXPECT_TRUE(iswholepage("<!DOCTYPE html>\n<html>"));
  EXPECT_TRUE(iswholepage("\n<HTML lang=\"en\">"));
  EXPECT_FALSE(iswholepage("<ul class=\"news-list\"><li>x</li></ul>"));
  const std::string tag = "<script src=\"/__vantrel/reload.js?build=7\"></script>";
  // The first "</body>" stays as it is and the script goes before the last one, found although it
  // is in capitals. Without an end tag the script is added at the end. The number 7 ends up in the
  // script's address.
  EXPECT_EQ(injectreloadscript("<html><body>a</body>b</BODY></html>", 7),
            "<html><body>a</body>b" + tag + "</BODY></html>");
  EXPECT_EQ(injectreloadscript("<html>no end", 7), "<html>no end" + tag);
  EXPECT_EQ(mediatype("a/b/site.CSS"), "text/css; charset=utf-8");
  // The dot belongs to the folder "dir.d", so the file has no extension and gets the general type.
  EXPECT_EQ(mediatype("dir.d/noextension"), "application/octet-stream");
  EXPECT_TRUE(ishtmltype(mediatype("index.htm")));
}

// The build file of some statements reads back as exactly their records,
// whatever their names hold: quotes, backslashes, commas, blanks, line ends.
TEST(partialbuild, thebuildfileofsomestatementsreadsbackastheirrecords) {
  siteinputs inputs;
  // Each odd name could break the reading back: "\n" as two characters must not return as a line
  // feed, the backslash ending "h\" must not escape the closing quote, and real line ends in a
  // name must not end the statement. Empty names must keep their place.
  std::vector<buildrec> records{
      {"out/a.html", "t.txt", "e.txt", "", ""},
      {" b, c .html", "t\\x\\n.txt", "say \"hi\".txt", "h\\", "\\\""},
      {"line\nend\r.html", "", "", "", "@a.txt"},
      {"out/d.html", "t.txt", "e.txt", "h.txt", "a.txt"},
  };
  for (const buildrec& r : records) inputs.statements.push_back({r, "", {}, {}});
  fs::path file =
      fs::temp_directory_path() /
      ("vantrel-partial-" +
       std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".vant.txt");
  {
    std::ofstream out(file, std::ios::binary);
    // The numbers are indexes from 0, so the first record is left out on purpose; the comparison
    // below therefore starts at records.begin() + 1.
    out << buildtext(inputs, {1, 2, 3});
  }
  factstore facts;
  loadstate loading;
  consultbuild(facts, loading, file.string());
  fs::remove(file);
  // Copied into a vector so that both sides of the comparison have the same type; the order of the
  // statements is compared as well.
  std::vector<buildrec> read(facts.build.begin(), facts.build.end());
  EXPECT_EQ(read, std::vector<buildrec>(records.begin() + 1, records.end()));
}

}  // namespace
}  // namespace vantrel::dev
