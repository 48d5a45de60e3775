// The autostart entry in a scratch configuration directory; GLib's own
// key-file and command-line readers check what a desktop would run.
#include "platform/linux/autostart.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace morva::platform::desktop;

namespace {

// Removal sits in the destructor so that an assertion that leaves the test early still cleans up.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/morva-autostart-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

// The command line the desktop reads from the entry: the key file's value,
// split as a shell would, and the field-code escape "%%" undone.
std::vector<std::string> command_of(const std::filesystem::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    // This undoes the key file's own backslash escapes, the outermost layer; shell quoting comes
    // off next and the doubled percent signs last. An entry that cannot be read yields an empty
    // list, which matches no expected command.
    char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    char** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      for (char** a = argv; *a; ++a) {
        std::string arg = *a;
        // The search goes on behind the percent sign that was kept, so "100%%" becomes "100%" and
        // four signs become two, not one.
        for (size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
        out.push_back(arg);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return out;
}

TEST(AutostartEntry, RunsTheProgramWithItsArgumentsWhateverItsPath) {
  // Between them the paths hold what each layer treats specially: spaces, quotes, a dollar sign
  // and backquotes for the shell, a backslash for the key file too, and a percent sign for field
  // codes.
  const std::vector<std::string> programs = {
      "/usr/bin/morva-timer",
      "/opt/Morva Timer/morva-timer",
      "/home/a$HOME/`id`/\"q\"/it's/morva",
      "/home/back\\slash/100%/m;rm -rf ~",
  };
  for (const auto& program : programs) {
    Scratch scratch;
    AutostartEntry entry(program, {"--autostart"}, "app.morva.timer", scratch.dir);
    ASSERT_TRUE(entry.enable());
    const auto path = scratch.dir / "autostart" / "app.morva.timer.desktop";
    EXPECT_EQ(*entry.entry_path(), path);
    EXPECT_EQ(command_of(path), (std::vector<std::string>{program, "--autostart"})) << program;
  }
}

TEST(AutostartEntry, EnableDisableAndQuery) {
  Scratch scratch;
  AutostartEntry entry("/usr/bin/morva-timer", {"--autostart"}, "app.morva.timer", scratch.dir);
  EXPECT_FALSE(*entry.is_enabled());
  EXPECT_TRUE(entry.disable());  // nothing to remove is no failure
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(*entry.is_enabled());

  // A user who hid the entry turned it off; enabling writes it anew.
  const auto path = *entry.entry_path();
  // The file stays in place with one more line, so the next check shows that its presence alone
  // does not count as enabled.
  std::ofstream(path, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(*entry.is_enabled());
  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(*entry.is_enabled());
  // Replaced in one step: no temporary file is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(*entry.is_enabled());
}

TEST(AutostartEntry, AConfigurationDirectoryThatCannotBeMadeFailsWithItsReason) {
  Scratch scratch;
  // A plain file stands where the configuration directory should be, so no directory can be made
  // below it, whatever rights the test runs with.
  std::ofstream(scratch.dir / "file") << "x";
  AutostartEntry entry("/usr/bin/morva-timer", {"--autostart"}, "app.morva.timer", scratch.dir / "file");
  auto enabled = entry.enable();
  ASSERT_FALSE(enabled);
  // The reason must name the path that could not be made.
  EXPECT_NE(enabled.error().find((scratch.dir / "file" / "autostart").string()), std::string::npos) << enabled.error();
}

TEST(AutostartEntry, FindsTheConfigurationDirectoryInTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string path;
  };
  // An absolute XDG_CONFIG_HOME wins, a relative one is ignored like an unset one in favour of
  // .config under HOME, and with neither there is no path, written here as an empty text.
  const std::vector<Case> cases = {
      {"/x/config", "/home/u", "/x/config/autostart/app.morva.timer.desktop"},
      {"relative", "/home/u", "/home/u/.config/autostart/app.morva.timer.desktop"},
      {nullptr, "/home/u", "/home/u/.config/autostart/app.morva.timer.desktop"},
      {nullptr, nullptr, ""},
  };
  // Copied into strings because setenv and unsetenv may invalidate the pointers that getenv
  // returned.
  const std::string old_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    // No directory is passed, unlike in the other tests, so the environment decides.
    auto path = AutostartEntry("/usr/bin/morva-timer", {"--autostart"}).entry_path();
    EXPECT_EQ(path ? path->string() : std::string(), c.path);
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // case's values.
  old_xdg.empty() ? unsetenv("XDG_CONFIG_HOME") : setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
  setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
