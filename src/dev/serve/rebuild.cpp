#include "dev/serve/rebuild.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "dev/serve/devplatform.h"
#include "dev/serve/findings.h"
#include "dev/serve/watcher.h"
#include "dev/serve/webroot.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

childresult runcommand(const std::vector<std::string>& command, std::vector<std::string> args,
                       const std::string& folder) {
  std::vector<std::string> all(command.begin() + 1, command.end());
  all.insert(all.end(), args.begin(), args.end());
  return runchild(command.front(), all, folder);
}

}  // namespace

void say(std::string_view line) {
  std::string text = "vantrel-dev: ";
  text += line;
  text += consolelineend();
  consolebytes(text);
}

builder::builder(buildsetup setup, sitestate& state) : setup_(std::move(setup)), state_(state) {}

buildresult builder::build() {
  buildresult result;
  std::vector<std::string> args;
  if (!setup_.buildargument.empty()) args.push_back(setup_.buildargument);
  // What the build is about to read, as it is now: a change lost later is
  // told by a status that differs from this.
  state_.setreadstatus(statusofall(
      readfiles(*state_.files(), fs::path(setup_.templatesfolder).parent_path().string(),
                setup_.templatesfolder)));
  childresult run = runcommand(setup_.buildcommand, args, setup_.sitefolder);
  consolebytes(run.output);
  sitefiles files = scansite(setup_.sitefolder, setup_.buildfile, setup_.templatesfolder);
  state_.setfiles(files);
  if (!run.started) {
    result.whynot = run.whynot.empty() ? std::string("the system gave no reason") : run.whynot;
    say("could not start " + setup_.buildcommand.front() + ": " + result.whynot);
    return result;
  }
  result.ran = true;
  comparepages(result, files);
  return result;
}

void builder::comparepages(buildresult& result, const sitefiles& files) {
  std::map<std::string, std::size_t> hashes;
  for (const std::string& page : files.pages) {
    std::optional<std::string> text = readregularfile(page);
    std::size_t hash = text ? std::hash<std::string>{}(*text) : 0;
    hashes[page] = hash;
    auto old = pagehashes_.find(page);
    if (old == pagehashes_.end() || old->second != hash) {
      std::string url = urlpathin(setup_.webroot, page);
      if (!url.empty()) result.changedpages.push_back(url);
    }
  }
  pagehashes_ = std::move(hashes);
}

void builder::check(buildresult& result) {
  result.checked = true;
  if (setup_.checkcommand.empty() || !result.ran) return;
  std::vector<std::string> args{"--format", "json"};
  if (!setup_.buildargument.empty()) args.push_back(setup_.buildargument);
  childresult run = runcommand(setup_.checkcommand, args, setup_.sitefolder);
  if (!run.started) return;
  result.findings = readfindings(run.output);
  for (const auto& f : nlohmann::json::parse(result.findings)) {
    if (f["severity"] == "error") {
      ++result.errors;
    } else if (f["severity"] == "warning") {
      ++result.warnings;
    }
  }
  if (result.errors + result.warnings > 0) {
    say(std::to_string(result.errors) + " error(s), " + std::to_string(result.warnings) +
        " warning(s): `vantrel-dev check` names them; the open pages show them");
  }
}

rebuilder::rebuilder(builder& b, std::function<void(const buildresult&)> done)
    : builder_(b), done_(std::move(done)), thread_([this] { loop(); }) {}

rebuilder::~rebuilder() { stop(); }

void rebuilder::request(std::string reason) {
  {
    std::lock_guard lock(mutex_);
    if (!pending_) reason_ = std::move(reason);
    pending_ = true;
  }
  wake_.notify_all();
}

void rebuilder::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool rebuilder::stopwithin(std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  if (!wake_.wait_for(lock, most, [this] { return finished_; })) return false;
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void rebuilder::loop() {
  constexpr std::chrono::seconds firstwait{1};
  constexpr std::chrono::seconds longestwait{30};
  std::chrono::seconds retry{0};  // zero: the last build started
  for (;;) {
    std::string reason;
    {
      std::unique_lock lock(mutex_);
      auto asked = [this] { return pending_ || stopping_; };
      if (retry.count() == 0) {
        wake_.wait(lock, asked);
      } else {
        wake_.wait_for(lock, retry, asked);
      }
      if (stopping_) {
        finished_ = true;
        wake_.notify_all();
        return;
      }
      reason = pending_ ? std::move(reason_) : std::string("the build could not start before");
      pending_ = false;
    }
    say(reason + ": building the site again");
    buildresult result = builder_.build();
    done_(result);
    if (!result.ran) {
      retry = retry.count() == 0 ? firstwait : std::min(retry * 2, longestwait);
      say("trying again in " + std::to_string(retry.count()) + " s, or after the next change");
      continue;
    }
    retry = std::chrono::seconds{0};
    builder_.check(result);
    done_(result);
  }
}

}  // namespace vantrel::dev
