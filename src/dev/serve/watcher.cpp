/*
 * Gathers bursts of file changes into batches and says what each batch asks for: a build, a reload
 * or new stylesheets. The watcher's thread waits on a folderwatch, collects until it is quiet,
 * sorts the paths with classify and calls onbatch_ on that same thread. Then it adds folders that
 * the site's files newly name. An empty path from the folderwatch means that changes were lost;
 * they are looked for by comparing file statuses with those kept in state_ and statics_. Polling
 * stands in when the first watch cannot take the site folder.
 */
#include "dev/serve/watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "dev/serve/nativepath.h"
#include "dev/serve/servedfile.h"
#include "dev/serve/webroot.h"

namespace vantrel::dev {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Changes closer together than this are one change; a burst is cut after
// the longest wait, so a change shows within a third of a second.
constexpr int quietms = 50;
constexpr auto longestgather = 250ms;
constexpr auto pollevery = 250ms;

// Whether path lies below folder, by the characters alone; the folder itself does not count. The
// separator test keeps /site from taking in /site2/a.
bool within(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.size() <= folder.size()) return false;
  if (path.compare(0, folder.size(), folder) != 0) return false;
  char next = path[folder.size()];
  return next == '/' || next == '\\' || folder.back() == '/' || folder.back() == '\\';
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool endswithcss(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".css";
}

// Finds changes by comparing two scans of the folders. roots_ and seen_ are not locked, so add and
// wait must not run at the same time; only interrupt may come from another thread.
class pollingwatch final : public folderwatch {
 public:
  bool add(const std::string& folder, bool deep) override {
    std::error_code ec;
    if (!fs::is_directory(nativepath(folder), ec)) return false;
    roots_.push_back({folder, deep});
    // Files already there go straight into seen_, so the next wait does not report them as new.
    scan(roots_.back(), seen_);
    return true;
  }

  // Waits at most 250 ms, even for a larger ms, then scans once, so it may return empty before ms
  // is over. An interrupt is not cleared: later waits return empty at once.
  std::vector<std::string> wait(int ms) override {
    std::vector<std::string> changed;
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(
              lock, std::min<std::chrono::milliseconds>(pollevery, std::chrono::milliseconds(ms)),
              [this] { return interrupted_; })) {
        return changed;
      }
    }
    std::map<std::string, stamp> now;
    for (const root& r : roots_) scan(r, now);
    for (const auto& [name, s] : now) {
      auto old = seen_.find(name);
      if (old == seen_.end() || old->second != s) changed.push_back(name);
    }
    for (const auto& [name, s] : seen_) {
      if (!now.count(name)) changed.push_back(name);
    }
    seen_ = std::move(now);
    return changed;
  }

  void interrupt() override {
    {
      std::lock_guard lock(mutex_);
      interrupted_ = true;
    }
    wake_.notify_all();
  }

 private:
  struct root {
    std::string folder;
    bool deep;
  };
  struct stamp {
    fs::file_time_type time;
    std::uintmax_t size;
    bool operator==(const stamp&) const = default;
  };

  static void scan(const root& r, std::map<std::string, stamp>& into) {
    std::error_code ec;
    auto take = [&into](const fs::directory_entry& e) {
      std::error_code e2;
      into[e.path().string()] = {e.last_write_time(e2),
                                 e.is_regular_file(e2) ? e.file_size(e2) : 0};
    };
    if (r.deep) {
      for (fs::recursive_directory_iterator it(nativepath(r.folder), ec), end; !ec && it != end;
           it.increment(ec)) {
        take(*it);
      }
    } else {
      for (fs::directory_iterator it(nativepath(r.folder), ec), end; !ec && it != end;
           it.increment(ec)) {
        take(*it);
      }
    }
  }

  std::vector<root> roots_;
  std::map<std::string, stamp> seen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

}  // namespace

