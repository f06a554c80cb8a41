// The script that every served page gets: it listens to the server's events,
// reloads the page after a build that changed it, swaps a changed stylesheet
// in place and shows the build's findings over the page.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::dev {

// The reserved paths: the script and the event stream.
inline constexpr std::string_view reloadscriptpath = "/__vantrel/reload.js";
inline constexpr std::string_view eventspath = "/__vantrel/events";

// The script's text.
std::string_view reloadscript();

// Whether an HTML text is a whole page (not a fragment fetched by htmx).
bool iswholepage(std::string_view html);

// The page with a script tag for the reload script put before its last
// "</body>" (or at its end when it has none). build, the number of the
// last change the pages were told of, goes with it to the event stream.
std::string injectreloadscript(std::string page, unsigned long build);

}  // namespace vantrel::dev
