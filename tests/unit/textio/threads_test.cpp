// The processors the pool sizes itself by.
#include "textio/threads.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace vantrel {
namespace {

TEST(usablecores, AtLeastOneAndNoMoreThanTheMachineHas) {
  std::size_t cores = usablecores();
  EXPECT_GE(cores, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(cores, std::thread::hardware_concurrency());
  }
}

#ifdef __linux__
// A process held to one processor (taskset -c 0) gets one, whatever the
// machine has.
TEST(usablecores, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::size_t cores = usablecores();
  ::sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(cores, 1u);
}
#endif

}  // namespace
}  // namespace vantrel
