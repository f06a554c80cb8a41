/*
 * Adds the "publish" subcommand and carries it out: it finds the web root, checks that the
 * destination and the root do not contain each other, then walks the root and copies what the
 * server's rule lets through. The list of site files scanned from the build file serves twice, to
 * choose the root and to decide on each file. Once the walk has begun, a file that cannot be
 * written is counted and the walk goes on. Nothing is deleted from the destination for being gone
 * from the web root, so old files stay there.
 */
#include "dev/publish.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "dev/commands.h"
#include "dev/serve/nativepath.h"
#include "dev/serve/servedfile.h"
#include "dev/serve/sitefiles.h"
#include "dev/serve/webroot.h"
#include "driver/driver.h"
#include "textio/console.h"
#include "textio/process.h"
#include "textio/sitenames.h"

namespace vantrel::dev {

namespace fs = std::filesystem;

namespace {

void saytoerr(const std::string& line) {
  std::string text = "vantrel-dev publish: " + line + "\n";
  std::fputs(text.c_str(), stderr);
}

// Whether two files hold the same bytes; false when either cannot be read.
bool samebytes(const fs::path& a, const fs::path& b) {
  std::ifstream in1(a, std::ios::binary), in2(b, std::ios::binary);
  if (!in1 || !in2) return false;
  std::array<char, 65536> buffer1{}, buffer2{};
  while (true) {
    in1.read(buffer1.data(), buffer1.size());
    in2.read(buffer2.data(), buffer2.size());
    std::streamsize n1 = in1.gcount(), n2 = in2.gcount();
    if (n1 != n2 || !std::equal(buffer1.begin(), buffer1.begin() + n1, buffer2.begin())) {
      return false;
    }
    // A short read sets the end-of-file flag, and a read error ends a stream without it, so only
    // two files read to their ends count as equal. At 70000 bytes the second round reads 4464 and
    // ends here; at exactly 65536 the first round fills the buffers without reaching the end, and
    // the second reads 0.
    if (n1 == 0 || in1.eof() || in2.eof()) return in1.eof() && in2.eof();
  }
}

// Each entry that is not a folder and is dealt with by the walk adds to one of these; failed also
// counts a walk that broke off.
struct tally {
  int written = 0;
  int unchanged = 0;
  int leftout = 0;
  int failed = 0;
};

// Puts one file into the destination: nothing when the bytes there are the
// same, else a copy beside it that then takes its name, so that a server
// reading the destination never sees half a file.
void publishfile(const fs::path& from, const fs::path& to, tally& counts) {
  std::error_code ec;
  // The link itself is looked at, not its target: a link in the destination is never compared, and
  // the rename below puts a real file in its place.
  fs::file_status there = fs::symlink_status(to, ec);
  if (fs::is_regular_file(there)) {
    std::error_code sizes;
    // Sizes are compared first, so files of different length are not read at all.
    bool samesize = fs::file_size(to, sizes) == fs::file_size(from, sizes);
    if (!sizes && samesize && samebytes(from, to)) {
      ++counts.unchanged;
      return;
    }
  }
  ec.clear();
  fs::create_directories(to.parent_path(), ec);
  // The copy must lie in the same folder as its target, so that the rename stays within one file
  // system and replaces the name in one step. For index.html it is .index.html.~publish.tmp. One
  // left by a broken-off run is overwritten, and after a failure it is removed while the old
  // target stays.
  fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".~publish.tmp");
  if (!ec) fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    saytoerr("cannot write " + to.string() + ": " + ec.message());
    ++counts.failed;
    return;
  }
  ++counts.written;
}

}  // namespace

