/*
 * Acts as a file system held in memory, with failures that can be planned ahead. Names in entries_
 * and handles in handles_ share nodes that own the bytes, so a node lives on while either refers
 * to it. A file operation normally passes through step first, which counts it and applies a
 * planned kill, removal or fault; only then are names checked and the maps changed. Failures leave
 * their number in error_ through fail. restart drops the handles and plans but keeps files and
 * folders, as a disk outlives a process.
 */
#include "textio/memoryfs.h"

#include <atomic>
#include <filesystem>
#include <utility>

#include "textio/error.h"

namespace vantrel {

namespace {

// The folder part of a name, without its last separator ("" for none).
std::string folderpart(std::string_view name) {
  // "a/b/c" gives "a/b"; both "c" and "/c" give "", which folderexists takes as present.
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash));
}

// Folders are stored and looked up in this form, so "a/" and "a" are one folder; a lone "/" stays
// as it is.
std::string withoutslash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

// The counter is shared by all instances, so two nodes never have the same id and statusof can
// tell a replaced file from the one before it.
memoryfs::node::node() {
  static std::atomic<std::uint64_t> ids = 0;
  id = ++ids;
}

// nth counts from now: after 5 calls of the kind, nth 1 plans the failure for call 6, the very
// next one.
void memoryfs::failon(op kind, int nth, int number) { faults_[kind][calls_[kind] + nth] = number; }

// Steps are counted since the last restart, not since this call. With 3, steps 1 to 3 run and the
// fourth and all later ones fail until restart.
void memoryfs::killafter(int steps) { killafter_ = steps; }

void memoryfs::restart() {
  // Dropping the handles also frees unnamed files and ends the holds taken by holdalive.
  handles_.clear();
  faults_.clear();
  removals_.clear();
  calls_.clear();
  killafter_ = -1;
  killed_ = false;
  steps_ = 0;
  ++process_;
}

void memoryfs::putfile(const std::string& name, std::string bytes) {
  auto& n = entries_[name];
  // An existing file keeps its node, and with it its id, links and open handles; only the bytes
  // and the version change. No step is counted.
  if (!n) n = std::make_shared<node>(), n->links = 1;
  n->bytes = std::move(bytes);
  ++n->version;
}

void memoryfs::makefolder(const std::string& name) { folders_.insert(withoutslash(name)); }

void memoryfs::setreadonly(const std::string& name) {
  if (auto* n = find(name)) (*n)->readonly = true;
}

std::optional<std::string> memoryfs::file(const std::string& name) const {
  auto at = entries_.find(name);
  if (at == entries_.end()) return std::nullopt;
  return at->second->bytes;
}

std::vector<std::string> memoryfs::files() const {
  std::vector<std::string> names;
  for (const auto& [name, n] : entries_) names.push_back(name);
  return names;
}

// Counts the call; false (with the error) when it is to fail.
bool memoryfs::step(op kind) {
  ++steps_;
  // Once set, killed_ stays set until restart, so clean-up calls after the kill fail too. They no
  // longer advance calls_.
  if (killafter_ >= 0 && steps_ > killafter_) killed_ = true;
  if (killed_) return fail(errnum::system);
  int nth = ++calls_[kind];
  // Another process removes files just before this call.
  auto removal = removals_.find(kind);
  if (removal != removals_.end() && removal->second.first == nth) {
    // The names are gathered first because unlink erases from entries_, which must not happen
    // while the loop walks it.
    std::vector<std::string> gone;
    for (const auto& [name, n] : entries_)
      if (name.starts_with(removal->second.second)) gone.push_back(name);
    for (const std::string& name : gone) unlink(name);
  }
  auto faults = faults_.find(kind);
  if (faults != faults_.end()) {
    auto fault = faults->second.find(nth);
    if (fault != faults->second.end()) return fail(fault->second);
  }
  return true;
}

// Returns false so that a bool method can fail in one statement; methods with other results put
// their own value after a comma.
bool memoryfs::fail(int number) {
  error_ = number;
  return false;
}

