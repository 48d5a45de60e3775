// The facilities as the program gets them, on a private session bus: a later
// launch's link reaches the links facility through the single instance.
#include "platform/linux/facilities.h"

#include <gtest/gtest.h>

#include "linux/bus_helpers.h"
#include "platform/linux/single_instance_dbus.h"

using namespace morva::platform;
using namespace morva::platform::desktop;
using namespace morva::testing;

namespace {

// One process plays both launches: the first claims the instance, the second hands over its
// arguments, and the link must come out of the first one's links facility.
TEST(DesktopFacilities, ALaterLaunchsLinkArrivesThroughTheSingleInstance) {
  Platform p = desktop_facilities({"/usr/bin/morva-timer", "morva://quick-bar"});
  ASSERT_TRUE(p.single_instance && p.links && p.shortcuts && p.opener && p.login_item && p.notifications &&
              p.keychain);
  EXPECT_EQ(*p.links->current(), (std::vector<std::string>{"morva://quick-bar"}));
  std::vector<std::string> arrived;
  p.links->on_open([&](std::string json) { arrived.push_back(std::move(json)); });
  // This callback does nothing, so the link can reach `arrived` only through the facilities' own
  // wiring.
  auto role = p.single_instance->claim({"/usr/bin/morva-timer"}, "/", [](auto, auto) {});
  ASSERT_TRUE(role) << role.error();
  ASSERT_EQ(*role, InstanceRole::First);

  // D-Bus tells clients apart by connection, so the second claim needs its own to count as another
  // launch.
  GDBusConnection* other = new_session_connection();
  BusSingleInstance later(other);
  auto handed = later.claim({"/usr/bin/morva-timer", "morva://open?path=/x"}, "/", [](auto, auto) {});
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ(*handed, InstanceRole::Handed);
  ASSERT_TRUE(pump_until([&] { return !arrived.empty(); }));
  // Of the two arguments only the link arrives, in a JSON array; the program path is dropped.
  EXPECT_EQ(arrived[0], R"(["morva://open?path=/x"])");
  g_object_unref(other);
}

}  // namespace
