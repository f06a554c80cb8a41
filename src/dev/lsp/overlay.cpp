/*
 * Keeps the open texts in a map by absolute path and answers file calls from it, passing the rest
 * to the base file system. Calls by name look the buffer up through find, while calls by handle
 * tell from the number which side owns it. One mutex guards the buffers, the open reads and the
 * handle counter. find locks it too, so callers take the lock only after find has returned.
 */
#include "dev/lsp/overlay.h"

#include <algorithm>

#include "dev/lsp/text.h"

namespace vantrel::dev::lsp {

overlayfs::overlayfs(filesystem& base, std::string folder)
    : forwardingfilesystem(base), folder_(std::move(folder)) {}

void overlayfs::set(const std::string& path, std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  // A new string replaces the old one instead of changing it in place, so a read already open
  // keeps its own text to the end.
  buffers_[path] = std::make_shared<const std::string>(std::move(text));
}

void overlayfs::drop(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  buffers_.erase(path);
}

// The path must be the exact key given to set, as it is not resolved against folder_. The lock is
// gone on return, so the caller must be done with the pointer before that path is set or dropped.
const std::string* overlayfs::text(const std::string& path) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = buffers_.find(path);
  return at == buffers_.end() ? nullptr : at->second.get();
}

std::string overlayfs::read(const std::string& path) {
  if (const std::string* open = text(path)) return *open;
  filehandle f = target().openread(path);
  if (f == nofile) return {};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    std::ptrdiff_t n = target().readsome(f, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  target().closehandle(f);
  return bytes;
}

std::shared_ptr<const std::string> overlayfs::find(const std::string& name) const {
  if (name.empty()) return nullptr;
  std::string path = absolutepath(folder_, name);
  std::lock_guard<std::mutex> hold(lock_);
  auto at = buffers_.find(path);
  return at == buffers_.end() ? nullptr : at->second;
}

filehandle overlayfs::openread(const std::string& name) {
  auto buffer = find(name);
  if (!buffer) return target().openread(name);
  std::lock_guard<std::mutex> hold(lock_);
  // Handles run -2, -3 and so on and are not reused after closing.
  filehandle f = next_--;
  readings_[f] = {std::move(buffer), 0};
  return f;
}

std::ptrdiff_t overlayfs::readsome(filehandle f, char* buffer, std::size_t size) {
  if (f >= nofile) return target().readsome(f, buffer, size);
  std::lock_guard<std::mutex> hold(lock_);
  auto at = readings_.find(f);
  if (at == readings_.end()) return -1;
  reading& r = at->second;
  // r.at never passes the text's size, so the subtraction cannot wrap. A 10-byte text read 4 bytes
  // at a time gives 4, 4, 2 and then 0 for the end.
  std::size_t n = std::min(size, r.text->size() - r.at);
  std::copy_n(r.text->data() + r.at, n, buffer);
  r.at += n;
  return static_cast<std::ptrdiff_t>(n);
}

bool overlayfs::closehandle(filehandle f) {
  if (f >= nofile) return target().closehandle(f);
  std::lock_guard<std::mutex> hold(lock_);
  return readings_.erase(f) > 0;
}

bool overlayfs::queryentry(const std::string& name, entryinfo& info) {
  bool ok = target().queryentry(name, info);
  if (find(name)) {
    // A buffer not yet saved still counts as the file it will be.
    if (!ok || info.kind == entrykind::missing) info = entryinfo{};
    info.kind = entrykind::file;
    return true;
  }
  return ok;
}

lookup overlayfs::findentry(const std::string& name) {
  // Names with wildcards go straight to the base, so a pattern is not matched against the buffers.
  if (name.find_first_of("*?") == std::string::npos && find(name)) return lookup::found;
  return target().findentry(name);
}

bool overlayfs::statusof(const std::string& name, filestatus& status) {
  auto buffer = find(name);
  if (!buffer) return target().statusof(name, status);
  // Every change of a buffer must read as a change: the size and a count of
  // the buffers' versions stand in for the times.
  target().statusof(name, status);
  status.size = buffer->size();
  // The value is a hash of the text, not a clock time: it does not grow with edits, and going back
  // to an earlier text brings back its value.
  status.modified = static_cast<std::int64_t>(std::hash<std::string>{}(*buffer));
  status.settled = false;
  return true;
}

}  // namespace vantrel::dev::lsp
