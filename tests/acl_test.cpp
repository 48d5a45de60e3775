/*
 * Fixes which page may call which command. The tests start from the built-in grants, which serve
 * the popover, and where needed add the service's origins for the main window and the quick bar.
 * They then ask for a verdict on a command and a caller, which is a window, a webview, a page
 * address and a flag that is false for a sub-frame. Other tests hold the command lists, the
 * permission names and the dispatcher's table to each other.
 */
#include <gtest/gtest.h>

#include "acl.h"
#include "app/commands.h"

using namespace morva::acl;

namespace {

// The address of the app's own page. The refused cases below change its port, user, password or
// host, one at a time.
const char* const kApp = "morva-app://localhost/index.html";

// Gives each test its own access control with the service's grants added. One origin relies on the
// default https port and the other names port 8787, which the address cases below depend on. A
// failed add is recorded, but the test goes on.
AccessControl with_remote() {
  AccessControl acl = AccessControl::built_in();
  EXPECT_TRUE(acl.add(Capability{{"main", "quickbar"},
                                 {"allow-timer-changed", "allow-show-quick-bar", "allow-hide-quick-bar"},
                                 {"https://morva.example", "http://localhost:8787"}})
                  .ok());
  return acl;
}

}  // namespace

TEST(Acl, ManifestHoldsAnAllowAndADenyForEachCommand) {
  AccessControl acl = AccessControl::built_in();
  const Manifest& m = acl.app_manifest();
  EXPECT_EQ(m.name, "__app-acl__");
  // An allow and a deny for each of 25 local and 3 remote commands: 2 * 28 = 56. A new command
  // raises this by two, and the counts in the next two tests must follow.
  EXPECT_EQ(m.permissions.size(), 56u);
  EXPECT_EQ(m.permissions.at("allow-cancel-sign-in").allow, std::vector<std::string>{"cancel_sign_in"});
  EXPECT_TRUE(m.permissions.at("allow-cancel-sign-in").deny.empty());
  EXPECT_EQ(m.permissions.at("deny-cancel-sign-in").deny, std::vector<std::string>{"cancel_sign_in"});
  // Permission names use hyphens where command names use underscores, while the allow and deny
  // lists keep the command's own spelling.
  EXPECT_EQ(allow_permission("hide_quick_bar"), "allow-hide-quick-bar");
}

TEST(Acl, CommandListsMatchTheDispatcher) {
  const auto& lists = command_lists();
  ASSERT_EQ(lists.local.size(), 25u);
  ASSERT_EQ(lists.remote.size(), 3u);
  std::vector<std::string> all = lists.local;
  all.insert(all.end(), lists.remote.begin(), lists.remote.end());
  auto table = morva::app::command_table();
  // The loop below indexes both lists, so unequal sizes must end the test here. Order matters too:
  // the local names fill places 0 to 24 and the remote ones 25 to 27.
  ASSERT_EQ(table.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(table[i].name, all[i]);
}

TEST(Acl, BuildTimeGrants) {
  auto grants = AccessControl::built_in().grants();
  // The 25 local commands and the 3 plugin commands named below. The remote commands have no grant
  // until a capability with origins is added.
  EXPECT_EQ(grants.size(), 28u);
  for (const auto& [key, entries] : grants) {
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].kind, OriginKind::Local);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"popover"});
    EXPECT_TRUE(entries[0].webviews.empty());
  }
  EXPECT_TRUE(grants.count("plugin:event|listen"));
  EXPECT_TRUE(grants.count("plugin:event|unlisten"));
  EXPECT_TRUE(grants.count("plugin:window|start_dragging"));
}

