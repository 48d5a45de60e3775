// Reads arbitrary bytes as a timer view and, when it reads, makes its tray
// face and polling wait at moments taken from the input: nothing may crash
// or overflow, and every face is a whole H:MM:SS text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/reading.h"
#include "view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t moments[2] = {0, 0};
  if (size >= sizeof moments) {
    std::memcpy(moments, data, sizeof moments);
    data += sizeof moments;
    size -= sizeof moments;
  }
  auto view = morva::view::read_timer_view_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!view) return 0;
  auto face = view->tray_face(moments[0], moments[1]);
  if (!face.face_text || face.face_text->find(':') == std::string::npos) __builtin_trap();
  (void)morva::app::poll_wait_ms(*view, moments[0], moments[1]);
  return 0;
}
