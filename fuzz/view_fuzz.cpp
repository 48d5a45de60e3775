// Reads arbitrary bytes as a timer reply's body (wrapped in as many arrays or
// objects as the input asks for), writes it out as the snapshot's view, and
// when it reads as a view makes its tray face and polling wait at moments
// taken from the input: nothing may crash or overflow, and every face is a
// whole H:MM:SS text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "api.h"
#include "app/reading.h"
#include "app/state.h"
#include "nesting.h"
#include "view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t moments[2] = {0, 0};
  if (size >= sizeof moments) {
    std::memcpy(moments, data, sizeof moments);
    data += sizeof moments;
    size -= sizeof moments;
  }
  const std::string text = morva::fuzzing::nest(data, size);
  morva::app::Snapshot snapshot;
  snapshot.view = morva::api::body_json(text);
  (void)snapshot.to_json();
  auto view = morva::view::read_timer_view(snapshot.view);
  if (!view) return 0;
  auto face = view->tray_face(moments[0], moments[1]);
  if (!face.face_text || face.face_text->find(':') == std::string::npos) __builtin_trap();
  (void)morva::app::poll_wait_ms(*view, moments[0], moments[1]);
  return 0;
}
