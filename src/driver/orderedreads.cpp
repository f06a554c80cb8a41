/*
 * Holds back a thread that renders a statement until the earlier writes its read depends on are
 * done, then forwards the call. A live readingfor marks the thread through a thread-local pointer;
 * without one, calls forward at once.
 */
#include "driver/orderedreads.h"

#include <utility>

#include "textio/paths.h"

namespace vantrel {

namespace {

// The statement this thread reads for, if any.
thread_local readingfor* reading = nullptr;

// Bytes read are counted in steps: a turn of the build's lock per read would
// cost more than the budget needs to know.
constexpr std::size_t countstep = std::size_t{1} << 20;

}  // namespace

readingfor::readingfor(readorder& build, std::size_t k) : build_(build), statement_(k) {
  reading = this;
}

// Resets to null, not to a previous value, so two of these must not overlap on one thread. A
// remainder below countstep is never counted.
readingfor::~readingfor() { reading = nullptr; }

filehandle orderedreads::openread(const std::string& name) {
  before(name);
  return forwardingfilesystem::openread(name);
}

std::ptrdiff_t orderedreads::readsome(filehandle f, char* buffer, std::size_t size) {
  std::ptrdiff_t n = forwardingfilesystem::readsome(f, buffer, size);
  if (!reading || n <= 0) return n;
  reading->uncounted_ += static_cast<std::size_t>(n);
  // Two reads of 600 KiB pass the 1 MiB step at the second, which counts all 1200 KiB and restarts
  // from zero.
  if (reading->uncounted_ >= countstep)
    reading->build_.countread(reading->statement_, std::exchange(reading->uncounted_, 0));
  return n;
}

bool orderedreads::queryentry(const std::string& name, entryinfo& info) {
  before(name);
  return forwardingfilesystem::queryentry(name, info);
}

bool orderedreads::listfolder(const std::string& folder,
                              const std::function<void(std::string_view)>& each) {
  // A listing can show any earlier page, so no single name is enough to wait for.
  if (reading) reading->build_.awaitallwrites(reading->statement_);
  return forwardingfilesystem::listfolder(folder, each);
}

lookup orderedreads::findentry(const std::string& name) {
  before(name);
  return forwardingfilesystem::findentry(name);
}

bool orderedreads::statusof(const std::string& name, filestatus& status) {
  before(name);
  return forwardingfilesystem::statusof(name, status);
}

void orderedreads::before(const std::string& name) {
  if (!reading) return;
  if (haswildcards(name, names())) {
    reading->build_.awaitallwrites(reading->statement_);
  } else {
    reading->build_.awaitwrite(reading->statement_, name);
  }
}

}  // namespace vantrel
