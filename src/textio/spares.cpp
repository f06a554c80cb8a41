// Spares: older backups kept under temporary names to take the next pages'
// texts, and the deletion of the older backups nothing needs.
#include "textio/spares.h"

#include <atomic>
#include <utility>

#include "textio/files.h"
#include "textio/runstate.h"

namespace vantrel {

namespace {

// Whether old backups are deleted on other threads during a run: a setting
// of the process, made before its runs' pages are written.
std::atomic<bool> backupsbehind = true;

bool sameaccess(const entryinfo& a, const entryinfo& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group;
}

}  // namespace

void deleteoldbackupsbehind(bool behind) { backupsbehind.store(behind, std::memory_order_relaxed); }

bool sparestore::keep(const std::string& folder, spare s) {
  std::lock_guard<std::mutex> hold(guard_);
  std::vector<spare>& kept = byfolder_[folder];
  if (kept.size() >= perfolder) return false;
  kept.push_back(std::move(s));
  return true;
}

bool sparestore::take(const std::string& folder, spare& s) {
  std::lock_guard<std::mutex> hold(guard_);
  auto at = byfolder_.find(folder);
  if (at == byfolder_.end() || at->second.empty()) return false;
  s = std::move(at->second.back());
  at->second.pop_back();
  return true;
}

std::vector<spare> sparestore::takeall() {
  std::lock_guard<std::mutex> hold(guard_);
  std::vector<spare> all;
  for (auto& [folder, kept] : byfolder_) {
    for (spare& s : kept) all.push_back(std::move(s));
  }
  byfolder_.clear();
  return all;
}

void removeolder(runstate& run, const std::string& temporary) {
  if (run.running && backupsbehind.load(std::memory_order_relaxed)) {
    fs().removelater(temporary);
  } else {
    fs().removefile(temporary);
  }
}

void keepspare(runstate& run, const std::string& folder, const std::string& temporary,
               const entryinfo& was) {
  bool fits = was.kind == entrykind::file && !was.manynames && !was.readonly;
  if (run.running && fits && run.spares.keep(folder, {temporary, was})) return;
  removeolder(run, temporary);
}

bool takespare(runstate& run, const std::string& folder, const entryinfo& page, temporaryfile& t) {
  spare taken;
  while (run.spares.take(folder, taken)) {
    if (sameaccess(taken.access, page)) {
      // Checked again as it is opened: still a plain file of one name.
      std::uint64_t size = 0;
      filehandle f = fs().openrewrite(taken.name, size);
      if (f != nofile) {
        t = temporaryfile(std::move(taken.name), f);
        t.overwritten = true;
        t.oldsize = size;
        return true;
      }
    }
    removeolder(run, taken.name);
  }
  return false;
}

void dropspares(runstate& run) {
  for (const spare& s : run.spares.takeall()) removeolder(run, s.name);
}

}  // namespace vantrel
