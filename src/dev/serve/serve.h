// `vantrel-dev serve`: builds the site as `vantrel` does, serves its folder
// on 127.0.0.1, builds it again after every change and reloads the open
// pages.
#pragma once

#include <CLI/CLI.hpp>

#include "dev/serve/subcommand.h"

namespace vantrel::dev {

// Adds the `serve` subcommand with its options (usage errors are CLI11's
// own, from the options' validators). Its run, called after parsing when the
// subcommand was chosen, runs the server and returns the exit status: 0
// after Ctrl+C, 1 when it cannot listen or read the current folder.
command addserve(CLI::App& app);

}  // namespace vantrel::dev
