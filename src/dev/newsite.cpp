/*
 * Adds the "new" subcommand and carries it out: the command line fills a shared options object,
 * and the run copies a starter's folder into the site's folder. It first gathers pairs of source
 * and target, then vets the target folder, and only then creates anything, so a refusal leaves the
 * disk as it was. From there on, trouble with one file does not stop the others. Kept and failed
 * names are collected during the copying and reported after it, and a failed file makes the exit
 * status 1.
 */
#include "dev/newsite.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "dev/commands.h"
#include "dev/serve/nativepath.h"
#include "textio/console.h"
#include "textio/process.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

// The starters and whether their pages load htmx and Alpine.js.
struct starter {
  std::string_view name;
  bool scripts;
};
// The lookup, the help text and the check of --template all read this table. A new entry also
// needs a folder of the same name under starters/ beside the program.
constexpr starter starters[] = {{"htmx", true}, {"minimal", false}};

// The scripts beside the program, as the build fetched them, and their licences.
constexpr std::string_view scriptfiles[] = {"htmx.min.js", "htmx.org-LICENSE.txt", "alpine.min.js",
                                            "alpinejs-LICENSE.txt"};

// The pointer leads into the constant table, so it stays valid and nobody frees it; null means
// that no starter has exactly this name.
const starter* findstarter(std::string_view name) {
  for (const starter& s : starters) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

void saytoerr(const std::string& line) {
  std::string text = "vantrel-dev new: " + line + "\n";
  std::fputs(text.c_str(), stderr);
}

// A file to place: where it comes from and its name in the new site.
struct placing {
  fs::path from;
  fs::path to;  // relative to the site's folder
};

// The files of a starter folder, in name order so that every run says the same.
std::vector<placing> starterfiles(const fs::path& folder, std::error_code& ec) {
  std::vector<placing> files;
  // With an error code the walk ends at an unreadable folder instead of throwing, so the caller
  // must look at ec before using the list, which may be partial. Only regular files are listed: an
  // empty folder of a starter is not made in the site.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec))
      files.push_back({it->path(), it->path().lexically_relative(folder)});
  }
  std::sort(files.begin(), files.end(), [](const placing& a, const placing& b) {
    return a.to.generic_string() < b.to.generic_string();
  });
  return files;
}

// A name for people: as the user wrote the folder, with "/" between parts.
std::string shown(const std::string& folder, const fs::path& relative) {
  // Trailing separators go first: "blog/" and public/index.html give "blog/public/index.html", and
  // "./" becomes "." and so adds no prefix.
  std::string base = folder;
  while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (base == ".") return relative.generic_string();
  return base + "/" + relative.generic_string();
}

// The folder as a shell argument for the "cd" line.
std::string shellword(const std::string& word) {
  if (word.find_first_of(" \t'\"$&;()|<>*?`\\") == std::string::npos) return word;
  return "\"" + word + "\"";
}

// A folder that cannot be opened counts as not empty, so without --force the run refuses it.
bool isempty(const fs::path& folder, std::error_code& ec) {
  fs::directory_iterator it(folder, ec);
  return !ec && it == fs::directory_iterator();
}

}  // namespace

bool isstarter(std::string_view name) { return findstarter(name) != nullptr; }