int runpublish(const publishoptions& options) {
  std::error_code ec;
  fs::path here = fs::canonical(fs::current_path(ec), ec);
  std::string buildfile =
      options.buildfile.empty() ? std::string(defaultbuildfile) : extend(options.buildfile);
  std::string templates = (nativepath(syspath().dir) / "templates").string();
  sitefiles site = scansite(here.string(), buildfile, templates);
  // The build file is needed only to find the web root, so with --root it may be missing.
  if (options.root.empty() && !fs::is_regular_file(nativepath(buildfile), ec)) {
    saytoerr("no build file " + buildfile +
             " here: run it in the site's folder, or name the web root with --root DIR");
    return 1;
  }
  if (options.root.empty() && site.pages.empty()) {
    saytoerr(buildfile + " names no page: name the web root with --root DIR");
    return 1;
  }
  webroot chosen = choosewebroot(here.string(), site.pages, options.root);
  if (!fs::is_directory(nativepath(chosen.folder), ec)) {
    saytoerr("the web root " + chosen.folder + " is not a folder (build the site first?)");
    return 1;
  }
  fs::path root = fs::canonical(nativepath(chosen.folder), ec);
  fs::path destination = fs::absolute(nativepath(options.destination), ec).lexically_normal();
  // The destination may not exist yet: this form resolves links in the part that does and keeps
  // the rest as written. Without it, a link leading into the web root would pass the test below.
  fs::path realdestination = fs::weakly_canonical(destination, ec);
  // Into itself, or over the site it comes from (".", say, writing public/parts/x over parts/x).
  if (insidefolder(root.string(), realdestination.string()) ||
      insidefolder(realdestination.string(), root.string())) {
    saytoerr("the destination " + options.destination + " is the web root " + root.string() +
             ", inside it or a folder that holds it");
    return 1;
  }
  if (fs::exists(destination, ec) && !fs::is_directory(destination, ec)) {
    saytoerr("the destination " + options.destination + " is a file, not a folder");
    return 1;
  }

  tally counts;
  fs::create_directories(destination, ec);
  auto walk = fs::recursive_directory_iterator(root, ec);
  for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    const fs::directory_entry& entry = *walk;
    fs::path relative = entry.path().lexically_relative(root);
    // A link to a folder is no folder here, and the iterator does not enter it; it goes on to the
    // rule below with regular false.
    fs::file_status own = entry.symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(own)) {
      std::error_code made;
      // Folders are made even when no file in them is published. An error is not reported here,
      // because publishfile makes the parent folder again and reports its own failure.
      fs::create_directories(destination / relative, made);
      continue;
    }
    // The server's rule, with links resolved: a link is published as the file
    // of the web root it leads to.
    std::error_code resolving;
    fs::path real = fs::canonical(entry.path(), resolving);
    bool regular = !resolving && fs::is_regular_file(real, resolving);
    if (resolving ||
        !isservedfile(root.string(), entry.path().string(), real.string(), regular, site)) {
      ++counts.leftout;
      continue;
    }
    // The bytes come from the file a link leads to, but the copy gets the link's own name and
    // place.
    publishfile(real, destination / relative, counts);
  }
  // A walk that broke off has left files unvisited, so it counts as a failure even when every copy
  // succeeded; what was copied stays.
  if (ec) {
    saytoerr("cannot read the web root " + root.string() + ": " + ec.message());
    ++counts.failed;
  }
  // Pages outside the root bring a warning only and leave the exit status as it is.
  for (const std::string& page : chosen.outside) {
    saytoerr("warning: " + page + " is outside the web root " + root.string() +
             " and not published; use --root");
  }
  std::string line = "vantrel-dev publish: " + root.string() + " to " + destination.string() +
                     ": " + std::to_string(counts.written) + " written, " +
                     std::to_string(counts.unchanged) + " unchanged, " +
                     std::to_string(counts.leftout) +
                     " left out (backups, temporary, line and editor files)";
  if (counts.failed > 0) line += ", " + std::to_string(counts.failed) + " failed";
  write(line + "\n");
  return counts.failed > 0 ? 1 : 0;
}

command addpublish(CLI::App& app) {
  auto options = std::make_shared<publishoptions>();
  CLI::App* sub = app.add_subcommand(
      "publish",
      "Copy the web root (the folder of the pages) to DEST for the web, without backups, "
      "temporary files, line files, the settings and editor copies; only files whose bytes "
      "differ are written.");
  sub->add_option("DEST", options->destination, "the folder to publish to, made when missing")
      ->required();
  sub->add_option("BUILDFILE", options->buildfile,
                  "the build file, as for vantrel: build.vant.txt by default");
  sub->add_option("--root", options->root,
                  "the web root to publish; by default the folder that holds every page of the "
                  "build file")
      ->option_text("DIR");
  // Folders such as /srv/www are names, not options, on Windows too.
  sub->allow_windows_style_options(false);
  return {sub, [options] { return runpublish(*options); }};
}

}  // namespace vantrel::dev
