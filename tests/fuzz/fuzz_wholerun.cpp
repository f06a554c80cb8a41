// The whole run, in process, on a site made from the fuzzer's bytes.
//
// The input is a small archive of files. Each entry starts with a line
// "=== NAME" and holds the bytes up to the next such line (the line end
// before it included); bytes before the first entry are the build file.
//   NAME                 a file of the site, the current folder of the run
//                        (one folder level allowed: "parts/nav.html")
//   NAME/                a folder of the site
//   prog/NAME            vantrel.settings.txt, singletons.dat.txt or
//                        templates/NAME beside the program (this target's
//                        own executable, in a folder of its own)
//   args                 the command-line text (its last line end dropped)
//   readonly             site names, one a line, made read-only
//
// Properties: the console starts with the banner and ends with a complete
// line; an exit status other than 0 comes with the fatal-error report as the
// last lines; every new file is a page or a backup (no temporary file is
// left); a file that no statement names as its output (or whose backup name
// it is) is untouched; a page that one statement writes keeps its previous
// content at its name or its backup name; a page the run wrote starts as a
// page does and has CR LF for every line feed; no input handle is left open.
//
// Inputs are skipped whose statements write outside the site (an absolute
// output name, or one with a ".." component), and inputs that name system
// device folders, which a read would never finish.
//
// The program's folder is this target's own: two processes running from one
// build folder would overwrite each other's settings and templates, so the
// second one stops at once (libFuzzer's -jobs and -fork need a build folder
// each). A scratch folder removed from outside stops the run as well.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "driver/loaders.h"
#include "fuzzsupport.h"
#include "textio/error.h"
#include "textio/files.h"
#include "textio/lineinput.h"
#include "textio/process.h"

