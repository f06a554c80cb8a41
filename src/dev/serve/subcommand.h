// A subcommand of vantrel-dev: its part of the command line and what runs
// when it is chosen. The server adds its own (serve.h); dev/commands.h
// lists them all.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace vantrel::dev {

// A subcommand and what runs when it is chosen (its result is the exit status).
struct command {
  CLI::App* app;
  std::function<int()> run;
};

}  // namespace vantrel::dev
