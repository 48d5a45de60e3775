// Reads arbitrary bytes, wrapped in as many arrays or objects as the input
// asks for, with every reader of JSON text from outside (reply bodies, the
// OAuth records, the stored session, the settings file, command arguments)
// and writes out whatever they accept, as the program would: into the
// "timer://state" event, a reply for a page, the settings file. Nothing may
// crash (the JSON map's writer recurses, so depth that got through would),
// and an accepted settings file must read back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api.h"
#include "app/reading.h"
#include "app/state.h"
#include "auth.h"
#include "json/json.h"
#include "nesting.h"
#include "settings.h"
#include "store.h"
#include "view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva;
  const std::string text = fuzzing::nest(data, size);

  const json::Json body = api::body_json(text);
  morva::app::Snapshot snapshot;
  snapshot.view = body;
  snapshot.look = body;
  (void)snapshot.to_json();
  (void)api::Reply{200, body}.to_json();
  (void)morva::app::reply_effect(200, body);
  (void)view::read_timer_view(body);

  if (auto strict = json::parse_strict(text)) {
    (void)json::dump(*strict);
    (void)json::dump_pretty(*strict);
  }
  (void)auth::read_tokens(text);
  (void)auth::read_refusal(text);
  (void)auth::read_registered(text);
  (void)store::read_session(text);

  if (auto prefs = settings::parse(text)) {
    const std::string written = settings::render(*prefs);
    auto again = settings::parse(written);
    if (!again || !(*again == *prefs)) std::abort();
  }
  return 0;
}
