#include "dev/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "assembly/assembly.h"
#include "assembly/elements.h"
#include "assembly/pagecontext.h"
#include "dev/checker.h"
#include "dev/checkkeys.h"
#include "dev/checkkinds.h"
#include "dev/findings.h"
#include "dev/names.h"
#include "dev/outputcheck.h"
#include "dev/rawtext.h"
#include "dev/reachability.h"
#include "dev/readerhints.h"
#include "dev/sourcefiles.h"
#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "driver/loaders.h"
#include "driver/schedule.h"
#include "facts/factstore.h"
#include "postpass/bindings.h"
#include "postpass/magic.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/process.h"
#include "textio/threads.h"
#include "textio/writecheck.h"

namespace vantrel::dev {

namespace {

void dropconsole(std::string_view) {}

}  // namespace

bool checker::checkpage(const buildrec& statement, std::size_t number) {
  statement_ = &statement;
  statementnumber_ = number;
  out_.setpage(number + 1);
  rendered_ = false;
  try {
    renderstatement(facts_, loads_, statement, *this);
  } catch (const vantrelerror& e) {
    page_ = nullptr;
    report(severity::error, buildfile_, statementplace(), "fatalerror",
           "building this page ends the run with error " + std::to_string(e.number()) +
               ": no later page is built",
           e.number() == errnum::toomanyblanks ? "a negative indentation setting makes this" : "");
    return false;
  }
  page_ = nullptr;
  if (rendered_) checkoutput(statement);
  return true;
}

bool checker::checkinorder(const std::vector<buildrec>& statements) {
  for (std::size_t k = 0; k < statements.size(); ++k)
    if (!checkpage(statements[k], k)) return false;
  return true;
}

// One worker's share: runs of statements taken in turn until none is left or
// an earlier page ended the run.
void checker::checkpages(const std::vector<buildrec>& statements, std::atomic<std::size_t>& next,
                         std::atomic<std::size_t>& fatalat, std::vector<pagelog>& logs,
                         std::size_t atonce) {
  for (;;) {
    std::size_t from = next.fetch_add(atonce);
    if (from >= statements.size()) return;
    std::size_t to = std::min(from + atonce, statements.size());
    for (std::size_t k = from; k < to; ++k) {
      if (k > fatalat.load()) return;
      log_ = &logs[k];
      bool goes = checkpage(statements[k], k);
      log_ = nullptr;
      if (goes) continue;
      logs[k].fatal = true;
      std::size_t seen = fatalat.load();
      while (k < seen && !fatalat.compare_exchange_weak(seen, k)) {
      }
      return;
    }
  }
}

void checker::checksidebyside(const std::vector<buildrec>& statements, std::size_t workers) {
  std::vector<pagelog> logs(statements.size());
  std::vector<findinglist> unused(workers);
  std::vector<std::unique_ptr<checker>> checkers;
  for (std::size_t w = 0; w < workers; ++w)
    checkers.push_back(std::make_unique<checker>(*this, unused[w]));
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> fatalat = statements.size();
  std::size_t atonce = std::clamp<std::size_t>(statements.size() / (8 * workers), 1, mostatonce);
  std::exception_ptr failure;
  std::mutex failing;
  std::vector<std::function<void()>> jobs;
  for (std::size_t w = 0; w < workers; ++w)
    jobs.emplace_back([&, w] {
      try {
        checkers[w]->checkpages(statements, next, fatalat, logs, atonce);
      } catch (...) {
        std::scoped_lock hold(failing);
        if (!failure) failure = std::current_exception();
        fatalat.store(0);
      }
    });
  threadpool().run(std::move(jobs));
  if (failure) std::rethrow_exception(failure);
  std::size_t last = std::min(fatalat.load(), statements.size() - 1);
  if (last + 1 < statements.size() && options_.unreached) {
    // The workers reached files on pages that are never built: only a check
    // in order tells which files the built pages reach.
    checkinorder(statements);
    return;
  }
  std::unordered_map<filepair, std::size_t, keyhash> firstpage;
  for (std::size_t k = 0; k <= last; ++k) {
    out_.setpage(k + 1);
    for (pagelog::logged& l : logs[k].found) {
      if (l.once && firstpage.try_emplace(*l.once, k).first->second != k) continue;
      out_.add(std::move(l.f));
    }
  }
  if (options_.unreached) {
    std::vector<const reachlog*> seen;
    seen.reserve(checkers.size());
    for (const auto& w : checkers) seen.push_back(&w->reach_);
    reach_.merge(seen);
  }
}

void checker::run() {
  if (!startup()) return;
  std::vector<buildrec> statements(facts_.build.begin(), facts_.build.end());
  facts_.build.clear();
  std::unordered_map<std::string_view, std::size_t> readers;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    const buildrec& b = statements[k];
    out_.describepage(k + 1, {b.output, k < statementlines_.size() ? statementlines_[k] : 1});
    for (const std::string* file : {&b.tree, &b.elems, &b.htmx, &b.alpine})
      if (!file->empty() && ++readers[*file] == 2) out_.sharedfile(*file);
  }
  // Two statements with one output: the later page replaces the earlier.
  std::unordered_map<std::string, std::size_t> outputs;
  for (std::size_t k = 0; k < statements.size(); ++k) {
    auto [at, isnew] = outputs.try_emplace(statements[k].output, k);
    if (isnew) continue;
    statement_ = &statements[k];
    statementnumber_ = k;
    report(severity::warning, buildfile_, statementplace(), "definedtwice",
           "the page " + inquotes(statements[k].output) + " is also built by line " +
               std::to_string(statementlines_[at->second]) +
               ": this statement wins, its page replaces the earlier one",
           "give each page its own output name");
    at->second = k;
  }
  std::size_t workers = std::min(poolforhardware(statements.size()).workers, statements.size());
  if (workers < 2)
    checkinorder(statements);
  else
    checksidebyside(statements, workers);
  out_.setpage(0);
  if (options_.unreached) noteunreached();
}

checkresult collectfindings(const checkoptions& options) {
  checkresult result;
  setconsolesink(dropconsole);
  try {
    checker c(result.findings, options);
    c.run();
    result.buildfile = c.buildfile();
  } catch (...) {
    setconsolesink(nullptr);
    throw;
  }
  setconsolesink(nullptr);
  return result;
}

int runcheck(const checkoptions& options) {
  checkresult result;
  try {
    result = collectfindings(options);
  } catch (const std::bad_alloc&) {
    write("vantrel-dev check: memory ran out\n");
    return 1;
  }
  const findinglist& found = result.findings;
  try {
    write(options.format == reportformat::json ? jsonreport(found) : textreport(found));
  } catch (const vantrelerror&) {
    return 1;  // an unwritten report must not pass for a clean site
  }
  bool failed =
      found.count(severity::error) > 0 || (options.strict && found.count(severity::warning) > 0);
  return failed ? 1 : 0;
}

}  // namespace vantrel::dev
