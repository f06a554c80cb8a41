/*
 * Turns the raw output of a check into JSON the overlay can show, in two steps that pass the array
 * on as text. readfindings finds the JSON within the output and gives each finding the same
 * fields, with defaults for missing ones. addsourcelines takes that array, opens the files the
 * findings name and adds the lines; it relies on the field types that readfindings has settled.
 */
#include "dev/serve/overlayfindings.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dev/serve/devplatform.h"

namespace vantrel::dev {

using json = nlohmann::json;

namespace {

// An array of finding objects, or an object that holds one.
bool isfindings(const json& j) {
  // For an object the key alone decides; readfindings looks at what it holds. An empty array
  // passes as well.
  if (j.is_object()) return j.contains("findings");
  if (!j.is_array()) return false;
  for (const json& item : j) {
    if (!item.is_object()) return false;
  }
  return true;
}

json parsefrom(std::string_view output) {
  json whole = json::parse(output, nullptr, false);
  if (!whole.is_discarded() && isfindings(whole)) return whole;
  // Lines before or after the JSON (a note, a diagnostic ending "[1403]"):
  // one value is read from each bracket on, and the first that holds
  // findings taken.
  for (std::size_t at = output.find_first_of("[{"); at != std::string_view::npos;
       at = output.find_first_of("[{", at + 1)) {
    // Extraction from a stream stops after one value, so text behind the JSON does no harm. For
    // "note [1403] {"findings":[]}" the first bracket gives an array with a number, which
    // isfindings refuses, and the search goes on to the brace.
    std::istringstream in{std::string(output.substr(at))};
    json part;
    try {
      in >> part;
      if (isfindings(part)) return part;
    } catch (const json::exception&) {
      // not here; try the next bracket
    }
  }
  return json::array();
}

// Where text is wanted, a number is written out (1403 gives "1403"). Where a number is wanted, an
// array counts as its length and a string is read by stoll; null, 2.5 or "x" gives otherwise.
template <typename T>
T field(const json& finding, const char* name, T otherwise) {
  auto it = finding.find(name);
  if (it == finding.end()) return otherwise;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
  } else {
    if (it->is_number_integer()) return it->get<T>();
    if (it->is_array()) return static_cast<T>(it->size());
    if (it->is_string()) {
      try {
        return static_cast<T>(std::stoll(it->get<std::string>()));
      } catch (const std::exception&) {
        return otherwise;
      }
    }
  }
  return otherwise;
}

}  // namespace

std::string readfindings(std::string_view output) {
  json found = parsefrom(output);
  if (found.is_object()) {
    auto it = found.find("findings");
    // The conditional copies the member before found is assigned, so the copy outlives the object
    // it came from.
    found = it != found.end() ? *it : json::array();
  }
  json findings = json::array();
  if (!found.is_array()) return findings.dump();
  for (const json& f : found) {
    if (!f.is_object()) continue;
    findings.push_back({
        {"file", field<std::string>(f, "file", "")},
        {"line", field<std::int64_t>(f, "line", 0)},
        {"column", field<std::int64_t>(f, "column", 0)},
        {"severity", field<std::string>(f, "severity", "error")},
        {"code", field<std::string>(f, "code", "")},
        {"message", field<std::string>(f, "message", "")},
        {"pages", field<std::int64_t>(f, "pages", 1)},
    });
    auto hint = field<std::string>(f, "hint", "");
    if (!hint.empty()) findings.back()["hint"] = hint;
  }
  // Invalid bytes (a line file in another code page) are replaced, not thrown.
  return findings.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string addsourcelines(const std::string& findings, const std::string& sitefolder) {
  json all = json::parse(findings, nullptr, false);
  if (!all.is_array()) return findings;
  constexpr std::size_t widest = 120;  // longer lines are cut around the column
  constexpr std::size_t before = 50;
  for (json& f : all) {
    std::string file = f.value("file", "");
    std::int64_t line = f.value("line", std::int64_t{0});
    std::int64_t column = f.value("column", std::int64_t{0});
    if (file.empty() || line <= 0) continue;
    std::filesystem::path path = std::filesystem::path(sitefolder) / file;
    f["path"] = path.lexically_normal().string();
    std::optional<std::string> text = readregularfile(path.string());
    if (!text) continue;
    std::size_t at = 0;
    // Each step moves just past one line end; a line number beyond the text ends with npos, and
    // the finding goes without a source.
    for (std::int64_t n = 1; n < line && at != std::string::npos; ++n) {
      at = text->find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at > text->size()) continue;
    std::size_t end = text->find('\n', at);
    std::string source = text->substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::erase(source, '\r');
    std::size_t caret = column > 0 ? static_cast<std::size_t>(column) : 1;
    // Column 200 of a 300-byte line: from is 149, the cut holds the 120 bytes from there, and the
    // caret becomes 200 - 149 + 3 = 54, behind the three dots and 50 bytes.
    if (source.size() > widest) {
      std::size_t from = caret > before ? caret - 1 - before : 0;
      std::string cut = source.substr(from, widest);
      if (from > 0) {
        cut.insert(0, "...");
        caret = caret - from + 3;
      }
      if (from + widest < source.size()) cut += "...";
      source = std::move(cut);
    }
    f["source"] = source;
    f["caret"] = caret;
  }
  return all.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vantrel::dev