// The first test that fits decides, names before places: a backup copy in the templates folder is
// ignored, while a line file below the web root asks for a build and not just a reload.
changekind classify(const std::string& path, const sitefiles& files, const watchsetup& setup) {
  if (path.empty()) return changekind::rebuild;
  std::string name = nativepath(path).lexically_normal().string();
  std::string file = nativepath(name).filename().string();
  std::string key = casekey(name);
  switch (kindofname(name, files)) {
    case sitenamekind::backup:
    case sitenamekind::temporary:
    case sitenamekind::editorcopy: return changekind::ignore;
    case sitenamekind::linefile:
    case sitenamekind::buildfile: return changekind::rebuild;
    case sitenamekind::settings:
      // vantrel reads them beside itself only.
      return casekey(nativepath(name).parent_path().string()) ==
                     casekey(nativepath(setup.programfolder).lexically_normal().string())
                 ? changekind::rebuild
                 : changekind::ignore;
    case sitenamekind::plain: break;
  }
  // Pages are the build's own output; taking them as changes would make each build start the next.
  if (files.pageset.count(key)) return changekind::ignore;
  if (files.includeset.count(key)) return changekind::rebuild;
  if (within(setup.templatesfolder, name)) return changekind::rebuild;
  if (!within(setup.webroot, name)) return changekind::ignore;
  return endswithcss(file) ? changekind::stylesheet : changekind::reload;
}

// Line and include names are listed even when no such file exists, so one that appears later shows
// as a changed status. Sorting puts equal names side by side for unique.
std::vector<std::string> readfiles(const sitefiles& files, const std::string& programfolder,
                                   const std::string& templatesfolder) {
  std::vector<std::string> paths = files.linefiles;
  paths.insert(paths.end(), files.includes.begin(), files.includes.end());
  for (std::string_view name : {settingsfile, singletonsfile}) {
    paths.push_back((nativepath(programfolder) / name).lexically_normal().string());
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(templatesfolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2)) paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

sitestate::statusmap statusofall(const std::vector<std::string>& paths) {
  sitestate::statusmap status;
  for (const std::string& path : paths) status[path] = statusof(path);
  return status;
}

// Pages and names that are not plain are left out, so a build that rewrites its pages changes
// nothing here.
sitestate::statusmap staticstatus(const std::string& webroot, const sitefiles& files) {
  sitestate::statusmap status;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(webroot, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) continue;
    std::string path = it->path().string();
    if (kindofname(path, files) != sitenamekind::plain || files.pageset.count(casekey(path)) > 0) {
      continue;
    }
    status[path] = statusof(path);
  }
  return status;
}

// Compares the files a build reads with read, their status when the last build began, and the
// static files with known, which is then replaced so that the next call starts from here. A path
// missing from read counts as changed.
std::vector<std::string> lostchanges(const sitefiles& files, const sitestate::statusmap& read,
                                     const watchsetup& setup, sitestate::statusmap& known) {
  std::vector<std::string> changed;
  for (const std::string& path : readfiles(files, setup.programfolder, setup.templatesfolder)) {
    auto it = read.find(path);
    if (it == read.end() || it->second != statusof(path)) changed.push_back(path);
  }
  sitestate::statusmap now = staticstatus(setup.webroot, files);
  for (const auto& [path, status] : now) {
    auto it = known.find(path);
    if (it == known.end() || it->second != status) changed.push_back(path);
  }
  for (const auto& [path, status] : known) {
    if (now.count(path) == 0) changed.push_back(path);
  }
  known = std::move(now);
  return changed;
}

std::unique_ptr<folderwatch> makepollingwatch() { return std::make_unique<pollingwatch>(); }

// source may be null, and start then calls makefolderwatch. state is kept by reference and must
// outlive the watcher.
watcher::watcher(watchsetup setup, sitestate& state,
                 std::function<void(const changebatch&)> onbatch,
                 std::unique_ptr<folderwatch> source)
    : setup_(std::move(setup)),
      state_(state),
      onbatch_(std::move(onbatch)),
      watch_(std::move(source)) {}

watcher::~watcher() { stop(); }

bool watcher::start() {
  if (!watch_) watch_ = makefolderwatch();
  bool native = watch_ && watch_->add(setup_.sitefolder, true);
  // A watch that cannot take the site folder is given up for polling, and start returns false.
  if (!native) {
    watch_ = makepollingwatch();
    watch_->add(setup_.sitefolder, true);
  }
  roots_.push_back(setup_.sitefolder);
  addroots();
  // Taken after the watches are set, so a change in between is still reported, and before the
  // thread starts, which alone uses statics_ from then on.
  statics_ = staticstatus(setup_.webroot, *state_.files());
  thread_ = std::thread([this] { loop(); });
  return native;
}

