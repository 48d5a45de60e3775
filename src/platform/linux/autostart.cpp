/*
 * Starts the program at login by keeping one desktop entry in the user's autostart directory.
 * Enabling, disabling and asking each work out the entry's path afresh, so they meet at the same
 * file only while the app id, the configuration directory and the environment stay the same. The
 * file is the only record, so changes made by desktop tools show at the next question.
 */
#include "platform/linux/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/freedesktop.h"

namespace morva::platform::desktop {

namespace {

Error errno_error(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

// Writes the whole text to a new file beside `target` and renames it over
// the target, so the entry is either the old one or the new one.
Status replace_file(const std::filesystem::path& target, const std::string& text) {
  // For app.desktop the template is .app.desktop.XXXXXX. It lies in the target's directory because
  // rename cannot cross file systems, and it does not end in .desktop, so a leftover is not taken
  // for an entry.
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name += ".XXXXXX";
  std::string temp = (target.parent_path() / name).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return errno_error("couldn't write in " + target.parent_path().string());
  const auto give_up = [&] {
    // The error is built first, since close and unlink may overwrite errno.
    const Error e = errno_error("couldn't write " + temp);
    close(fd);
    unlink(temp.c_str());
    return e;
  };
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up();
    done += size_t(n);
  }
  // mkstemp creates the file with mode 0600. The content is synced before the rename, so that the
  // new name does not point at data still unwritten.
  if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) return give_up();
  close(fd);
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const Error e = errno_error("couldn't put " + target.string() + " in place");
    unlink(temp.c_str());
    return e;
  }
  return ok();
}

}  // namespace

AutostartEntry::AutostartEntry(std::filesystem::path program, std::vector<std::string> args, std::string app_id,
                               std::optional<std::filesystem::path> config_dir)
    : program_(std::move(program)), args_(std::move(args)), app_id_(std::move(app_id)),
      config_dir_(std::move(config_dir)) {}

// An explicit config_dir_ wins, then XDG_CONFIG_HOME, then HOME: with only HOME=/home/u and the
// app id x, the path is /home/u/.config/autostart/x.desktop.
Result<std::filesystem::path> AutostartEntry::entry_path() const {
  std::filesystem::path base;
  if (config_dir_) {
    base = *config_dir_;
  } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    // A relative XDG_CONFIG_HOME is invalid and is ignored.
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return fail("neither XDG_CONFIG_HOME nor HOME names a configuration directory");
  }
  return base / "autostart" / (app_id_ + ".desktop");
}

Status AutostartEntry::enable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("couldn't make " + path->parent_path().string() + ": " + ec.message());
  return replace_file(*path, freedesktop::autostart_entry("Morva Timer", freedesktop::exec_value(program_.string(), args_)));
}

Status AutostartEntry::disable() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  // A missing entry already is the wanted state, so disabling twice succeeds.
  if (unlink(path->c_str()) != 0 && errno != ENOENT) return errno_error("couldn't remove " + path->string());
  return ok();
}

Result<bool> AutostartEntry::is_enabled() {
  auto path = entry_path();
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  // A missing file leaves ec clear, so ec tells "not there" from "could not look".
  if (!std::filesystem::exists(*path, ec)) {
    if (ec) return fail("couldn't read " + path->string() + ": " + ec.message());
    return false;
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("couldn't read " + path->string());
  std::ostringstream text;
  text << in.rdbuf();
  // Presence is not enough: an entry can stay in place with Hidden=true.
  return freedesktop::autostart_in_force(text.str());
}

Result<std::filesystem::path> this_program() {
  std::error_code ec;
  // The kernel's link names the running program whatever argv[0] or the working directory may be.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("couldn't find the program's own path: " + ec.message());
  return path;
}

}  // namespace morva::platform::desktop
