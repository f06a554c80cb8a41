// A child process for the process tests. What it does is chosen by the
// environment variable VANTREL_HELPER, so that its command line stays free
// for the command-line tests:
//   comline   writes "[" + the command-line text + "]"
//   fatal:N   writes "at:" and the position of the raising call on a line,
//             raises error N and ends as the program does with an error no
//             guard catches
//   (unset)   writes nothing and ends normally
#include <cstdlib>
#include <string>
#include <string_view>

#include "textio/console.h"
#include "textio/error.h"
#include "textio/process.h"

int main(int argc, char** argv) {
  using namespace vantrel;
  startservices(argc, argv);
  const char* mode = std::getenv("VANTREL_HELPER");
  std::string_view m = mode ? mode : "";
  if (m == "comline") {
    write("[" + comline() + "]");
    return 0;
  }
  if (m.starts_with("fatal:")) {
    int number = std::atoi(mode + 6);
    try {
      callsite site = callsite::current();
      write("at:" + std::to_string(positionof(site)) + "\n");
      raise(number, site);
    } catch (const vantrelerror& e) {
      return fatalreport(e);
    }
  }
  return 0;
}
