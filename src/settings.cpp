/*
 * Reads the settings from JSON, writes them back and replaces their file on disk. Parsing sends
 * each value to a reader chosen by its key, and the first wrong one refuses the whole text;
 * loading then gives default settings with the reason. A save writes and flushes a numbered
 * temporary copy without the lock, then takes the lock to compare revisions and rename the copy
 * into place. Constructing the file object clears leftover copies, so it must come before the
 * first save.
 */
#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>


namespace morva::settings {

using json::Json;

namespace {

// File order; "popoverAt" is read as "windowAt" and never written.
enum Key : size_t {
  kPinned,
  kWindowAt,
  kHeight,
  kMini,
  kShown,
  kFloating,
  kFloatingAt,
  kLook,
  kNotifications,
  kShownReminders,
  kMainFrame,
  kShortcut,
  kAutostartArgs,
  kKeyCount
};

// Indexed by `Key`, so both lists must keep the same order. The list form of the settings is read
// by these positions too.
constexpr std::array<std::string_view, kKeyCount> kKeys{
    "pinned", "windowAt",       "height",    "mini",     "shown",        "floating", "floatingAt",
    "look",   "notifications", "shownReminders", "mainFrame", "shortcut", "autostartArgs"};

std::optional<int64_t> as_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    // Refused before the cast, which would turn 9223372036854775808 into a negative number.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return std::nullopt;
}

// For types narrower than 64 bits: the range is compared as int64_t, so -1 is refused for a
// uint32_t instead of wrapping to 4294967295.
template <class T>
std::optional<T> as_ranged(const Json& v) {
  auto i = as_integer(v);
  if (!i || *i < std::numeric_limits<T>::min() || *i > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*i);
}

Status refuse(std::string_view key, std::string_view what) {
  std::string text;
  text.append("\"").append(key).append("\" must be ").append(what);
  return fail(std::move(text));
}

Status read_flag(const Json& v, std::optional<bool>& out, std::string_view key) {
  // Null is a valid value that empties the field; the comma lets one return do both.
  if (v.is_null()) return out.reset(), ok();
  if (!v.is_boolean()) return refuse(key, "true, false or null");
  out = v.get<bool>();
  return ok();
}

Status read_point(const Json& v, std::optional<Point>& out, std::string_view key) {
  if (v.is_null()) return out.reset(), ok();
  if (!v.is_array() || v.size() != 2) return refuse(key, "two integers or null");
  auto x = as_ranged<int32_t>(v[0]);
  auto y = as_ranged<int32_t>(v[1]);
  if (!x || !y) return refuse(key, "two 32-bit integers or null");
  // Stored only once both numbers have passed, so a refused value leaves `out` untouched.
  out = Point{*x, *y};
  return ok();
}

Status read_frame(const Json& v, std::optional<Frame>& out, std::string_view key) {
  if (v.is_null()) return out.reset(), ok();
  if (!v.is_array() || v.size() != 4) return refuse(key, "four integers or null");
  auto x = as_ranged<int32_t>(v[0]);
  auto y = as_ranged<int32_t>(v[1]);
  auto w = as_ranged<uint32_t>(v[2]);
  auto h = as_ranged<uint32_t>(v[3]);
  if (!x || !y || !w || !h) return refuse(key, "a position and a size in 32 bits, or null");
  out = Frame{*x, *y, *w, *h};
  return ok();
}

// `key` must be below `kKeyCount`: the default branch takes whatever has no case of its own as
// "autostartArgs".
Status read_value(Settings& s, size_t key, const Json& v) {
  std::string_view name = kKeys[key];
  switch (key) {
    case kPinned: return read_flag(v, s.pinned, name);
    case kWindowAt: return read_point(v, s.window_at, name);
    case kHeight:
      if (v.is_null()) return s.height.reset(), ok();
      if (!v.is_number()) return refuse(name, "a number or null");
      s.height = v.get<double>();
      return ok();
    case kMini: return read_flag(v, s.mini, name);
    case kShown: return read_flag(v, s.shown, name);
    case kFloating: return read_flag(v, s.floating, name);
    case kFloatingAt: return read_point(v, s.floating_at, name);
    case kLook:
      if (v.is_null()) return s.look.reset(), ok();
      // Kept as the JSON it is, with no check of its shape.
      s.look = v;
      return ok();
    case kNotifications: return read_flag(v, s.notifications, name);
    case kShownReminders:
      // Null is refused here, unlike for the other keys: no reminders is written as an empty list.
      if (!v.is_array()) return refuse(name, "a list of texts");
      s.shown_reminders.clear();
      for (const Json& e : v) {
        if (!e.is_string()) return refuse(name, "a list of texts");
        s.shown_reminders.push_back(e.get<std::string>());
      }
      return ok();
    case kMainFrame: return read_frame(v, s.main_frame, name);
    case kShortcut:
      if (v.is_null()) return s.shortcut.reset(), ok();
      if (!v.is_string()) return refuse(name, "a text or null");
      s.shortcut = v.get<std::string>();
      return ok();
    default: return read_flag(v, s.autostart_args, name);
  }
}

std::optional<size_t> key_index(std::string_view key) {
  // The older name shares the index of "windowAt", which is how `parse` notices that both were
  // given.
  if (key == "popoverAt") return kWindowAt;
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

Json point_json(const std::optional<Point>& p) { return p ? Json::array({p->x, p->y}) : Json(nullptr); }

std::string system_text(int err) { return std::system_category().message(err); }

// Writes all of `text` to a new file and flushes it to the disk.
Status write_new_file(const std::filesystem::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_text(errno));
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from `done`; one interrupted by
    // a signal is tried again.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because `close` may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(system_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the caller renames the file, so that after a crash the settings name does not
  // stand for data that never reached the disk.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return fail(system_text(err));
  }
  if (::close(fd) != 0) return fail(system_text(errno));
  return ok();
}

}  // namespace

