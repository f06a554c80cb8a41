// vantrel-dev lsp: the language server on standard input and output.
#pragma once

#include <string>

namespace vantrel::dev {

struct lspoptions {
  // The build file; empty for build.vant.txt in the folder the editor opens
  // (its workspace root), or else beside the first document opened.
  std::string buildfile;
  // How long after the last change the site is checked again (milliseconds).
  int delay = 200;
};

// Serves one editor until it sends exit or closes the input. The exit
// status: 0 after shutdown and exit, 1 otherwise (as the protocol says).
int runlsp(const lspoptions& options);

}  // namespace vantrel::dev
