// vantrel-dev publish: the web root copied to a folder for the web, without
// what only the work on a site leaves there (backups, temporary files, line
// files, editor copies), writing only the files whose bytes differ.
#pragma once

#include <string>
#include <string_view>

#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

struct publishoptions {
  std::string destination;  // made when missing; never the web root or inside it
  std::string buildfile;    // as for vantrel: build.vant.txt when empty
  std::string root;         // the web root; when empty, the folder of the build file's pages
};

// Whether a file of the web root stays out of every published copy: a backup
// (".BAK" in any case), a temporary file of a run (".~vt..."), a build file
// (".vant.txt"), the settings or singletons file, an editor's copy ("name~",
// "#name#", ".name.swp", ".swo", ".swx", ".#name", ".orig", ".rej"), or a line
// file that a build statement names. path is absolute and reduced; the line
// files are those of site. This is the one place that says what publish
// leaves out.
bool neverpublished(const std::string& path, const sitefiles& site);

// The folder that holds every page of the build file: the deepest folder
// common to all of them, absolute. Empty when the build file names no page.
std::string pagesfolder(const sitefiles& site);

// Copies the web root of the site in the current folder to the destination
// and writes one summary line. The exit status: 0 when every file was
// copied or already equal, 1 when one could not be, or for a destination in
// the web root or a web root that cannot be found.
int runpublish(const publishoptions& options);

}  // namespace vantrel::dev
