// The names a site's files are known by: vantrel's backups and temporary
// pages, build files, the program's own data files and editors' copies. The
// program writes these names (backupsuffix, temporaryprefix); vantrel-dev
// reads them to know what it must never serve, publish or rebuild for. One
// case rule, casekey, holds for every comparison here.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace vantrel {

// A name as the site's names are compared, the way Windows sees names:
// ASCII letters in lower case, "\" as "/", each segment's trailing dots and
// blanks dropped ("SITE.ELEMS.TXT. " is "site.elems.txt"). The same rule
// holds on POSIX, so a name that differs from another only so counts as it.
std::string casekey(std::string_view name);

// As the program writes them.
inline constexpr std::string_view backupsuffix = ".BAK";     // "index.BAK" for index.html
inline constexpr std::string_view temporaryprefix = ".~vt";  // ".~vt1a2b-3.tmp": a page
inline constexpr std::string_view temporarysuffix = ".tmp";  // that a run is still writing
inline constexpr std::string_view buildfilesuffix = ".vant.txt";
inline constexpr std::string_view defaultbuildfile = "build.vant.txt";
inline constexpr std::string_view settingsfile = "vantrel.settings.txt";  // beside the program
inline constexpr std::string_view singletonsfile = "singletons.dat.txt";  // beside the program

// The predicates take a file's name or whole path (only its last segment
// counts) and compare by casekey.
bool isbackupname(std::string_view name);     // "*.BAK"
bool istemporaryname(std::string_view name);  // ".~vt*"
bool isbuildfilename(std::string_view name);  // "*.vant.txt"
bool issettingsname(std::string_view name);   // the settings or the singletons file
// "name~", "#name#", ".name.swp", ".swo", ".swx", ".orig", ".rej", ".#name", "4913"
bool iseditorcopyname(std::string_view name);

enum class sitenamekind {
  plain,       // any other name
  backup,      // isbackupname
  temporary,   // istemporaryname
  buildfile,   // isbuildfilename
  settings,    // issettingsname
  linefile,    // a line file named by a statement of the build file
  editorcopy,  // iseditorcopyname
};

// The kind of path by its name, the first that holds in the order above;
// linefiles holds the line files' whole paths by casekey.
sitenamekind kindofname(std::string_view path, const std::unordered_set<std::string>& linefiles);

}  // namespace vantrel