int runnew(const newoptions& options) {
  const starter* chosen = findstarter(options.starter);
  if (!chosen) {
    saytoerr("there is no starter \"" + options.starter + "\"");
    return 2;
  }
  fs::path program = nativepath(syspath().dir);
  fs::path source = program / "starters" / std::string(chosen->name);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) {
    saytoerr("the starter \"" + std::string(chosen->name) + "\" is not beside the program (no " +
             source.string() + "): install vantrel-dev with its data");
    return 1;
  }
  std::vector<placing> files = starterfiles(source, ec);
  if (ec) {
    saytoerr("cannot read " + source.string() + ": " + ec.message());
    return 1;
  }
  // A missing script does not stop the run: the other files are still placed, a message follows at
  // the end, and the exit status stays the same.
  bool scriptsmissing = false;
  if (chosen->scripts) {
    for (std::string_view name : scriptfiles) {
      fs::path from = program / "webscripts" / std::string(name);
      if (fs::is_regular_file(from, ec)) {
        files.push_back({from, fs::path("public") / "js" / std::string(name)});
      } else {
        scriptsmissing = true;
      }
    }
  }

  fs::path site(options.folder);
  // Links are followed here, so a link to a folder is accepted as the site. A name that does not
  // exist passes both tests below, and the copy loop makes the folder.
  fs::file_status status = fs::status(site, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    saytoerr(options.folder + " is a file, not a folder");
    return 1;
  }
  if (fs::exists(status) && !options.force && !isempty(site, ec)) {
    saytoerr(options.folder +
             " is not empty: name a new or empty folder, or add --force to add the "
             "starter's files to it (a file that is there is never written over)");
    return 1;
  }

  int written = 0;
  std::vector<std::string> kept, failed;
  for (const placing& file : files) {
    fs::path to = site / file.to;
    // Each file starts with a clear error code and each step runs only while it is clear, so the
    // first failure is the one reported.
    std::error_code fileerror;
    fs::create_directories(to.parent_path(), fileerror);
    // Kept when anything has the name, a link that leads nowhere included;
    // copy_file without overwrite refuses a name that appears meanwhile.
    std::error_code notthere;
    if (!fileerror && fs::exists(fs::symlink_status(to, notthere))) {
      kept.push_back(shown(options.folder, file.to));
      continue;
    }
    if (!fileerror) fs::copy_file(file.from, to, fs::copy_options::none, fileerror);
    // The site is the user's to edit, even when the installed data is read-only.
    if (!fileerror) fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, fileerror);
    // A file that appeared between the test above and copy_file is left alone and counts as kept,
    // not as failed.
    if (fileerror == std::errc::file_exists) {
      kept.push_back(shown(options.folder, file.to));
    } else if (fileerror) {
      failed.push_back(shown(options.folder, file.to) + ": " + fileerror.message());
    } else {
      ++written;
    }
  }

  std::string report = "vantrel-dev new: wrote " + std::to_string(written) +
                       (written == 1 ? " file" : " files") + " of the starter \"" +
                       std::string(chosen->name) + "\" into " + options.folder + "\n";
  for (const std::string& name : kept) report += "  kept " + name + ": it was there already\n";
  write(report);
  for (const std::string& line : failed) saytoerr("cannot write " + line);
  if (scriptsmissing) {
    saytoerr("htmx and Alpine.js are not beside the program (" + (program / "webscripts").string() +
             ", fetched by the build from npm): public/js/ lacks them and the buttons do "
             "nothing until htmx.min.js and alpine.min.js are there");
  }
  if (!failed.empty()) return 1;

  std::string next = "Next:\n";
  std::string folder = options.folder;
  // Compared as folders on disk, not as text: ".", "./" and the full path of the current folder
  // all leave out the "cd" line.
  bool here = fs::equivalent(site, fs::current_path(ec), ec);
  if (!here) next += "  cd " + shellword(folder) + "\n";
  next +=
      "  vantrel-dev serve          builds the site, serves public/ and reloads the page on every "
      "save\n";
  if (here) next += "  vantrel-dev check          names every mistake with its file and line\n";
  next += "  vantrel-dev publish DEST   copies public/ to DEST for the web, without backups\n";
  write(next);
  return 0;
}

command addnew(CLI::App& app) {
  // The parser writes into these options after this function has returned. The callback holds a
  // copy of the shared pointer, which keeps them alive through parsing and the run.
  auto options = std::make_shared<newoptions>();
  options->starter = std::string(defaultstarter);
  CLI::App* sub = app.add_subcommand(
      "new",
      "Write a starter site into DIR (the current folder by default): pages that share one "
      "frame, an include, a stylesheet and a public/ web root, and with the htmx starter an "
      "HTMX fragment and an Alpine.js toggle. DIR must be new or empty; no file is ever "
      "written over.");
  sub->add_option("DIR", options->folder, "the folder of the new site, made when missing");
  std::string names;
  for (const starter& s : starters) names += (names.empty() ? "" : "|") + std::string(s.name);
  sub->add_option("--template", options->starter,
                  "the starter: htmx (the default: HTMX and Alpine.js) or minimal (plain pages)")
      ->check([](const std::string& name) {
        // CLI11 takes an empty string from a check as acceptance and any other text as the error
        // to show.
        return isstarter(name) ? std::string() : "no starter \"" + name + "\"";
      })
      ->option_text(names);
  sub->add_flag("--force", options->force,
                "also into a folder that holds files; the files there are kept as they are");
  // Folders such as /srv/www are names, not options, on Windows too.
  sub->allow_windows_style_options(false);
  return {sub, [options] { return runnew(*options); }};
}

}  // namespace vantrel::dev
