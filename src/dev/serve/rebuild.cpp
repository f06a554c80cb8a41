#include "dev/serve/rebuild.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dev/nativepath.h"
#include "dev/serve/devplatform.h"
#include "dev/serve/findings.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readwhole(const std::string& name) {
  std::ifstream in(nativepath(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string urlpath(const std::string& root, const std::string& file) {
  std::string rel = nativepath(file).lexically_relative(nativepath(root)).generic_string();
  if (rel.empty() || rel.rfind("..", 0) == 0) return {};
  return "/" + rel;
}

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
  childresult run = runcommand(setup_.buildcommand, args, setup_.sitefolder);
  consolebytes(run.output);
  sitefiles files = scansite(setup_.sitefolder, setup_.buildfile, setup_.templatesfolder);
  state_.setfiles(files);
  if (!run.started) {
    say("could not run " + setup_.buildcommand.front());
    return result;
  }
  result.ran = true;
  comparepages(result, files);
  return result;
}

void builder::comparepages(buildresult& result, const sitefiles& files) {
  std::map<std::string, std::size_t> hashes;
  for (const std::string& page : files.pages) {
    std::optional<std::string> text = readwhole(page);
    std::size_t hash = text ? std::hash<std::string>{}(*text) : 0;
    hashes[page] = hash;
    auto old = pagehashes_.find(page);
    if (old == pagehashes_.end() || old->second != hash) {
      std::string url = urlpath(setup_.sitefolder, page);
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
  wake_.notify_one();
}

void rebuilder::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void rebuilder::loop() {
  for (;;) {
    std::string reason;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) return;
      pending_ = false;
      reason = std::move(reason_);
    }
    say(reason + ": building the site again");
    buildresult result = builder_.build();
    done_(result);
    builder_.check(result);
    done_(result);
  }
}

}  // namespace vantrel::dev
