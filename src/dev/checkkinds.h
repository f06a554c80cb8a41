// The kinds of line file a check reads, and how the findings name them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::dev {

enum class filekind { build, singletons, tree, elems, htmx, alpine };
constexpr std::size_t kinds = 6;

struct kindtext {
  const char* title;   // "elements file"
  const char* record;  // how a line of it reads
};

constexpr std::array<kindtext, kinds> kindtexts = {{
    {"build file", "page.html, \"tree file\", \"elements file\", \"HTMX file\", \"Alpine file\""},
    {"singletons file", "a void tag name alone, such as br"},
    {"tree file", "name, [\"child\", \"child\"]"},
    {"elements file",
     "name, \"tag\", [nv(\"attribute\", \"value\"), n(\"attribute\"), v(\"text\")]"},
    {"HTMX file",
     "name, \"trigger\", \"request attribute\", \"its value\", \"target\", \"swap\", []"},
    {"Alpine file", "name, [nv(\"attribute\", \"value\")]"},
}};

inline const kindtext& textof(filekind k) { return kindtexts[static_cast<std::size_t>(k)]; }

// text in double quotes.
inline std::string inquotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace vantrel::dev
