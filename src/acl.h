// Which page may call which command. Checked by the window shell on every
// call, with the caller's window and frame taken from the shell itself.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace morva::acl {

struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Manifest {
  std::string name;
  std::map<std::string, Permission> permissions;
};

enum class OriginKind { Local, Remote };

struct GrantEntry {
  OriginKind kind = OriginKind::Local;
  // Remote entries: the serialised origins (scheme, host, port) a page must
  // be on. Compared as parsed origins, never as text patterns.
  std::vector<std::string> origins;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

// Who is calling, as the shell knows it at call time.
struct Caller {
  std::string window;
  std::string webview;
  std::string url;
  bool top_frame = true;
};

// A run-time grant of the program's own permissions to remote pages.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // identifiers in the app manifest
  std::vector<std::string> origins;      // service origins, e.g. "https://morva.app"
};

// "allow-" + the command name with "_" turned into "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);
std::string refusal_text(std::string_view command_key);

// True for the program's own pages (served under the app origin).
bool is_app_page(std::string_view url);

class AccessControl {
 public:
  // The app manifest and the build-time grants for the window "popover".
  static AccessControl built_in();

  AccessControl() = default;
  AccessControl(const AccessControl& other);
  AccessControl& operator=(const AccessControl&) = delete;

  // Refuses with "Command {} not allowed by ACL" unless a grant lets the caller run it.
  Status check(std::string_view command_key, const Caller& caller) const;
  // Fails when a permission is not in the app manifest; adds nothing then.
  Status add(const Capability& capability);

  const Manifest& app_manifest() const { return manifest_; }
  std::map<std::string, std::vector<GrantEntry>> grants() const;

 private:
  mutable std::mutex m_;
  Manifest manifest_;
  std::map<std::string, std::vector<GrantEntry>> grants_;
};

// The command lists: "local" then "remote".
struct CommandLists {
  std::vector<std::string> local;
  std::vector<std::string> remote;
};
// The lists compiled into the program; one that does not read is a build
// defect and stops the program with a message naming it.
const CommandLists& command_lists();
// Reads the lists from the text of commands.json: an object whose "local" and
// "remote" are arrays of names.
Result<CommandLists> read_command_lists(std::string_view text);

}  // namespace morva::acl
