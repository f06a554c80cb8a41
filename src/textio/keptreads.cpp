// Cached reads: small files' texts kept by the status of their file.
#include "textio/keptreads.h"

namespace vantrel {

bool keptreads::find(const std::string& name, const filestatus& status, std::string& text) {
  std::lock_guard<std::mutex> hold(guard_);
  auto at = byname_.find(name);
  if (at == byname_.end() || !(at->second.status == status)) return false;
  text = at->second.text;
  return true;
}

void keptreads::keep(const std::string& name, const filestatus& status, const std::string& text) {
  if (text.size() > mostbytes) return;
  std::lock_guard<std::mutex> hold(guard_);
  // Many different files (one per page) make room by starting afresh.
  if (byname_.size() >= mostfiles && !byname_.contains(name)) byname_.clear();
  byname_[name] = {status, text};
}

}  // namespace vantrel
