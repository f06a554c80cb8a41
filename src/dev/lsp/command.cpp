// The lsp subcommand on vantrel-dev's command line.
#include <memory>

#include "dev/commands.h"
#include "dev/lsp/server.h"

namespace vantrel::dev {

// Registers the subcommand with its options and returns it paired with the action that starts the
// server. CLI11 fills the options while parsing, after this function has returned, and the action
// reads them later still, so they live in shared pointers that the returned lambda holds.
command addlsp(CLI::App& app) {
  auto options = std::make_shared<lspoptions>();
  CLI::App* lsp = app.add_subcommand(
      "lsp",
      "Serve an editor over the Language Server Protocol on standard input and output: "
      "the findings of check as you type (unsaved buffers included), definitions, "
      "references, rename, hover and completion for every file of the site.");
  lsp->add_option("BUILDFILE", options->buildfile,
                  "the build file: build.vant.txt in the editor's workspace folder by default, "
                  "\".vant.txt\" added unless the name ends so");
  lsp->add_option("--delay", options->delay,
                  "milliseconds of quiet after a change before the site is checked again")
      ->check(CLI::Range(0, 10000))
      ->default_val(200);
  // Clients pass --stdio; standard input and output are the one transport.
  auto stdio = std::make_shared<bool>(false);
  // The value is never read. The lambda captures it only so that the parser's target outlives this
  // function.
  lsp->add_flag("--stdio", *stdio, "use standard input and output (always so)");
  return {lsp, [options, stdio] { return runlsp(*options); }};
}

}  // namespace vantrel::dev
