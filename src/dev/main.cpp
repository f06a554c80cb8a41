// vantrel-dev: the companion program's entry point and its subcommands.
#include <CLI/CLI.hpp>

#include "dev/serve/serve.h"

int main(int argc, char** argv) {
  CLI::App app{"vantrel-dev: tools for working on a Vantrel site", "vantrel-dev"};
  app.require_subcommand(1);
  vantrel::dev::addservecommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help ends with 0, every usage error with 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return 0;
}
