/*
 * Reads the choice of what to time and turns it into a request body. `read_target` takes the
 * fields as they come without checking that they fit together; `Target::body` settles conflicts
 * later by taking the first choice in its order.
 */
#include "app/target.h"

#include <array>

#include "json/fields.h"

namespace morva::app {

namespace {

constexpr std::array<json::FieldRule, 7> kFields{{
    {"taskId", false, false},
    {"activityId", false, false},
    {"projectId", false, false},
    {"todoId", false, false},
    {"meetingId", false, false},
    {"personal", false, true},
    {"resume", false, true},
}};

}  // namespace

Result<Target> read_target(const json::Json& v) {
  static constexpr json::RecordShape shape{"struct Target", "struct Target with 7 elements", kFields};
  if (v.is_array() && v.size() > kFields.size()) {
    return fail("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
  }
  Target t;
  // In the order of the first five entries of `kFields`, since a field's index picks its pointer;
  // index 5 is `personal` and 6 is `resume`.
  std::optional<std::string>* ids[] = {&t.task_id, &t.activity_id, &t.project_id, &t.todo_id, &t.meeting_id};
  auto st = json::read_fields(v, shape, [&](size_t i, const json::Json& f) -> Status {
    if (i < 5) return json::read_optional_string(f, *ids[i]);
    return json::read_bool(f, i == 5 ? t.personal : t.resume);
  });
  if (!st) return std::move(st).take_error();
  return t;
}

std::optional<json::Json> Target::body() const {
  if (task_id) return json::Json{{"taskId", *task_id}};
  if (activity_id) {
    return json::Json{{"activityId", *activity_id}, {"projectId", project_id ? json::Json(*project_id) : json::Json(nullptr)}};
  }
  if (todo_id) return json::Json{{"todoId", *todo_id}};
  if (meeting_id) return json::Json{{"meetingId", *meeting_id}};
  if (personal) return json::Json{{"personal", true}};
  if (resume) return json::Json{{"resume", true}};
  return std::nullopt;
}

}  // namespace morva::app
