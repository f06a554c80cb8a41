// `vantrel-dev serve`: builds the site as `vantrel` does, serves its folder
// on 127.0.0.1, builds it again after every change and reloads the open
// pages.
#pragma once

#include <CLI/CLI.hpp>

namespace vantrel::dev {

// Adds the `serve` subcommand with its options to the app. Its callback
// returns after Ctrl+C; when the server cannot listen it throws
// CLI::RuntimeError(1), and for a usage error CLI::RuntimeError(2) after a
// line saying what was wrong.
void addservecommand(CLI::App& app);

}  // namespace vantrel::dev
