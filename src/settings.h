// The preferences and the little state that must survive a restart, kept as
// settings.json in the per-user configuration directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "result.h"

namespace morva::settings {

// [x, y], physical pixels.
struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// [x, y, width, height], physical pixels: outer position, inner size.
struct Frame {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Frame&) const = default;
};

// Every value may be absent; each reader applies its own default.
struct Settings {
  std::optional<bool> pinned;
  std::optional<Point> window_at;
  std::optional<double> height;
  std::optional<bool> mini;
  std::optional<bool> shown;
  // Older form of "mini" and "shown"; kept and written back unchanged.
  std::optional<bool> floating;
  std::optional<Point> floating_at;
  std::optional<json::Json> look;
  std::optional<bool> notifications;
  std::vector<std::string> shown_reminders;
  std::optional<Frame> main_frame;
  std::optional<std::string> shortcut;
  std::optional<bool> autostart_args;

  bool operator==(const Settings&) const = default;

  bool pinned_or_default() const { return pinned.value_or(true); }
  bool mini_or_default() const { return mini.value_or(floating.value_or(false)); }
  bool shown_or_default() const { return shown.value_or(floating.value_or(false)); }
  bool notifications_or_default() const { return notifications.value_or(true); }
  std::string shortcut_or_default() const { return shortcut.value_or("Alt+Space"); }
};

inline constexpr std::string_view kFileName = "settings.json";
inline constexpr std::string_view kDefaultShortcut = "Alt+Space";

// Reads the text of a settings file; a file that breaks any rule is refused
// as a whole. The error names the rule, never the file's bytes.
Result<Settings> parse(std::string_view text);

// All 13 keys in file order, pretty-printed, no newline at the end.
std::string render(const Settings& s);

struct Loaded {
  Settings values;
  // Why an existing file was refused; none when it was read or missing.
  std::optional<std::string> refused;
};

// Reads settings.json in `dir`: a missing, unreadable or refused file gives
// every value absent.
Loaded load_file(const std::filesystem::path& dir);
inline Settings load(const std::filesystem::path& dir) { return load_file(dir).values; }

// The file on disk. Each save writes a temporary file beside settings.json and
// renames it over it, so a crash never leaves half a file; a save whose copy
// is older than one already in place is dropped, so overlapping saves end
// with the newest rendering. A refused file is copied to settings.json.bad
// before the first save replaces it. Temporary files that a crash left
// behind are removed when the file is opened.
class File {
 public:
  File(std::filesystem::path dir, std::optional<std::string> refused = std::nullopt);
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // The next number for a copy; take it while the copy is taken, under the
  // same lock, so that numbers follow the order of the copies.
  uint64_t next_revision() { return ++revisions_; }
  // Writes `copy`, taken as revision `revision`. The error carries the
  // system's text.
  Status save(const Settings& copy, uint64_t revision);
  // Whether a save's outcome is worth saying: a failure is, once, until a
  // save succeeds or fails otherwise, since a directory that cannot be made
  // fails every save of the run alike.
  bool is_news(const Status& outcome);

 private:
  void keep_refused_locked();
  void remove_stale_temporaries();

  std::filesystem::path dir_;
  std::atomic<uint64_t> revisions_{0};
  std::atomic<uint64_t> temp_counter_{0};
  std::mutex m_;  // guards the three below and the rename; never held across a write
  uint64_t landed_ = 0;
  std::optional<std::string> refused_;
  std::optional<std::string> said_;  // the failure last said
};

}  // namespace morva::settings
