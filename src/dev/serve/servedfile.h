// The one rule of which files the server may send, applied by the server to
// every request and by the watcher to every change: a file is served only
// when it lies inside the web root by its real path (links resolved, on
// Windows by the opened file's own final path), is a regular file, and its
// name is of none of the kinds below.
#pragma once

#include <string>
#include <string_view>

#include "dev/serve/sitefiles.h"

namespace vantrel::dev {

enum class filekind {
  plain,       // any other file: served when inside the root
  backup,      // "*.BAK" in any case: vantrel's backup of an older page
  temporary,   // ".~vt*": a page that a run is still writing
  buildfile,   // "*.vant.txt"
  settings,    // vantrel.settings.txt, singletons.dat.txt
  linefile,    // a line file named by a statement of the build file
  editorcopy,  // "name~", "#name#", ".name.swp", ".swo", ".swx", ".orig", ".rej", ".#name", "4913"
};

// The kind of the file at path (absolute), by its name alone, compared as
// namekey compares: case, "\" and "/", trailing dots and blanks do not count.
filekind kindofname(std::string_view path, const sitefiles& files);

// Whether path lies inside folder or is folder itself, both absolute and
// compared by namekey.
bool insidefolder(std::string_view folder, std::string_view path);

// The whole rule for a file already opened: realpath is the system's name
// of the opened file, asked is the path the request named (a link inside
// the root named like a backup is refused too).
bool isservedfile(std::string_view root, std::string_view asked, std::string_view realpath,
                  bool regular, const sitefiles& files);

}  // namespace vantrel::dev
