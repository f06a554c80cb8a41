// vantrel-dev publish: the web root copied to a folder for the web, without
// what only the work on a site leaves there (backups, temporary files, line
// files, editor copies), writing only the files whose bytes differ.
#pragma once

#include <string>

namespace vantrel::dev {

struct publishoptions {
  std::string destination;  // made when missing; never the web root, inside it or holding it
  std::string buildfile;    // as for vantrel: build.vant.txt when empty
  std::string root;         // the web root; when empty, the folder of the build file's pages
};

// What stays out of a published copy is what the development server never
// serves: the one rule of dev/serve/servedfile.h (backups, temporary files of
// a run, build, settings and singletons files, the line files the build file
// names, editor copies, and links that lead out of the web root). The web
// root is the server's too (dev/serve/webroot.h): --root, or the deepest
// folder that holds every page of the build file.
//
// Copies the web root of the site in the current folder to the destination
// and writes one summary line. The exit status: 0 when every file was
// copied or already equal, 1 when one could not be, or for a destination in
// the web root or holding it, or a web root that cannot be found.
int runpublish(const publishoptions& options);

}  // namespace vantrel::dev
