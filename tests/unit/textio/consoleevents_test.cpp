// The Windows console handler, called as the system calls it for each
// console event: a test process has no console of its own to send the
// events through (and a Ctrl-C sent to one would reach every process on it).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "textio/platform.h"
#include "textio/threads.h"

namespace vantrel {
namespace {

constexpr int controlcexit = static_cast<int>(0xC000013AU);

struct twoevents {
  DWORD first;
  DWORD second;
};

class breaks : public testing::TestWithParam<twoevents> {};

// A first Ctrl-C or Ctrl-Break marks the run with the Ctrl-C status and is
// taken, so the process goes on; a second one is left to the system's own
// handler, which ends the process at once.
TEST_P(breaks, thefirstmarkstherunthesecondisleftforthesystem) {
  forgetinterrupts();
  catchinterrupts();
  EXPECT_TRUE(platform::consoleevent(GetParam().first));
  EXPECT_TRUE(interrupted());
  EXPECT_EQ(interruptstatus(), controlcexit);
  EXPECT_FALSE(platform::consoleevent(GetParam().second));
  EXPECT_EQ(interruptstatus(), controlcexit);
  forgetinterrupts();
}

INSTANTIATE_TEST_SUITE_P(consoleevents, breaks,
                         testing::Values(twoevents{CTRL_C_EVENT, CTRL_C_EVENT},
                                         twoevents{CTRL_BREAK_EVENT, CTRL_BREAK_EVENT},
                                         twoevents{CTRL_C_EVENT, CTRL_BREAK_EVENT},
                                         twoevents{CTRL_BREAK_EVENT, CTRL_C_EVENT}));

// The system ends the process once the handler returns from a closing
// console, a logoff or a shutdown: the handler marks the run and does not
// return, so the run finishes the pages it is writing and its end ends the
// process.
class closes : public testing::TestWithParam<DWORD> {};

TEST_P(closes, marktherunandwaitforitsend) {
  forgetinterrupts();
  catchinterrupts();
  // Never ends: the process's end takes the thread with it.
  static std::atomic<int> returned{0};
  std::thread([event = GetParam()] {
    platform::consoleevent(event);
    ++returned;
  }).detach();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!interrupted() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(interrupted());
  EXPECT_EQ(interruptstatus(), controlcexit);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(returned.load(), 0);
  forgetinterrupts();
}

INSTANTIATE_TEST_SUITE_P(consoleevents, closes,
                         testing::Values(CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT));

// Other events are not the run's: left to the next handler, the run unmarked.
TEST(consoleevents, othereventsareleftalone) {
  forgetinterrupts();
  catchinterrupts();
  EXPECT_FALSE(platform::consoleevent(7));
  EXPECT_FALSE(interrupted());
}

}  // namespace
}  // namespace vantrel
#endif
