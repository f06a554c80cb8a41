// The subcommands of vantrel-dev. Each adds itself to the command line with
// its own options and help, and says what runs when it is chosen.
#pragma once

#include <CLI/CLI.hpp>

#include "dev/serve/serve.h"
#include "dev/serve/subcommand.h"

namespace vantrel::dev {

// vantrel-dev check [BUILDFILE] [--strict] [--format text|json] [--unreached]
command addcheck(CLI::App& app);

// vantrel-dev serve [BUILDFILE] [--port N] [--host ADDR] [--proxy URL] [--open]:
// addserve, in dev/serve/serve.h (the server is a library below these commands)

// vantrel-dev new [DIR] [--template htmx|minimal] [--force]
command addnew(CLI::App& app);

// vantrel-dev publish DEST [BUILDFILE] [--root DIR]
command addpublish(CLI::App& app);
// vantrel-dev lsp [BUILDFILE]: the language server for editors, on standard input and output
command addlsp(CLI::App& app);

}  // namespace vantrel::dev
