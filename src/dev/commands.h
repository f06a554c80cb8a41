// The subcommands of vantrel-dev. Each adds itself to the command line with
// its own options and help, and says what runs when it is chosen.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace vantrel::dev {

// A subcommand and what runs when it is chosen (its result is the exit status).
struct command {
  CLI::App* app;
  std::function<int()> run;
};

// vantrel-dev check [BUILDFILE] [--strict] [--format text|json] [--unreached]
command addcheck(CLI::App& app);

// vantrel-dev serve [BUILDFILE] [--port N] [--host ADDR] [--proxy URL] [--open]
command addserve(CLI::App& app);

// vantrel-dev new [DIR] [--template htmx|minimal] [--force]
command addnew(CLI::App& app);

// vantrel-dev publish DEST [BUILDFILE] [--root DIR]
command addpublish(CLI::App& app);
// vantrel-dev lsp [BUILDFILE]: the language server for editors, on standard input and output
command addlsp(CLI::App& app);

}  // namespace vantrel::dev