bool memoryfs::folderexists(const std::string& folder) const {
  return folder.empty() || folder == "/" || folders_.contains(folder);
}

// A missing name: 7002 when its folder is there, 7003 when not.
int memoryfs::missingerror(const std::string& name) const {
  return folderexists(folderpart(name)) ? errnum::filenotfound : errnum::foldernotfound;
}

// The pointer leads into entries_ itself, so assigning through it changes what the name stands
// for. It dangles once that entry is erased.
std::shared_ptr<memoryfs::node>* memoryfs::find(const std::string& name) {
  auto at = entries_.find(name);
  return at == entries_.end() ? nullptr : &at->second;
}

memoryfs::openfile* memoryfs::handle(filehandle f) {
  auto at = handles_.find(f);
  return at == handles_.end() ? nullptr : &at->second;
}

// The bytes of every file, named or open; a file of several names counts once.
std::size_t memoryfs::used() const {
  // Nodes are told apart by address, so a file with two names and an open handle adds its bytes
  // once.
  std::set<const node*> seen;
  std::size_t total = 0;
  for (const auto& [name, n] : entries_) {
    if (seen.insert(n.get()).second) total += n->bytes.size();
  }
  for (const auto& [f, h] : handles_) {
    if (seen.insert(h.file.get()).second) total += h.file->bytes.size();
  }
  return total;
}

void memoryfs::unlink(const std::string& name) {
  auto at = entries_.find(name);
  if (at == entries_.end()) return;
  // Only the name goes: handles still open on the node keep reading and writing its bytes.
  --at->second->links;
  entries_.erase(at);
}

filehandle memoryfs::openread(const std::string& name) {
  if (!step(op::openread)) return nofile;
  if (folders_.contains(withoutslash(name))) return fail(errnum::accessdenied), nofile;
  auto* n = find(name);
  if (!n) return fail(missingerror(name)), nofile;
  // The handle shares the node, not the name, so a later rename or removal leaves it on the same
  // file.
  handles_[nexthandle_] = {*n, 0};
  return nexthandle_++;
}

filehandle memoryfs::standardinput() {
  // An empty standard input, open from the start.
  if (!handles_.contains(0)) handles_[0] = {std::make_shared<node>(), 0};
  return 0;
}

filehandle memoryfs::createnew(const std::string& name) {
  if (!step(op::createnew)) return nofile;
  if (!folderexists(folderpart(name))) return fail(errnum::foldernotfound), nofile;
  if (find(name) || folders_.contains(name)) return fail(errnum::nametaken), nofile;
  auto n = std::make_shared<node>();
  n->links = 1;
  entries_[name] = n;
  handles_[nexthandle_] = {n, 0};
  return nexthandle_++;
}

filehandle memoryfs::opendevice(const std::string&) {
  fail(errnum::accessdenied);
  return nofile;
}

filehandle memoryfs::openrewrite(const std::string& name, std::uint64_t& size) {
  if (!step(op::openrewrite)) return nofile;
  if (folders_.contains(withoutslash(name))) return fail(errnum::accessdenied), nofile;
  auto* n = find(name);
  if (!n) return fail(missingerror(name)), nofile;
  // A file with several names is refused because rewriting it in place would change it under the
  // other names as well.
  if ((*n)->readonly || (*n)->links != 1) return fail(errnum::accessdenied), nofile;
  size = (*n)->bytes.size();
  handles_[nexthandle_] = {*n, 0};
  return nexthandle_++;
}

bool memoryfs::cutfile(filehandle f, std::uint64_t size) {
  if (!step(op::cut)) return false;
  openfile* h = handle(f);
  if (!h) return fail(errnum::invalidhandle);
  // This call only shortens a file; a size beyond the present end is an error, not a request to
  // grow.
  if (size > h->file->bytes.size()) return fail(errnum::system);
  h->file->bytes.resize(static_cast<std::size_t>(size));
  ++h->file->version;
  return true;
}