void watcher::stop() {
  // The flag is set before the wake-up, so the loop sees it when its wait returns. A second call
  // finds nothing to join. onbatch_ must not call this, as the thread would then join itself.
  stopping_ = true;
  if (watch_) watch_->interrupt();
  if (thread_.joinable()) thread_.join();
}

// The folders beside the program, and those of line and include files
// outside the site, which the build file may name at any time.
void watcher::addroots() {
  auto addroot = [this](const std::string& folder, bool deep) {
    std::error_code ec;
    // A folder that does not exist yet is not noted in roots_, so the next call tries it again.
    // Folders below the site are covered by its deep watch.
    if (folder.empty() || contains(roots_, folder) || within(setup_.sitefolder, folder) ||
        folder == setup_.sitefolder || !fs::is_directory(nativepath(folder), ec)) {
      return;
    }
    roots_.push_back(folder);
    watch_->add(folder, deep);
  };
  addroot(nativepath(setup_.programfolder).lexically_normal().string(), false);
  addroot(setup_.templatesfolder, true);
  std::shared_ptr<const sitefiles> files = state_.files();
  for (const auto* list : {&files->linefiles, &files->includes}) {
    for (const std::string& name : *list) addroot(nativepath(name).parent_path().string(), false);
  }
}

changebatch watcher::gather(std::vector<std::string> changes) {
  changebatch batch;
  std::shared_ptr<const sitefiles> files = state_.files();
  // Lost changes (the system's queue ran over, as ten thousand pages
  // written make it) are found again by the files' status; the build's own
  // writes, which filled the queue, are not among them.
  auto lost = std::find(changes.begin(), changes.end(), std::string());
  if (lost != changes.end()) {
    changes.erase(std::remove(changes.begin(), changes.end(), std::string()), changes.end());
    std::vector<std::string> found = lostchanges(*files, *state_.readstatus(), setup_, statics_);
    changes.insert(changes.end(), found.begin(), found.end());
  }
  for (const std::string& path : changes) {
    changekind kind = classify(path, *files, setup_);
    if (kind == changekind::ignore) continue;
    // Keeps statics_ in step with changes that did arrive, so a later search for lost ones does
    // not report them again.
    if (kind != changekind::rebuild && within(setup_.webroot, path)) {
      filestatus now = statusof(path);
      if (now.exists) {
        statics_[path] = now;
      } else {
        statics_.erase(path);
      }
    }
    // The reason named is the change that asks for the most.
    if (batch.reason.empty() || (kind == changekind::rebuild && !batch.rebuild)) {
      batch.reason = nativepath(path).lexically_relative(nativepath(setup_.sitefolder)).string();
      // Appended even when there is no relative path, so a batch with anything to do has a reason
      // that is not empty, which is what loop tests.
      batch.reason += " changed";
    }
    if (kind == changekind::rebuild) batch.rebuild = true;
    if (kind == changekind::reload) batch.reloadall = true;
    if (kind == changekind::stylesheet) {
      std::string url = urlpathin(setup_.webroot, path);
      if (!url.empty() && !contains(batch.stylesheets, url)) batch.stylesheets.push_back(url);
    }
  }
  return batch;
}

void watcher::loop() {
  while (!stopping_) {
    // At rest the thread sleeps in the system until something changes.
    std::vector<std::string> changes = watch_->wait(1000);
    if (changes.empty()) continue;
    // The limit counts from the first changes: a single save goes out after about 50 ms of quiet,
    // while steady writes are cut off at about 250 ms.
    auto until = std::chrono::steady_clock::now() + longestgather;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::vector<std::string> more = watch_->wait(quietms);
      if (more.empty()) break;
      changes.insert(changes.end(), more.begin(), more.end());
    }
    if (stopping_) return;
    changebatch batch = gather(changes);
    if (!batch.reason.empty()) onbatch_(batch);
    // state_ may hold other files by now, in folders not yet watched.
    addroots();
  }
}

}  // namespace vantrel::dev
