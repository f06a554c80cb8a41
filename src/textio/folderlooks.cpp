// Folder looks: one listing per page folder and run, the removal of dead
// runs' leftovers found in it, and the file that tells a live run.
#include "textio/folderlooks.h"

#include <functional>

#include "textio/charclass.h"
#include "textio/temporaries.h"

namespace vantrel {

std::size_t namehash(std::string_view entry, namestyle style) {
  if (!style.windows) return std::hash<std::string_view>{}(entry);
  std::string n(entry);
  for (char& c : n) c = static_cast<char>(tolowerbyte(static_cast<unsigned char>(c)));
  return std::hash<std::string_view>{}(n);
}

std::size_t lastnamehash(std::string_view name, namestyle style) {
  return namehash(name.substr(lastcomponentstart(name, style)), style);
}

// The look's entry stays where it is until the looks are forgotten. Taking
// it removes the temporary files of runs that are gone: those whose run
// holds no file there any more (a process number says nothing across PID
// namespaces, nor once reused). A temporary file of this process's own
// number is a leftover too (of an earlier process of that number) as long as
// this process has named none: after that it may be one that another writer
// thread is filling, in this folder under another spelling, or an older
// backup waiting to be deleted. A run then holds its file in the folder.
folderlook& folderlooks::lookat(const std::string& folder, namestyle style) {
  std::lock_guard<std::mutex> hold(guard_);
  auto taken = looks_.try_emplace(folder);
  folderlook& look = taken.first->second;
  if (!taken.second) return look;
  unsigned long self = fs().processnumber();
  std::vector<std::pair<unsigned long, std::string>> others;
  fs().listfolder(folder, [&](std::string_view entry) {
    unsigned long owner = leftoverprocess(entry);
    if (owner != 0) others.emplace_back(owner, entry);
    if (owner == 0) look.names.insert(namehash(entry, style));
  });
  std::unordered_map<unsigned long, bool> gone;
  for (const auto& [owner, entry] : others) {
    auto known = gone.find(owner);
    if (known == gone.end()) {
      bool isgone = owner == self ? !namedtemporaries()
                                  : fs().removeunheld(alivename(folder, owner)) == lookup::none;
      known = gone.emplace(owner, isgone).first;
    }
    if (known->second) {
      fs().removefile(folder + entry);
    } else {
      look.names.insert(namehash(entry, style));
    }
  }
  // Held only now: a file of an earlier process of this number is gone
  // by now, and this run has no temporary file here yet.
  if (holdsfiles_) {
    std::string alive = alivename(folder, self);
    filehandle f = fs().holdalive(alive);
    if (f != nofile) held_.emplace_back(alive, f);
  }
  return look;
}

bool folderlooks::sees(const folderlook& look, std::size_t hash) {
  std::lock_guard<std::mutex> hold(guard_);
  return look.names.contains(hash);
}

void folderlooks::add(folderlook& look, std::size_t hash) {
  std::lock_guard<std::mutex> hold(guard_);
  look.names.insert(hash);
}

bool folderlooks::mayunname(const folderlook& look) {
  std::lock_guard<std::mutex> hold(guard_);
  return !look.nounnamed;
}

void folderlooks::nounnamed(folderlook& look) {
  std::lock_guard<std::mutex> hold(guard_);
  look.nounnamed = true;
}

void folderlooks::holdfiles() {
  std::lock_guard<std::mutex> hold(guard_);
  holdsfiles_ = true;
}

void folderlooks::release() {
  std::lock_guard<std::mutex> hold(guard_);
  for (auto& [name, f] : held_) {
    fs().removefile(name);
    fs().closehandle(f);
  }
  held_.clear();
}

void folderlooks::forget() {
  std::lock_guard<std::mutex> hold(guard_);
  looks_.clear();
}

}  // namespace vantrel