Result<Settings> parse(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  const Json& v = *parsed;
  Settings s;
  if (v.is_array()) {
    // The list has no key names, so a missing value would shift the later ones onto the wrong
    // keys.
    if (v.size() != kKeyCount) return fail("the list form must hold all 13 values");
    for (size_t i = 0; i < kKeyCount; ++i) {
      if (auto st = read_value(s, i, v[i]); !st) return std::move(st).take_error();
    }
    return s;
  }
  if (!v.is_object()) return fail("the settings must be an object");
  std::array<bool, kKeyCount> seen{};
  for (const auto& [key, value] : v.items()) {
    auto i = key_index(key);
    // Unknown keys are skipped rather than refused. They are not kept either: the next save writes
    // only the keys in `render`.
    if (!i) continue;
    if (seen[*i]) return fail("\"windowAt\" and \"popoverAt\" both given");
    seen[*i] = true;
    if (auto st = read_value(s, *i, value); !st) return std::move(st).take_error();
  }
  return s;
}

// Writes every key, with null for an unset field, so the result has one fixed form that `parse`
// accepts.
std::string render(const Settings& s) {
  Json reminders = Json::array();
  for (const auto& id : s.shown_reminders) reminders.push_back(id);
  Json frame = s.main_frame ? Json::array({s.main_frame->x, s.main_frame->y, s.main_frame->width, s.main_frame->height})
                            : Json(nullptr);
  json::Record r;
  r.field("pinned", json::or_null(s.pinned))
      .field("windowAt", point_json(s.window_at))
      .field("height", json::or_null(s.height))
      .field("mini", json::or_null(s.mini))
      .field("shown", json::or_null(s.shown))
      .field("floating", json::or_null(s.floating))
      .field("floatingAt", point_json(s.floating_at))
      .field("look", json::or_null(s.look))
      .field("notifications", json::or_null(s.notifications))
      .field("shownReminders", std::move(reminders))
      .field("mainFrame", std::move(frame))
      .field("shortcut", json::or_null(s.shortcut))
      .field("autostartArgs", json::or_null(s.autostart_args));
  return r.dump_pretty();
}

Loaded load_file(const std::filesystem::path& dir) {
  std::ifstream in(dir / kFileName, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  auto s = parse(text.str());
  // When this reason is handed to `File` as `refused`, the first save that gets to replace the
  // file copies the unreadable one aside beforehand.
  if (!s) return Loaded{Settings{}, s.error()};
  return Loaded{std::move(s).value(), std::nullopt};
}

File::File(std::filesystem::path dir, std::optional<std::string> refused)
    : dir_(std::move(dir)), refused_(std::move(refused)) {
  remove_stale_temporaries();
}

void File::remove_stale_temporaries() {
  // A crash between writing a temporary copy and renaming it leaves the copy
  // behind. Only one instance of the program runs, and it has saved nothing
  // yet, so every one found now is stale.
  const std::string prefix = std::string(kFileName) + ".tmp-";
  std::error_code ec;
  std::filesystem::directory_iterator it(dir_, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    // Only digits may follow the prefix, as `save` names its copies: one ending in ".tmp-12" is
    // removed, ".tmp-12a" stays.
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

// Call with `m_` held and before the rename, while the refused text is still under the settings
// name.
void File::keep_refused_locked() {
  if (!refused_) return;
  // Emptied at once, so the copy is tried a single time; a later save would otherwise overwrite
  // the ".bad" file with settings that are fine.
  std::string why = *std::exchange(refused_, std::nullopt);
  std::error_code ec;
  auto bad = dir_ / (std::string(kFileName) + ".bad");
  std::filesystem::copy_file(dir_ / kFileName, bad, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "Morva Timer couldn't keep a copy of the settings it could not read: %s\n",
                 ec.message().c_str());
  } else {
    std::fprintf(stderr, "Morva Timer couldn't read its settings and kept them as %s: %s\n", bad.c_str(),
                 why.c_str());
  }
}

Status File::save(const Settings& copy, uint64_t revision) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return fail(ec.message());
  // Each save takes its own number, so saves running at the same time do not write into one
  // another's copy.
  auto temp = dir_ / (std::string(kFileName) + ".tmp-" + std::to_string(temp_counter_.fetch_add(1) + 1));
  if (auto st = write_new_file(temp, render(copy)); !st) {
    std::filesystem::remove(temp, ec);
    return st;
  }
  std::lock_guard g(m_);
  // Saves can finish writing out of order. If revision 8 lands while 7 is still being written, 7
  // finds 7 <= 8, drops its copy and reports success, since the file already holds something
  // newer.
  if (revision <= landed_) {
    // A newer copy is already in place.
    std::filesystem::remove(temp, ec);
    return ok();
  }
  keep_refused_locked();
  // Both paths are in one directory, so the rename swaps the whole file in one step and a reader
  // finds either the old text or the new.
  std::filesystem::rename(temp, dir_ / kFileName, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail(ec.message());
  }
  // Moved on only after the rename worked, so a revision that failed can be saved again.
  landed_ = revision;
  return ok();
}

// Tells whether an outcome is worth reporting. The same error twice in a row gives true, then
// false; a success in between forgets it, so its next appearance gives true again.
bool File::is_news(const Status& outcome) {
  std::lock_guard g(m_);
  if (outcome) {
    said_.reset();
    return false;
  }
  if (said_ == outcome.error()) return false;
  said_ = outcome.error();
  return true;
}

}  // namespace morva::settings
