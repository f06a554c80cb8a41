// `vantrel-dev serve`: builds the site as `vantrel` does, serves its folder
// on 127.0.0.1, builds it again after every change and reloads the open
// pages.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace vantrel::dev {

// Adds the `serve` subcommand with its options (usage errors are CLI11's
// own, from the options' validators). run, called after parsing when the
// subcommand was chosen, runs the server and returns the exit status: 0
// after Ctrl+C, 1 when it cannot listen or read the current folder.
struct servecommand {
  CLI::App* app;
  std::function<int()> run;
};
servecommand addserve(CLI::App& app);

// The same with a callback: when the subcommand is chosen, the server runs
// during parsing and the process then ends with the exit status.
void addservecommand(CLI::App& app);

}  // namespace vantrel::dev