TEST(Acl, WhoMayCallWhat) {
  AccessControl acl = with_remote();
  struct Case {
    const char* what;
    Caller caller;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"popover page starts", {"popover", "popover", kApp, true}, "start", true},
      {"popover page with a query", {"popover", "popover", "morva-app://localhost/index.html?x=1#y", true}, "snapshot", true},
      {"popover page listens", {"popover", "popover", kApp, true}, "plugin:event|listen", true},
      {"popover page drags", {"popover", "popover", kApp, true}, "plugin:window|start_dragging", true},
      {"popover page, other shell command", {"popover", "popover", kApp, true}, "plugin:window|inner_size", false},
      {"popover page, remote command", {"popover", "popover", kApp, true}, "timer_changed", false},
      {"popover page, quick bar command", {"popover", "popover", kApp, true}, "show_quick_bar", false},
      {"popover sub-frame", {"popover", "popover", kApp, false}, "start", false},
      {"remote page in the popover", {"popover", "popover", "https://morva.example/focus", true}, "start", false},
      {"dev server is not the app", {"popover", "popover", "http://localhost:1420/", true}, "start", false},
      {"app scheme with a port", {"popover", "popover", "morva-app://localhost:1234/index.html", true}, "start", false},
      {"app scheme with a user", {"popover", "popover", "morva-app://evil@localhost/index.html", true}, "start", false},
      {"app scheme with a password", {"popover", "popover", "morva-app://:pw@localhost/index.html", true}, "start", false},
      {"app scheme, other host", {"popover", "popover", "morva-app://localhost.evil/index.html", true}, "start", false},
      {"app page in another window", {"main", "main", kApp, true}, "start", false},
      {"service page in main", {"main", "main", "https://morva.example/focus", true}, "timer_changed", true},
      {"service page in quickbar", {"quickbar", "quickbar", "https://morva.example/quick?window=clear", true}, "hide_quick_bar", true},
      {"service page, explicit default port", {"main", "main", "https://MORVA.example:443/x", true}, "show_quick_bar", true},
      {"local service over http", {"main", "main", "http://localhost:8787/focus", true}, "timer_changed", true},
      {"service page cannot start", {"main", "main", "https://morva.example/focus", true}, "start", false},
      {"service sub-frame", {"main", "main", "https://morva.example/focus", false}, "timer_changed", false},
      {"look-alike host", {"main", "main", "https://morva.example.evil.test/focus", true}, "timer_changed", false},
      {"look-alike userinfo", {"main", "main", "https://morva.example@evil.test/", true}, "timer_changed", false},
      {"other port", {"main", "main", "https://morva.example:8443/focus", true}, "timer_changed", false},
      {"other scheme", {"main", "main", "http://morva.example/focus", true}, "timer_changed", false},
      {"service page in a pop-out", {"popout-1", "popout-1", "https://morva.example/focus", true}, "timer_changed", false},
      {"service page in the popover", {"popover", "popover", "https://morva.example/focus", true}, "timer_changed", false},
      {"not a URL", {"main", "main", "::::", true}, "timer_changed", false},
      {"case-different name", {"popover", "popover", kApp, true}, "Start", false},
      {"trailing blank", {"popover", "popover", kApp, true}, "start ", false},
      {"unknown name", {"popover", "popover", kApp, true}, "frobnicate", false},
  };
  for (const auto& c : cases) {
    auto st = acl.check(c.command, c.caller);
    EXPECT_EQ(st.ok(), c.allowed) << c.what;
    if (!st.ok()) {
      // The refusal names only the command, so a wrong window, a wrong origin and an unknown
      // command all read alike.
      EXPECT_EQ(st.error(), refusal_text(c.command)) << c.what;
    }
  }
  EXPECT_EQ(refusal_text("start"), "Command start not allowed by ACL");
}

TEST(Acl, AddingAMissingPermissionFailsAndAddsNothing) {
  AccessControl acl = AccessControl::built_in();
  // A copy taken before the add, so the sizes can be compared afterwards.
  auto before = acl.grants();
  // The existing permission stands before the missing one, so an add that stopped halfway would
  // leave a grant for timer_changed behind. The check below would then succeed, as its window and
  // origin fit the capability.
  EXPECT_FALSE(acl.add(Capability{{"main"}, {"allow-timer-changed", "allow-teleport"}, {"https://morva.example"}}).ok());
  EXPECT_EQ(acl.grants().size(), before.size());
  EXPECT_FALSE(acl.check("timer_changed", Caller{"main", "main", "https://morva.example/", true}).ok());
}

TEST(Acl, EachCommandGoesToItsOwnWindows) {
  AccessControl acl = with_remote();
  // Written out rather than taken from command_lists(), so the expectation does not move when
  // those lists change. A command that changes sides must be moved here as well.
  const std::vector<std::string> local = {
      "add_todo",     "cancel_sign_in", "hide",          "install_update",    "mark_done",  "move_ticket",
      "open_link",    "open_notices",   "quit",          "refresh",           "resize_window", "save_note",
      "search",       "set_autostart",  "set_mini",      "set_notifications", "set_pinned", "set_shortcut",
      "set_todo_time", "show_main",     "sign_in",       "sign_out",          "snapshot",   "start",
      "stop"};
  const std::vector<std::string> remote = {"hide_quick_bar", "show_quick_bar", "timer_changed"};
  const Caller popover{"popover", "popover", kApp, true};
  const Caller service{"main", "main", "https://morva.example/focus", true};
  // Each command is tried with both callers, so a grant that is too wide fails just as a missing
  // one does.
  for (const auto& command : local) {
    EXPECT_TRUE(acl.check(command, popover).ok()) << command;
    EXPECT_FALSE(acl.check(command, service).ok()) << command;
  }
  for (const auto& command : remote) {
    EXPECT_FALSE(acl.check(command, popover).ok()) << command;
    EXPECT_TRUE(acl.check(command, service).ok()) << command;
  }
}

TEST(Acl, CommandListsReadOnlyTwoListsOfNames) {
  // An unknown key such as "note" is passed over.
  auto read = read_command_lists(R"({"local":["start","stop"],"remote":["timer_changed"],"note":1})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->local, (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(read->remote, std::vector<std::string>{"timer_changed"});
  // In turn: no text, a cut-off object, an array at the top, a missing list, a list of the wrong
  // type, an element that is not a string, and a repeated key. The repeated key is refused even
  // though both of its lists are empty.
  for (const char* bad : {"", "{", "[]", R"({"local":[]})", R"({"local":[],"remote":{}})", R"({"local":["a",1],"remote":[]})",
                          R"({"local":[],"remote":[],"remote":[]})"}) {
    EXPECT_FALSE(read_command_lists(bad).ok()) << bad;
  }
}
