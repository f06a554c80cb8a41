// Small helpers shared by the unit tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "facts/records.h"
#include "textio/error.h"

namespace vantrel {

// Runs f and returns the number of the vantrelerror it raises, or 0 when it
// raises none. Any other exception passes through to the test.
template <class F>
int errornumberof(F f) {
  try {
    f();
  } catch (const vantrelerror& e) {
    return e.number();
  }
  return 0;
}

// The exact bytes of a file; empty when it cannot be read.
inline std::string bytesof(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes exactly these bytes to the file.
inline void putbytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of its own for one test, removed with everything in it
// afterwards, read-only files included.
class tempfolder {
 public:
  explicit tempfolder(std::string_view tag)
      : path_(std::filesystem::temp_directory_path() /
              ("vantrel-" + std::string(tag) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~tempfolder() {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  tempfolder(const tempfolder&) = delete;
  tempfolder& operator=(const tempfolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full name of an entry in the folder.
  std::string at(std::string_view name) const {
    return (path_ / std::filesystem::path(name)).string();
  }
  // Writes a file in the folder and returns its full name.
  std::string file(std::string_view name, std::string_view bytes) const {
    putbytes(path_ / std::filesystem::path(name), bytes);
    return at(name);
  }

 private:
  std::filesystem::path path_;
};

// Attribute items and numbered names for records built in memory.
inline attritem nv(std::string name, std::string value) {
  return {attritem::kind::nv, std::move(name), std::move(value)};
}
inline attritem v(std::string text) { return {attritem::kind::v, "", std::move(text)}; }
inline attritem n(std::string name) { return {attritem::kind::n, std::move(name), ""}; }

// A name with a number, built without operator+ (which GCC 12 warns about
// falsely in optimised builds).
inline std::string numbered(const char* prefix, int i) {
  std::string name = prefix;
  name += std::to_string(i);
  return name;
}

}  // namespace vantrel
