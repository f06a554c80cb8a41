/*
 * Finds a Content-Type by the text after a file name's last dot, with a linear search of one
 * constant table, and recognises an HTML page by comparing with the string that table holds for
 * it.
 */
#include "dev/serve/mediatypes.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace vantrel::dev {

namespace {

constexpr std::string_view htmltype = "text/html; charset=utf-8";

// Keys are lower case without the dot, as the lookup builds them. The size has to change with the
// rows: too large a number would leave empty entries, which a name ending in a dot would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 31> types{{
    {"html", htmltype},
    {"htm", htmltype},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"webmanifest", "application/manifest+json"},
    {"csv", "text/csv; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
}};

}  // namespace

std::string_view mediatype(std::string_view filename) {
  std::size_t dot = filename.rfind('.');
  std::size_t slash = filename.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: in "a.b/readme" the dot is at 1 and the
  // slash at 3, so the name has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension;
  for (char c : filename.substr(dot + 1)) {
    extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const auto& [name, type] : types) {
    if (name == extension) return type;
  }
  return "application/octet-stream";
}

bool ishtmltype(std::string_view type) { return type == htmltype; }

}  // namespace vantrel::dev
