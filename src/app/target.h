// What "start" runs the timer on.
#pragma once

#include <optional>
#include <string>

#include "json/json.h"
#include "result.h"

namespace morva::app {

struct Target {
  std::optional<std::string> task_id;
  std::optional<std::string> activity_id;
  std::optional<std::string> project_id;
  std::optional<std::string> todo_id;
  std::optional<std::string> meeting_id;
  bool personal = false;
  bool resume = false;

  // The start request's body: only the winning choice, by fixed precedence;
  // none when nothing is chosen.
  std::optional<json::Json> body() const;
};

// From the object the popover page sends, or the positional array form.
Result<Target> read_target(const json::Json& v);

}  // namespace morva::app
