// The write lease that tells an unshared spare: another process that opens
// the file while the lease is held makes the system signal the holder, which
// must go on living.
#ifdef __linux__
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "textio/platform.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(writelease, anotherprocesssopendoesnotendtheholder) {
  fs::path file = fs::temp_directory_path() / ("vantrel-lease-" + std::to_string(::getpid()));
  std::ofstream(file) << "older backup";
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (!platform::takewritelease(fd)) {
    ::close(fd);
    fs::remove(file);
    GTEST_SKIP() << "this file system grants no leases";
  }
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Waits until the lease is let go, then reads what is there.
    int in = ::open(file.c_str(), O_RDONLY);
    ::_exit(in >= 0 ? 0 : 1);
  }
  // The child's open breaks the lease: the system signals this process now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  platform::letgowritelease(fd);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(fd);
  fs::remove(file);
  // Still here: the break's signal did not end the holder.
  SUCCEED();
}

}  // namespace
}  // namespace vantrel
#endif
