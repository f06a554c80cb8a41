#include "assembly/textnodes.h"

#include "textio/files.h"
#include "textio/format.h"
#include "textio/process.h"
#include "textio/text.h"

namespace vantrel {

void gettextoutput(std::string& out, std::string_view text, observer* watch) {
  if (auto name = firstchar(text, '@')) {
    // A byte-order mark that an editor put before the text is no part of it.
    std::string content = getexistfile(*name, watch);
    out.append(std::string_view(content).substr(bomsize(content)));
  } else {
    out += text;
  }
}

std::string getexistfile(std::string_view name, observer* watch) {
  try {
    return readfile(std::string(name));
  } catch (const vantrelerror&) {
    // Not here or not readable: try the templates folder.
  }
  try {
    return readfile(filenamepath(filenamepath(syspath().dir, "templates"), name));
  } catch (const vantrelerror&) {
    // Neither place can give it.
  }
  writef("File % missing. Can't be included!\n", name);
  if (watch) watch->includemissing(name);
  return {};
}

}  // namespace vantrel
