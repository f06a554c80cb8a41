// vantrel-dev new: a starter site written into a new or empty folder, from
// the starters beside the program, with htmx and Alpine.js where the starter
// uses them.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::dev {

struct newoptions {
  std::string folder = ".";  // the folder of the new site, made when missing
  std::string starter;       // a starter's name: "htmx" or "minimal"
  bool force = false;        // also into a folder that holds files
};

// The starter of a new site when none is named.
inline constexpr std::string_view defaultstarter = "htmx";

// Whether name is one of the starters.
bool isstarter(std::string_view name);

// Writes the starter named in options into its folder from the program's
// folder (starters/<name>/, and webscripts/ for htmx and Alpine.js) and says
// the next commands. Never writes over a file: with force, a file that is
// there stays as it was and is named. A folder that holds anything is
// refused without force. The exit status: 0 when every file of the starter
// is in the folder (written now or kept), 1 otherwise.
int runnew(const newoptions& options);

}  // namespace vantrel::dev
