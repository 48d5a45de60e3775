// The icon theme lookup that decides whether the status-bar item names its
// symbolic icon: a scratch data directory ahead of the system's holds a
// small hicolor tree, as an install into a prefix on XDG_DATA_DIRS does.
#include "platform/linux/icon_theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using morva::platform::desktop::has_themed_icon;

namespace {

namespace fs = std::filesystem;

// GLib reads XDG_DATA_DIRS once, at its first use: the directory is put in
// front before any test runs.
class ScratchDataDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/morva-icon-theme-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* system = std::getenv("XDG_DATA_DIRS");
    const std::string rest = system && *system ? system : "/usr/local/share:/usr/share";
    setenv("XDG_DATA_DIRS", (dir_.string() + ":" + rest).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static void put(const fs::path& rel, const std::string& bytes) {
    const fs::path file = dir_ / "icons" / "hicolor" / rel;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }

 private:
  static inline fs::path dir_;
};

[[maybe_unused]] const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchDataDir);

constexpr const char* kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><path fill="currentColor" d="M2 2 H14 V14 H2 Z"/></svg>)";

TEST(IconTheme, FindsExactlyTheNamesInstalledIntoHicolor) {
  ScratchDataDir::put("symbolic/apps/morva-test-mark-symbolic.svg", kSvg);
  ScratchDataDir::put("32x32/apps/morva-test-tile.png", "not read: the name is what counts");
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"morva-test-mark-symbolic", true},
      {"morva-test-tile", true},
      // A symbolic name is not met by the colour icon of the same stem, nor
      // the other way round: hosts would show something else.
      {"morva-test-tile-symbolic", false},
      {"morva-test-mark", false},
      // A program run from its build tree, nothing installed.
      {"morva-test-absent-symbolic", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_themed_icon(c.name), c.found) << c.name;
}

}  // namespace
