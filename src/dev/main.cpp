// vantrel-dev: Vantrel's companion for people building sites. Its commands
// run beside vantrel and leave vantrel's own behaviour alone.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dev/check.h"
#include "dev/commands.h"
#include "dev/names.h"
#include "dev/serve/nativepath.h"
#include "facts/factstore.h"
#include "textio/console.h"
#include "textio/process.h"

namespace vantrel::dev {

// Declares the check subcommand and returns it with the action to run once parsing is over. CLI11
// keeps references to the option fields and fills them after this function has returned, so they
// live in shared pointers that the returned action also holds.
command addcheck(CLI::App& app) {
  auto options = std::make_shared<checkoptions>();
  CLI::App* check = app.add_subcommand(
      "check",
      "Run vantrel's loaders, assembly and passes on every page without writing one, and "
      "report each mistake as FILE:LINE:COLUMN: error|warning: message [code]. Exit status: 0 "
      "without errors, 1 with errors, 2 for a usage error.");
  check->add_option("BUILDFILE", options->buildfile,
                    "the build file, as for vantrel: build.vant.txt by default, \".vant.txt\" "
                    "added unless the name ends so");
  check->add_flag("--strict", options->strict, "count warnings as errors");
  auto format = std::make_shared<std::string>("text");
  // IsMember makes any other word a parse error, so the action can take whatever isn't "json" as
  // text.
  check
      ->add_option("--format", *format,
                   "text (the default), or json: one object per finding with file, line, "
                   "column (in characters), severity, code, message, pages (their count), "
                   "pagenames and hint (when there is one)")
      ->check(CLI::IsMember({"text", "json"}))
      ->option_text("text|json");
  check->add_flag("--unreached", options->unreached,
                  "also note fragments and elements that no page reaches from \"!\" or \"~\"");
  // The format is turned into its enum here, not above, because the string still holds its default
  // until the command line is parsed.
  return {check, [options, format] {
            options->format = *format == "json" ? reportformat::json : reportformat::text;
            return runcheck(*options);
          }};
}

namespace {

// Usage errors: one line naming the mistake and where help is.
int usageerror(const CLI::App& app, const CLI::App* chosen, const std::string& what) {
  // With check chosen, the line begins "vantrel-dev check: " and points to 'vantrel-dev check
  // --help'; with chosen null it names the program alone.
  std::string where = app.get_name();
  if (chosen) where += " " + chosen->get_name();
  std::string line = where + ": " + what + " (see '" + where + " --help')\n";
  std::fputs(line.c_str(), stderr);
  return 2;
}

// What was wrong when the first word is no subcommand: the nearest one, or
// else all of them; empty text when the first word is a subcommand or an
// option, or there is none.
std::string unknownsubcommand(const std::vector<command>& commands, int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return {};
  std::string_view word = argv[1];
  std::vector<std::string_view> names;
  std::string all;
  for (const command& c : commands) {
    if (c.app->get_name() == word) return {};
    names.push_back(c.app->get_name());
  }
  // Joins the names as a sentence would: a, b and c give "a, b and c".
  for (std::size_t k = 0; k < names.size(); ++k)
    all += std::string(k == 0                  ? ""
                       : k + 1 == names.size() ? " and "
                                               : ", ") +
           std::string(names[k]);
  std::string line = "\"" + std::string(word) + "\" is no subcommand";
  // "chek" is one insertion away from "check", so the answer is "did you mean check?" and the full
  // list is left out.
  if (auto near = nearname(word, names)) return line + ": did you mean " + *near + "?";
  return line + "; the subcommands are " + all;
}

int run(int argc, char** argv) {
  CLI::App app(
      "Vantrel's companion: vantrel-dev check finds the mistakes in a site; vantrel-dev "
      "serve builds it, serves it on 127.0.0.1 and reloads the browser after every change.",
      "vantrel-dev");
  app.set_version_flag("--version", "vantrel-dev " + factstore{}.version);
  // Exactly one subcommand must be given; a command line with none is a parse error and ends below
  // with status 2.
  app.require_subcommand(1);
  // Each subcommand adds itself here.
  std::vector<command> commands = {addcheck(app), addserve(app), addnew(app), addpublish(app),
                                   addlsp(app)};
  // The help and version requests arrive as exceptions that derive from ParseError, so they must
  // be caught before it; otherwise asking for help would count as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11 passes this on to the subcommand when one was already parsed, so "check --help" prints
    // the help of check.
    write(app.help());
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    write(app.help("", CLI::AppFormatMode::All));
    return 0;
  } catch (const CLI::CallForVersion& e) {
    write(std::string(e.what()) + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    const CLI::App* chosen = nullptr;
    for (const command& c : commands)
      if (c.app->parsed()) chosen = c.app;
    // The explanation of an unknown word is used just when no subcommand was reached. A mistake in
    // a subcommand's own options keeps the parser's message and names that subcommand.
    if (std::string wrong = unknownsubcommand(commands, argc, argv); !chosen && !wrong.empty())
      return usageerror(app, nullptr, wrong);
    return usageerror(app, chosen, e.what());
  }
  for (const command& c : commands)
    if (c.app->parsed()) return c.run();
  return 2;
}

}  // namespace

}  // namespace vantrel::dev

int main(int argc, char** argv) {
  vantrel::startservices(argc, argv);
  std::fflush(stdout);
  std::vector<std::string> args = vantrel::dev::programarguments(argc, argv);
  // Rebuilds an argv with its closing null from the converted strings. The pointers reach into
  // args, which must stay unchanged while run works, and argc is passed on as it came, so args
  // must hold that many entries.
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // _Exit runs no static destructors or atexit handlers and need not flush stdio buffers, so
  // output must be written out before run returns.
  std::_Exit(vantrel::dev::run(argc, pointers.data()));
}
