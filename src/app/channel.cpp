#include "app/channel.h"

#include "app/app.h"

namespace morva::app {

namespace {

// Text that cannot be read (a key twice, anything after the value, a lone
// surrogate, a number out of range) is refused, never taken for "no keys".
Payload payload_of(const std::optional<std::string>& args_json) {
  if (!args_json) return Payload::bytes();
  auto parsed = json::parse_strict(*args_json);
  if (!parsed) return Payload::refused(parsed.error());
  return Payload::of(std::move(parsed).value());
}

}  // namespace

void handle_call(const acl::AccessControl& access, CommandBodies& bodies, const Spawn& spawn,
                 platform::CommandCall call, platform::CommandReply reply) {
  const acl::Caller caller{call.window, call.webview, call.url, call.top_frame};
  if (auto allowed = access.check(call.command, caller); !allowed) return reply(std::move(allowed).take_error());
  if (!dispatch(call.command, payload_of(call.args_json), bodies, spawn, reply)) reply(fail(not_found_text(call.command)));
}

void serve_commands(App& app, std::shared_ptr<const acl::AccessControl> access, std::shared_ptr<CommandBodies> bodies) {
  // Each task holds the bodies, so they outlive a reply that comes late.
  Spawn spawn = [&app, bodies](runtime::TaskBody task) {
    app.tasks.spawn([bodies, task = std::move(task)](std::stop_token stop) { task(stop); });
  };
  app.shell.on_command([access = std::move(access), bodies = std::move(bodies), spawn = std::move(spawn)](
                           platform::CommandCall call, platform::CommandReply reply) {
    handle_call(*access, *bodies, spawn, std::move(call), std::move(reply));
  });
}

}  // namespace morva::app
