// What a check says about a page that cannot be written.
#pragma once

#include <optional>
#include <string>

#include "textio/writecheck.h"

namespace vantrel::dev {

struct outputfinding {
  std::string code;  // nooutputfolder or unwritablepage
  std::string message;
  std::string hint;
};

// The finding for the page output that writing would stop with r
// (textio/writecheck.h), in vantrel's own error number; nothing when r stops
// nothing.
std::optional<outputfinding> outputmistake(const std::string& output, const writerefusal& r);

}  // namespace vantrel::dev