namespace {

using namespace vantrel;
namespace fs = std::filesystem;

// The path of the running executable, as the program takes it.
std::string executablefile() {
  syspathresult p = syspath();
  return p.dir + p.name;
}

struct entry {
  std::string name;
  std::string content;
};

constexpr std::string_view header = "=== ";

std::vector<entry> readarchive(std::string_view data) {
  std::vector<entry> entries;
  std::string name = "build.vant.txt";
  std::size_t pos = 0;
  bool first = !data.starts_with(header);
  for (;;) {
    std::size_t start = pos;
    if (!first) {
      std::size_t lf = data.find('\n', pos);
      std::size_t nameend = lf == std::string_view::npos ? data.size() : lf;
      name = std::string(data.substr(pos + header.size(), nameend - pos - header.size()));
      start = lf == std::string_view::npos ? data.size() : lf + 1;
    }
    first = false;
    std::size_t next = data.size();
    if (data.substr(start).starts_with(header)) {
      next = start;
    } else if (auto f = data.find("\n=== ", start); f != std::string_view::npos) {
      next = f + 1;
    }
    entries.push_back({name, std::string(data.substr(start, next - start))});
    if (next >= data.size()) break;
    pos = next;
  }
  return entries;
}

// One component of an archive name: printable bytes or blanks, no
// separators, not "." or "..".
bool iscomponent(std::string_view c) {
  if (c.empty() || c.size() > 64 || c == "." || c == "..") return false;
  for (char b : c)
    if (b < 0x20 || b > 0x7E || b == '/' || b == '\\') return false;
  return true;
}

// The site name as folders and a file, or nothing when it is not allowed.
bool sitepath(std::string_view name, std::vector<std::string>& parts) {
  parts.clear();
  while (!name.empty()) {
    auto slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (!iscomponent(part)) return false;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return !parts.empty() && parts.size() <= 2;
}

// Whether a name written by the program stays inside the current folder.
bool staysinside(std::string_view name) {
  if (name.starts_with('/')) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    if (name.substr(start, slash - start) == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

struct layout {
  std::string root;      // scratch folder: the console file and the site
  std::string site;      // the current folder of each run
  std::string prog;      // the executable's folder
  std::string argument;  // the executable's own name as argv[0]
  std::string start;     // the fuzzer's current folder, restored after each run
};

const layout& places() {
  static const layout l = [] {
    layout p;
    p.root = fuzz::scratchfolder();
    p.site = p.root + "/site";
    p.argument = executablefile();
    p.prog = fs::path(p.argument).parent_path().string();
    p.start = fs::current_path().string();
    return p;
  }();
  return l;
}

// Holds a lock on the program's folder for the life of the process; taken
// before the scratch folder is made, which a refused start would leave.
void lockprog() {
  std::string prog = fs::path(executablefile()).parent_path().string();
  std::string name = prog + "/.fuzz_wholerun.lock";
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fuzz::fault("cannot make the lock file beside the executable");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    fuzz::environmentfault("another fuzz_wholerun runs from this folder", prog);
}

// Removes the site and makes it again, empty. Folders an input made
// read-only are made writable first, or a user other than root could not
// remove them and the next input would find them.
void freshsite() {
  const layout& p = places();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p.site, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(p.site, ec);
  if (fs::exists(p.site, ec)) fuzz::environmentfault("cannot remove the site folder", p.site);
  if (::mkdir(p.site.c_str(), 0755) != 0)
    fuzz::environmentfault("cannot make the site folder", p.site);
}

void clearprog() {
  const layout& p = places();
  std::error_code ignored;
  for (const char* name : {"vantrel.settings.txt", "singletons.dat.txt", "templates"})
    fs::remove_all(fs::path(p.prog) / name, ignored);
}

void makeentry(const std::string& base, const std::vector<std::string>& parts, bool folder,
               const std::string& content) {
  std::string path = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path += "/" + parts[i];
    ::mkdir(path.c_str(), 0755);
  }
  path += "/" + parts.back();
  if (folder) {
    ::mkdir(path.c_str(), 0755);
  } else {
    // An entry whose folder is a file, or a file where a folder stands, is
    // left out.
    fuzz::trywritebytes(path, content);
  }
}

struct site {
  std::string args;
  bool hasargs = false;
};

// Lays out the site and the program's folder; false when the input is to be
// skipped.
bool layoutsite(const std::vector<entry>& entries, site& s) {
  const layout& p = places();
  std::vector<std::string> readonly;
  for (const entry& e : entries) {
    std::string_view name = e.name;
    bool folder = name.ends_with('/');
    if (folder) name.remove_suffix(1);
    std::vector<std::string> parts;
    if (name == "args") {
      s.hasargs = true;
      s.args = e.content;
      if (s.args.ends_with('\n')) s.args.pop_back();
      s.args = s.args.substr(0, s.args.find('\0'));
    } else if (name == "readonly") {
      std::string_view list = e.content;
      while (!list.empty()) {
        auto lf = list.find('\n');
        readonly.emplace_back(list.substr(0, lf));
        list.remove_prefix(lf == std::string_view::npos ? list.size() : lf + 1);
      }
    } else if (name.starts_with("prog/")) {
      name.remove_prefix(5);
      if (name == "vantrel.settings.txt" || name == "singletons.dat.txt") {
        makeentry(p.prog, {std::string(name)}, folder, e.content);
      } else if (name.starts_with("templates/") && iscomponent(name.substr(10))) {
        makeentry(p.prog, {"templates", std::string(name.substr(10))}, folder, e.content);
      } else if (name == "templates" && folder) {
        makeentry(p.prog, {"templates"}, true, e.content);
      }
    } else if (sitepath(name, parts)) {
      makeentry(p.site, parts, folder, e.content);
    }
  }
  for (const std::string& name : readonly) {
    std::vector<std::string> parts;
    if (sitepath(name, parts)) ::chmod((p.site + "/" + name).c_str(), 0444);
  }
  return true;
}

// Every regular file of the site by its path relative to the site.
std::map<std::string, std::string> sitefiles() {
  std::map<std::string, std::string> files;
  const std::string& root = places().site;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec))
      files.emplace(fs::relative(it->path(), root).string(), fuzz::readbytes(it->path().string()));
  }
  return files;
}

// A name as the site-relative path it denotes: no links exist in the site and
// ".." is ruled out, so the lexical form is the file.
std::string denoted(std::string_view name) {
  return fs::path(std::string(name)).lexically_normal().string();
}

// The build statements' output names as the run will read them.
bool outputs(const site& s, std::vector<std::string>& names) {
  std::string text(s.args);
  text.erase(0, text.find_first_not_of(" \t") == std::string::npos ? text.size()
                                                                   : text.find_first_not_of(" \t"));
  std::string buildfile = text.empty() ? "build.vant.txt" : extend(text);
  factstore facts;
  loadstate loading;
  try {
    consultbuild(facts, loading, buildfile);
  } catch (const vantrelerror&) {
    return true;  // the run reads no statement either
  }
  for (const buildrec& b : facts.build) {
    if (!staysinside(b.output)) return false;
    names.push_back(b.output);
  }
  return true;
}

// What runprogram does, with a store that is freed again: runprogram leaves
// its store to the end of the process, which would pile up here.
int wholerun(int argc, char** argv) {
  try {
    startservices(argc, argv);
    factstore facts;
    runmain(facts);
    return 0;
  } catch (const vantrelerror& e) {
    return fatalreport(e);
  } catch (const std::bad_alloc&) {
    return fatalreport(vantrelerror(errnum::outofmemory, positionof(callsite::current())));
  }
}

