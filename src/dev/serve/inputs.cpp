#include "dev/serve/inputs.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "dev/serve/sitefiles.h"
#include "driver/driver.h"
#include "driver/loaders.h"
#include "facts/factstore.h"
#include "textio/console.h"
#include "textio/error.h"
#include "textio/filesystem.h"
#include "textio/paths.h"
#include "textio/sitenames.h"
#include "textio/threads.h"

namespace vantrel::dev {

namespace {

void dropconsole(std::string_view) {}

// The real file system, with every name the recording thread asks about
// noted; other threads' calls (there are none in the server) pass as they are.
class recordingfs final : public forwardingfilesystem {
 public:
  recordingfs(filesystem& base, std::string site)
      : forwardingfilesystem(base), site_(std::move(site)) {}

  // Where the names go from now on; nullptr notes nothing.
  void into(statementinputs* target) { target_ = target; }

  // Every call that reads or looks for a name notes it; the rest forward.
  filehandle openread(const std::string& name) override {
    note(name);
    return forwardingfilesystem::openread(name);
  }
  bool queryentry(const std::string& name, entryinfo& info) override {
    note(name);
    return forwardingfilesystem::queryentry(name, info);
  }
  bool listfolder(const std::string& folder,
                  const std::function<void(std::string_view)>& each) override {
    notefolder(folder);
    return forwardingfilesystem::listfolder(folder, each);
  }
  lookup findentry(const std::string& name) override {
    note(name);
    return forwardingfilesystem::findentry(name);
  }
  bool statusof(const std::string& name, vantrel::filestatus& status) override {
    note(name);
    return forwardingfilesystem::statusof(name, status);
  }

 private:
  void note(const std::string& name) {
    if (!target_ || name.empty()) return;
    if (haswildcards(name, names())) {
      // A pattern matches by the folder's entries: any change there counts.
      std::string folder = absolutename(site_, name);
      notefolder(folder.substr(0, folder.find_last_of("/\\") + 1));
      return;
    }
    target_->names.insert(casekey(absolutename(site_, name)));
  }
  void notefolder(const std::string& folder) {
    if (!target_) return;
    std::string key = casekey(absolutename(site_, folder.empty() ? std::string(".") : folder));
    if (std::find(target_->folders.begin(), target_->folders.end(), key) == target_->folders.end())
      target_->folders.push_back(key);
  }

  std::string site_;
  statementinputs* target_ = nullptr;
};

// The start-up as vantrel runs it, then the statements given, each noted.
class recordrun {
 public:
  recordrun(const std::string& site, const std::string& buildargument)
      : files_(realfilesystem(), site), use_(files_) {
    setconsolesink(dropconsole);
    std::size_t blanks = buildargument.find_first_not_of(" \t");
    std::string text = blanks == std::string::npos ? "" : buildargument.substr(blanks);
    started_ = loadstartup(startup_, loading_, getbuildfilename(text), none_);
    // Each statement starts from a copy of the store: without the build
    // records, or ten thousand statements copy ten thousand records each.
    statements_.assign(startup_.build.begin(), startup_.build.end());
    startup_.build.clear();
  }
  ~recordrun() { setconsolesink(nullptr); }
  recordrun(const recordrun&) = delete;
  recordrun& operator=(const recordrun&) = delete;

  bool started() const { return started_; }
  const std::vector<buildrec>& statements() const { return statements_; }

  // False when the statement's page ends the whole run (an error no guard
  // takes): the pages after it are never built then.
  bool record(statementinputs& into) {
    into.names.clear();
    into.folders.clear();
    factstore facts = startup_;
    loadstate loading;
    files_.into(&into);
    bool ended = false;
    try {
      renderstatement(facts, loading, into.statement, none_);
    } catch (const vantrelerror&) {
      ended = true;
    }
    files_.into(nullptr);
    return !ended;
  }

 private:
  recordingfs files_;
  usefilesystem use_;
  factstore startup_;
  loadstate loading_;
  stepwatch none_;
  std::vector<buildrec> statements_;
  bool started_ = false;
};

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

bool readsany(const statementinputs& s, const std::string& key) {
  if (s.names.count(key)) return true;
  return std::any_of(s.folders.begin(), s.folders.end(), [&](const std::string& folder) {
    return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
           key.find('/', folder.size() + (folder.back() == '/' ? 0 : 1)) == std::string::npos;
  });
}

void makeindex(siteinputs& inputs) {
  readersindex index;
  for (std::size_t i = 0; i < inputs.statements.size(); ++i) {
    const statementinputs& s = inputs.statements[i];
    for (const std::string& name : s.names) index.readers[name].push_back(i);
    if (!s.folders.empty()) index.folderreaders.push_back(i);
    index.writers[s.output].push_back(i);
  }
  inputs.index = std::move(index);
}

// Adds to chosen the statements, until nothing more comes, that write or
// read a page that one of those taken writes.
void follow(const siteinputs& inputs, std::vector<bool>& chosen, std::vector<std::size_t> taken) {
  const readersindex& index = inputs.index;
  while (!taken.empty()) {
    std::size_t t = taken.back();
    taken.pop_back();
    auto take = [&](std::size_t i) {
      if (chosen[i]) return;
      chosen[i] = true;
      taken.push_back(i);
    };
    const std::string& page = inputs.statements[t].output;
    for (auto* map : {&index.writers, &index.readers}) {
      auto at = map->find(page);
      if (at != map->end())
        for (std::size_t i : at->second) take(i);
    }
    for (std::size_t i : index.folderreaders)
      if (readsany(inputs.statements[i], page)) take(i);
  }
}

void spread(const siteinputs& inputs, std::vector<bool>& chosen) {
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) taken.push_back(i);
  follow(inputs, chosen, std::move(taken));
}

}  // namespace