std::ptrdiff_t memoryfs::readsome(filehandle f, char* buffer, std::size_t size) {
  if (!step(op::read)) return -1;
  openfile* h = handle(f);
  if (!h) return fail(errnum::invalidhandle), -1;
  const std::string& bytes = h->file->bytes;
  // The smallest of the room asked for, readlimit and the bytes left. A low readlimit forces short
  // reads, so callers have to loop; 0 means the end of the file.
  std::size_t n = std::min({size, readlimit, bytes.size() - std::min(h->pos, bytes.size())});
  bytes.copy(buffer, n, h->pos);
  h->pos += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool memoryfs::writeall(filehandle f, std::string_view bytes) {
  if (!step(op::write)) return false;
  openfile* h = handle(f);
  if (!h) return fail(errnum::invalidhandle);
  // Written at the handle's place: over the bytes there, and beyond the end
  // as far as the disk has room.
  std::string& file = h->file->bytes;
  std::size_t start = std::min(h->pos, file.size());
  std::size_t growth = start + bytes.size() > file.size() ? start + bytes.size() - file.size() : 0;
  // Room is what capacity leaves after all files, and 0 when they already exceed it.
  std::size_t room = capacity - std::min(capacity, used());
  // Only growth needs room. With 10 bytes in the file, place 8 and 5 bytes to write, growth is 3;
  // if room is 1, the last 2 bytes are cut off and 3 are written, leaving 11 bytes in the file.
  std::string_view fits = growth > room ? bytes.substr(0, bytes.size() - (growth - room)) : bytes;
  file.replace(start, std::min(fits.size(), file.size() - start), fits);
  h->pos = start + fits.size();
  ++h->file->version;
  // The part that fitted stays in the file and the handle has moved past it, so a failed write can
  // leave a partial one behind.
  if (fits.size() < bytes.size()) return fail(errnum::diskfull);
  return true;
}

bool memoryfs::closehandle(filehandle f) {
  // The handle is released even when the close fails, as the systems do; an
  // unnamed file without a name by now vanishes with it.
  bool closed = step(op::close);
  // A bad handle is reported only when step succeeded; otherwise the planned error would be
  // overwritten.
  if (handles_.erase(f) == 0 && closed) return fail(errnum::invalidhandle);
  return closed;
}

bool memoryfs::removefile(const std::string& name) {
  if (!step(op::remove)) return false;
  if (folders_.contains(name)) return fail(errnum::accessdenied);
  if (!find(name)) return fail(missingerror(name));
  unlink(name);
  return true;
}

bool memoryfs::renamefile(const std::string& from, const std::string& to) {
  if (!step(op::rename)) return false;
  auto* n = find(from);
  if (!n) return fail(missingerror(from));
  if (folders_.contains(to)) return fail(errnum::accessdenied);
  if (!folderexists(folderpart(to))) return fail(errnum::foldernotfound);
  if (from == to) return true;
  // Two names of one file: the system leaves both, as POSIX does.
  if (auto* there = find(to); there && *there == *n) return true;
  // Copied before the erase, which destroys the entry n points to. The link count stays right
  // because one name goes and another comes; a file replaced at the target loses a link through
  // unlink.
  auto moved = *n;
  entries_.erase(from);
  if (find(to)) unlink(to);
  entries_[to] = moved;
  return true;
}

bool memoryfs::movetonew(const std::string& from, const std::string& to) {
  if (!step(op::movetonew)) return false;
  auto* n = find(from);
  if (!n) return fail(missingerror(from));
  // Unlike renamefile, an existing target is never replaced, and moving a name onto itself fails
  // here too.
  if (find(to) || folders_.contains(to)) return fail(errnum::nametaken);
  if (!folderexists(folderpart(to))) return fail(errnum::foldernotfound);
  auto moved = *n;
  entries_.erase(from);
  entries_[to] = moved;
  return true;
}

bool memoryfs::exchangefiles(const std::string& a, const std::string& b) {
  if (!step(op::exchange)) return false;
  if (noexchange) return fail(errnum::nosuchoperation);
  auto* x = find(a);
  auto* y = find(b);
  if (!x) return fail(missingerror(a));
  if (!y) return fail(missingerror(b));
  // Only the nodes change places: both names exist throughout, link counts stay right and open
  // handles stay with their file.
  std::swap(*x, *y);
  return true;
}

// Counted as a query, together with queryentry and keepaccess, so a fault planned for the nth
// query may fall on any of the three.
bool memoryfs::mayreplace(const std::string&) { return step(op::query); }

bool memoryfs::linkfile(const std::string& existing, const std::string& newname) {
  if (!step(op::link)) return false;
  if (nolinks) return fail(errnum::nosuchoperation);
  auto* n = find(existing);
  if (!n) return fail(missingerror(existing));
  if (find(newname) || folders_.contains(newname)) return fail(errnum::nametaken);
  if (!folderexists(folderpart(newname))) return fail(errnum::foldernotfound);
  // Both names now share one node, so bytes, mode and the read-only mark are common to them, and
  // openrewrite refuses the file until one name is gone.
  auto linked = *n;
  ++linked->links;
  entries_[newname] = linked;
  return true;
}

filehandle memoryfs::createunnamed(const std::string& folder) {
  if (!step(op::createunnamed)) return nofile;
  if (nounnamed) return fail(errnum::nosuchoperation), nofile;
  if (!folderexists(withoutslash(folder))) return fail(errnum::foldernotfound), nofile;
  // The handle is the node's sole owner until nameunnamed enters it under a name. Its bytes count
  // in used() all the same.
  handles_[nexthandle_] = {std::make_shared<node>(), 0};
  return nexthandle_++;
}

bool memoryfs::nameunnamed(filehandle f, const std::string& name) {
  if (!step(op::nameunnamed)) return false;
  openfile* h = handle(f);
  if (!h) return fail(errnum::invalidhandle);
  if (find(name) || folders_.contains(name)) return fail(errnum::nametaken);
  if (!folderexists(folderpart(name))) return fail(errnum::foldernotfound);
  // The handle stays open at its place after naming, so writing through it changes the named file.
  ++h->file->links;
  entries_[name] = h->file;
  return true;
}

bool memoryfs::queryentry(const std::string& name, entryinfo& info) {
  if (!step(op::query)) return false;
  info = {};
  if (folders_.contains(withoutslash(name))) {
    info.kind = entrykind::folder;
    return true;
  }
  auto* n = find(name);
  // A missing name is an answer, not an error: the call succeeds and info stays as reset above.
  if (!n) return true;
  info.kind = entrykind::file;
  info.readonly = (*n)->readonly;
  info.manynames = (*n)->links > 1;
  info.mode = (*n)->mode;
  return true;
}

void memoryfs::keepaccess(const std::string& name, const entryinfo& of) {
  if (!step(op::query)) return;
  if (auto* n = find(name)) (*n)->mode = of.mode;
}

bool memoryfs::listfolder(const std::string& folder,
                          const std::function<void(std::string_view)>& each) {
  if (!step(op::list)) return false;
  std::string f = withoutslash(folder);
  if (!folderexists(f)) return fail(errnum::foldernotfound);
  // Names are gathered before the first callback, so each may add or remove files without
  // disturbing the walk. For folder "a", the entry "a/b.txt" is passed on as "b.txt"; deeper
  // entries are left out.
  std::vector<std::string> names;
  for (const auto& [name, n] : entries_) {
    if (folderpart(name) == f) names.push_back(name.substr(f.empty() ? 0 : f.size() + 1));
  }
  for (const std::string& sub : folders_) {
    if (folderpart(sub) == f) names.push_back(sub.substr(f.empty() ? 0 : f.size() + 1));
  }
  for (const std::string& name : names) each(name);
  return true;
}

lookup memoryfs::findentry(const std::string& name) {
  if (!step(op::find)) return lookup::failed;
  std::string folder = folderpart(name);
  if (!haswildcards(name, names())) {
    if (find(name) || folders_.contains(withoutslash(name))) return lookup::found;
    fail(missingerror(name));
    return lookup::failed;
  }
  if (!folderexists(folder)) return fail(errnum::foldernotfound), lookup::failed;
  std::string pattern = name.substr(lastcomponentstart(name, names()));
  bool found = false;
  std::vector<std::string> names;
  // A pattern is matched against files directly in the folder; subfolders are not considered,
  // though a plain name above finds folders too.
  for (const auto& [entry, n] : entries_) {
    if (folderpart(entry) == folder) names.push_back(entry.substr(lastcomponentstart(entry, {})));
  }
  for (const std::string& entry : names) found = found || namematches(pattern, entry, true);
  if (found) return lookup::found;
  fail(errnum::filenotfound);
  return lookup::failed;
}

std::size_t memoryfs::openfiles() const {
  std::size_t open = 0;
  // Holds are left out, but standard input counts once it has been asked for.
  for (const auto& [h, f] : handles_) open += f.holds ? 0 : 1;
  return open;
}

filehandle memoryfs::holdalive(const std::string& name) {
  if (!step(op::hold)) return nofile;
  if (find(name) || folders_.contains(name)) return fail(errnum::nametaken), nofile;
  if (!folderexists(folderpart(name))) return fail(errnum::foldernotfound), nofile;
  auto n = std::make_shared<node>();
  n->links = 1;
  entries_[name] = n;
  // The last value marks the handle as a hold. The file counts as held until closehandle or
  // restart drops this handle; after that removeunheld can delete it.
  handles_[nexthandle_] = {n, 0, true};
  return nexthandle_++;
}

lookup memoryfs::removeunheld(const std::string& name) {
  if (!step(op::hold)) return lookup::failed;
  auto* n = find(name);
  if (!n) return lookup::none;
  // Holds are matched by node, not by name, so a held file is still recognised after a rename. The
  // result is found while held, and none when the file is gone or was never there.
  for (const auto& [h, open] : handles_) {
    if (open.holds && open.file == *n) return lookup::found;
  }
  unlink(name);
  return lookup::none;
}

filehandle memoryfs::lockexclusive(const std::string& name) {
  if (!step(op::lock)) return nofile;
  auto* n = find(name);
  if (!n) return fail(missingerror(name)), nofile;
  // Not marked as a hold, so openfiles counts this handle and removeunheld ignores it.
  handles_[nexthandle_] = {*n, 0};
  return nexthandle_++;
}

}  // namespace vantrel

namespace vantrel {

bool memoryfs::statusof(const std::string& name, filestatus& status) {
  if (!step(op::status)) return false;
  auto* n = find(name);
  if (!n)
    return fail(folders_.contains(withoutslash(name)) ? errnum::accessdenied : missingerror(name));
  status.size = (*n)->bytes.size();
  // The version stands in for a time: it rises with each write, cut or putfile, so a change shows
  // even when the size stays the same.
  status.modified = static_cast<std::int64_t>((*n)->version);
  status.changed = (*n)->readonly ? 1 : 0;
  status.device = 1;
  status.index = (*n)->id;
  status.mode = (*n)->mode;
  status.settled = !unsettled;
  return true;
}

// Removes at once and drops the result; it counts as a remove step, and a failure shows only in
// error_.
void memoryfs::removelater(const std::string& name) { removefile(name); }

std::string memoryfs::resolvefolder(const std::string& folder) {
  // Works on the text alone, without looking at folders_ or counting a step: "a/../b/" becomes
  // "b", and an empty name becomes ".".
  std::filesystem::path reduced = std::filesystem::path(folder).lexically_normal();
  return withoutslash(reduced.empty() ? std::string(".") : reduced.generic_string());
}

}  // namespace vantrel
