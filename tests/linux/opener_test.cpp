// The opener with a scratch desktop whose default browser is a recorder
// program: the URL must arrive as one argument, untouched by any shell.
#include "platform/linux/opener_gio.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using namespace morva::platform::desktop;

namespace {

// Builds a throwaway desktop in a temporary directory, whose default https handler is a shell
// script that writes its arguments to a file, and runs DesktopOpener against it. The constructor
// points the XDG data and config variables at that directory, so it has to run before the opener
// is used. After a successful open, opened() polls for the script's file and returns its text.
struct ScratchDesktop {
  std::filesystem::path dir;
  std::filesystem::path out;
  ScratchDesktop() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/morva-opener-XXXXXX";
    dir = mkdtemp(pattern);
    out = dir / "opened";
    const auto apps = dir / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(dir / "config");
    const auto recorder = dir / "recorder";
    // The script writes to a .part file and renames it, so once the final name exists its content
    // is complete. The quoted "$@" keeps each argument whole.
    std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string()
                            << ".part\" && mv \"" << out.string() << ".part\" \"" << out.string() << "\"\n";
    chmod(recorder.c_str(), 0755);
    std::ofstream(apps / "recorder.desktop") << "[Desktop Entry]\nType=Application\nName=Recorder\nExec="
                                             << recorder.string()
                                             << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream(dir / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  ~ScratchDesktop() { std::filesystem::remove_all(dir); }

  // The recorder's arguments, one a line, once it has run.
  std::optional<std::string> opened() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out)) {
      if (std::chrono::steady_clock::now() > end) return std::nullopt;
      // FALSE keeps the iteration from blocking, so the ten-second limit is still checked.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(DesktopOpener, HandsTheUrlToTheDefaultHandlerAsOneArgument) {
  ScratchDesktop desktop;
  // A shell would split or expand this at the semicolon, $IFS, $(id), the pipe and the backticks.
  // A URL split into two arguments would show up as two lines.
  const std::string url = "https://morva.example/a;touch$IFS/tmp/x&b=$(id)|c`id`";
  DesktopOpener opener;
  auto opened = opener.open_url(url);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(desktop.opened(), url + "\n");
}

TEST(DesktopOpener, AnAddressNothingOpensFailsWithGiosText) {
  ScratchDesktop desktop;
  DesktopOpener opener;
  // The recorder claims only https, so it cannot take this scheme.
  auto opened = opener.open_url("morva-nothing-opens-this://x");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