namespace {

// On a thread parked for the whole process: the loaders leave thread-local
// state behind, whose destructors the mingw runtime does not survive at a
// thread's end (the server's first build runs on a thread that ends).
void onparkedthread(const std::function<void()>& job) { threadpool().run({job}); }

siteinputs recordall(const std::string& sitefolder, const std::string& buildfile) {
  siteinputs inputs;
  recordrun run(sitefolder, buildfile);
  if (!run.started()) return inputs;
  inputs.complete = true;
  for (const buildrec& r : run.statements()) {
    statementinputs s;
    s.statement = r;
    s.output = casekey(absolutename(sitefolder, r.output));
    if (!run.record(s)) inputs.complete = false;
    inputs.statements.push_back(std::move(s));
    if (!inputs.complete) break;
  }
  makeindex(inputs);
  return inputs;
}

void recordagain(siteinputs& inputs, const std::string& sitefolder, const std::string& buildfile,
                 const std::vector<std::size_t>& which) {
  recordrun run(sitefolder, buildfile);
  // The build file is the same as when it was recorded whole, or a whole
  // build comes next anyway.
  if (!run.started() || run.statements().size() != inputs.statements.size()) {
    inputs.complete = false;
    return;
  }
  for (std::size_t i : which)
    if (!run.record(inputs.statements[i])) inputs.complete = false;
  makeindex(inputs);
}

}  // namespace

siteinputs recordinputs(const std::string& sitefolder, const std::string& buildfile) {
  siteinputs inputs;
  onparkedthread([&] { inputs = recordall(sitefolder, buildfile); });
  return inputs;
}

void rerecord(siteinputs& inputs, const std::string& sitefolder, const std::string& buildfile,
              const std::vector<std::size_t>& which) {
  onparkedthread([&] { recordagain(inputs, sitefolder, buildfile, which); });
}

bool affectedstatements(const siteinputs& inputs, const std::vector<std::string>& changed,
                        std::vector<std::size_t>& which) {
  std::vector<bool> chosen(inputs.statements.size(), false);
  for (const std::string& path : changed) {
    std::string key = casekey(path);
    bool read = false;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (!readsany(inputs.statements[i], key)) continue;
      chosen[i] = read = true;
    }
    if (!read) return false;
  }
  spread(inputs, chosen);
  which.clear();
  for (std::size_t i = 0; i < chosen.size(); ++i)
    if (chosen[i]) which.push_back(i);
  return true;
}

std::vector<std::size_t> closurefor(const siteinputs& inputs, const std::vector<std::size_t>& which,
                                    const std::vector<std::size_t>& first) {
  // What the first ones read of the chosen statements' pages must be
  // written before them, and so on back.
  std::vector<bool> among(inputs.statements.size(), false);
  for (std::size_t w : which) among[w] = true;
  std::vector<bool> in(inputs.statements.size(), false);
  std::vector<std::size_t> taken;
  for (std::size_t i : first) {
    if (!in[i]) taken.push_back(i);
    in[i] = true;
  }
  while (!taken.empty()) {
    const statementinputs& r = inputs.statements[taken.back()];
    taken.pop_back();
    auto take = [&](std::size_t w) {
      if (in[w] || !among[w]) return;
      in[w] = true;
      taken.push_back(w);
    };
    for (const std::string& name : r.names) {
      auto at = inputs.index.writers.find(name);
      if (at != inputs.index.writers.end())
        for (std::size_t w : at->second) take(w);
    }
    if (r.folders.empty()) continue;
    for (std::size_t w : which)
      if (readsany(r, inputs.statements[w].output)) take(w);
  }
  std::vector<std::size_t> out;
  for (std::size_t w : which)
    if (in[w]) out.push_back(w);
  return out;
}

std::string buildtext(const siteinputs& inputs, const std::vector<std::size_t>& which) {
  std::string text;
  for (std::size_t i : which) {
    const buildrec& r = inputs.statements[i].statement;
    text += quoted(r.output) + ", " + quoted(r.tree) + ", " + quoted(r.elems) + ", " +
            quoted(r.htmx) + ", " + quoted(r.alpine) + "\n";
  }
  return text;
}

}  // namespace vantrel::dev
