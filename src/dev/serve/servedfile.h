// The one rule of which files the server may send, applied by the server to
// every request and by the watcher to every change: a file is served only
// when it lies inside the web root by its real path (links resolved, on
// Windows by the opened file's own final path), is a regular file, and its
// name is of no kind but plain (textio/sitenames.h).
#pragma once

#include <string>
#include <string_view>

#include "dev/serve/sitefiles.h"
#include "textio/sitenames.h"

namespace vantrel::dev {

// The kind of the file at path (absolute) by its name alone: the site's
// naming rules with this site's line files.
inline sitenamekind kindofname(std::string_view path, const sitefiles& files) {
  return vantrel::kindofname(path, files.lineset);
}

// Whether path lies inside folder or is folder itself, both absolute and
// compared by casekey.
bool insidefolder(std::string_view folder, std::string_view path);

// The whole rule for a file already opened: realpath is the system's name
// of the opened file, asked is the path the request named (a link inside
// the root named like a backup is refused too).
bool isservedfile(std::string_view root, std::string_view asked, std::string_view realpath,
                  bool regular, const sitefiles& files);

}  // namespace vantrel::dev