// The run leaves no input handle open: both open again on a file.
void checkhandles() {
  std::string probe = places().root + "/probe.txt";
  fuzz::writebytes(probe, "probe");
  for (inputhandle h : {inputhandle::loader, inputhandle::reader}) {
    try {
      openinput(h, probe);
    } catch (const vantrelerror&) {
      fuzz::fault("the run left an input handle open");
    }
    closefile(h);
  }
}

void checkconsole(const std::string& console, int status) {
  if (!console.starts_with("Vantrel - Version: 0.55\n")) {
    // What the console did hold, to tell a harness fault from a program fault.
    std::fprintf(stderr, "console (%zu bytes) begins: %s\n", console.size(),
                 console.substr(0, 300).c_str());
    fuzz::fault("the console lacks the banner");
  }
  fuzz::require(console.ends_with('\n'), "the console ends with an incomplete line");
  if (status != 0) {
    auto report = console.rfind("\nPROGRAM ERROR. Module:VANTREL Pos:");
    fuzz::require(report != std::string::npos, "an exit status without the fatal-error report");
    auto message = console.find("\n Message:", report + 1);
    fuzz::require(
        message != std::string::npos && console.find('\n', message + 1) == console.size() - 1,
        "the fatal-error report is not the end of the console");
  }
}

void checkpages(const std::map<std::string, std::string>& before,
                const std::map<std::string, std::string>& after,
                const std::vector<std::string>& written) {
  std::map<std::string, int> outputcount;
  std::map<std::string, std::string> backupof;
  std::set<std::string> touched;
  for (const std::string& o : written) {
    std::string page = denoted(o), backup = denoted(backupname(o));
    ++outputcount[page];
    backupof[page] = backup;
    touched.insert(page);
    touched.insert(backup);
  }
  std::map<std::string, int> backupcount;
  for (const auto& [page, backup] : backupof) ++backupcount[backup];

  // A new file is a page or a backup; anything else (a temporary file) was
  // left behind.
  for (const auto& [name, content] : after)
    fuzz::require(before.count(name) || touched.count(name), "a temporary file was left");

  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (!touched.count(name)) {
      fuzz::require(now != after.end() && now->second == content,
                    "a file that no statement writes was changed or removed");
      continue;
    }
    auto page = backupof.find(name);
    if (page == backupof.end() || outputcount[name] != 1) continue;
    const std::string& backup = page->second;
    if (backup == name || outputcount.count(backup) || backupcount[backup] != 1) continue;
    auto saved = after.find(backup);
    bool kept = (now != after.end() && now->second == content) ||
                (saved != after.end() && saved->second == content);
    fuzz::require(kept, "a page lost its previous content");
  }

  // A page the run wrote (a name that is an output and no other page's
  // backup, with new bytes) is a whole page: it starts as every page does and
  // has every line feed written as CR LF.
  std::set<std::string> backups;
  for (const auto& [page, backup] : backupof)
    if (backup != page) backups.insert(backup);
  for (const auto& [name, content] : after) {
    if (!outputcount.count(name) || backups.count(name)) continue;
    auto old = before.find(name);
    if (old != before.end() && old->second == content) continue;
    fuzz::require(content.starts_with("<!DOCTYPE html>\r\n<html "),
                  "a page that does not start as a page");
    for (std::size_t lf = content.find('\n'); lf != std::string::npos;
         lf = content.find('\n', lf + 1))
      fuzz::require(lf > 0 && content[lf - 1] == '\r',
                    "a page with a line feed not written as CR LF");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietconsole();
  lockprog();
  places();
  clearprog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view device : {"/dev", "/proc", "/sys"})
    if (bytes.find(device) != std::string_view::npos) return 0;

  const layout& p = places();
  fuzz::checkscratch();
  freshsite();
  clearprog();
  if (::chdir(p.site.c_str()) != 0) fuzz::fault("cannot enter the site folder");

  site s;
  std::vector<std::string> written;
  if (layoutsite(readarchive(bytes), s) && outputs(s, written)) {
    auto before = sitefiles();
    std::vector<char*> argv{const_cast<char*>(p.argument.c_str())};
    if (s.hasargs) argv.push_back(s.args.data());
    argv.push_back(nullptr);

    fuzz::consolecapture capture;
    int status = wholerun(static_cast<int>(argv.size() - 1), argv.data());
    std::string console = capture.finish();

    // The checks read the site: first make sure it is still there.
    fuzz::checkscratch();
    checkconsole(console, status);
    checkpages(before, sitefiles(), written);
    checkhandles();
  }

  // libFuzzer reads and writes its corpus by the names it was given.
  if (::chdir(p.start.c_str()) != 0) fuzz::fault("cannot return to the fuzzer's folder");
  freshsite();
  clearprog();
  return 0;
}
