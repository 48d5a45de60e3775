/*
 * Covers the settings from text to disk: parsing accepts or refuses a text as a whole, rendering
 * gives one fixed layout that reads back equal, and File guards what is on disk. load_file hands
 * its reason for a refusal to File, which uses it when saving over the refused text. Each save
 * carries a number from next_revision, which decides whether it may still replace the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fakes/fixtures.h"
#include "settings.h"

using namespace morva;
using morva::json::Json;
using morva::settings::Settings;
namespace fs = std::filesystem;

namespace {

// The exact text of a record with nothing set: all 13 keys in file order, two-space indent and no
// final line break. The reminder list is written as an empty list, since null is refused for it on
// reading.
const char* const kEmptyFile = R"({
  "pinned": null,
  "windowAt": null,
  "height": null,
  "mini": null,
  "shown": null,
  "floating": null,
  "floatingAt": null,
  "look": null,
  "notifications": null,
  "shownReminders": [],
  "mainFrame": null,
  "shortcut": null,
  "autostartArgs": null
})";

using morva::testing::TempDir;

}  // namespace

TEST(SettingsRead, AcceptsOrRefusesAsAWhole) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
  };
  // The list form must have exactly 13 entries. popoverAt fills the same value as windowAt, so
  // giving both is refused like a repeated key. Whole numbers are held to their 32-bit ranges:
  // 2147483648 is one too many for a position, while 4294967295 is still a valid width. Height
  // takes any number, even -325. The NUL case passes its length of 19, as the string would
  // otherwise end at the NUL and read as a plain {}.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"white space around", " \n{}\n ", true},
      {"unknown key", R"({"pinned":false,"colour":"red"})", true},
      {"null for every value but the list", R"({"pinned":null,"windowAt":null,"height":null,"look":null})", true},
      {"the list form with all 13", R"([true,[1,2],500,false,null,null,null,null,null,[],null,null,null])", true},
      {"the list form with 12", R"([true,[1,2],500,false,null,null,null,null,null,[],null,null])", false},
      {"shownReminders null", R"({"shownReminders":null})", false},
      {"shownReminders with a number", R"({"shownReminders":["a",1]})", false},
      {"windowAt with a fraction", R"({"windowAt":[1.5,2]})", false},
      {"windowAt with three numbers", R"({"windowAt":[1,2,3]})", false},
      {"windowAt beyond 32 bits", R"({"windowAt":[2147483648,0]})", false},
      {"windowAt at the 32-bit ends", R"({"windowAt":[2147483647,-2147483648]})", true},
      {"mini as a text", R"({"mini":"yes"})", false},
      {"height as a text", R"({"height":"500"})", false},
      {"height any number", R"({"height":-3.25e2})", true},
      {"mainFrame with a negative width", R"({"mainFrame":[0,0,-1,10]})", false},
      {"mainFrame of four", R"({"mainFrame":[-5,-6,4294967295,10]})", true},
      {"shortcut as a number", R"({"shortcut":5})", false},
      {"a key twice", R"({"pinned":true,"pinned":false})", false},
      {"windowAt and popoverAt", R"({"windowAt":[1,2],"popoverAt":[1,2]})", false},
      {"text after the value", "{} x", false},
      {"text after a NUL byte", std::string("{}\0{\"pinned\":false}", 19), false},
      {"not an object", R"("pinned")", false},
      {"not UTF-8", "{\"shortcut\":\"\xff\"}", false},
      {"not JSON", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings::parse(c.text).ok(), c.ok) << c.what;
}

TEST(SettingsRead, Values) {
  // popoverAt lands in window_at, and the unknown look2 is passed over without refusing the text.
  auto s = settings::parse(R"({"popoverAt":[10,20],"height":512.5,"floating":true,"look":{"name":"sleek"},
    "shownReminders":["r1","r2"],"mainFrame":[1,2,3,4],"shortcut":"Ctrl+K","autostartArgs":true,"look2":1})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->window_at, (settings::Point{10, 20}));
  EXPECT_EQ(s->height, 512.5);
  EXPECT_EQ(s->look, (Json{{"name", "sleek"}}));
  EXPECT_EQ(s->shown_reminders, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(s->main_frame, (settings::Frame{1, 2, 3, 4}));
  EXPECT_EQ(s->shortcut, "Ctrl+K");
  EXPECT_EQ(s->autostart_args, true);
  // "floating" stands in for "mini" and "shown" while they are absent.
  EXPECT_TRUE(s->mini_or_default());
  EXPECT_TRUE(s->shown_or_default());
  // Only the getters fall back on `floating`; the parsed fields stay empty, so the guess isn't
  // stored as if the user had chosen it.
  EXPECT_FALSE(s->mini);
  EXPECT_FALSE(s->shown);
}

TEST(SettingsRead, DefaultsOfAnEmptyRecord) {
  Settings s;
  EXPECT_TRUE(s.pinned_or_default());
  EXPECT_TRUE(s.notifications_or_default());
  // With `floating` absent too, there is nothing to fall back on and both end as false.
  EXPECT_FALSE(s.mini_or_default());
  EXPECT_FALSE(s.shown_or_default());
  EXPECT_EQ(s.shortcut_or_default(), "Alt+Space");
}

TEST(SettingsWrite, EmptyRecordWritesEveryKey) { EXPECT_EQ(settings::render(Settings{}), kEmptyFile); }

TEST(SettingsWrite, ValuesInFileOrder) {
  Settings s;
  s.pinned = false;
  s.window_at = settings::Point{-10, 20};
  // Held as a double, so it is written as 512.0.
  s.height = 512;
  s.mini = true;
  s.floating = true;
  // Keys inside `look` come out sorted, not in the order given: shade is written before theme.
  s.look = Json{{"theme", "forest"}, {"shade", "dark"}};
  s.shown_reminders = {"a", "b"};
  s.main_frame = settings::Frame{1, 2, 1200, 820};
  s.shortcut = "Ctrl+K";
  EXPECT_EQ(settings::render(s), R"({
  "pinned": false,
  "windowAt": [
    -10,
    20
  ],
  "height": 512.0,
  "mini": true,
  "shown": null,
  "floating": true,
  "floatingAt": null,
  "look": {
    "shade": "dark",
    "theme": "forest"
  },
  "notifications": null,
  "shownReminders": [
    "a",
    "b"
  ],
  "mainFrame": [
    1,
    2,
    1200,
    820
  ],
  "shortcut": "Ctrl+K",
  "autostartArgs": null
})");
  // What is written reads back the same.
  EXPECT_EQ(settings::parse(settings::render(s)).value(), s);
}

TEST(SettingsFile, LoadsMissingAcceptedAndRefusedFiles) {
  TempDir dir;
  auto missing = settings::load_file(dir.path);
  // A missing file is an ordinary first start: default values and no refusal to report.
  EXPECT_EQ(missing.values, Settings{});
  EXPECT_FALSE(missing.refused);

  dir.write("settings.json", R"({"popoverAt":[10,20]})");
  auto accepted = settings::load_file(dir.path);
  EXPECT_EQ(accepted.values.window_at, (settings::Point{10, 20}));
  EXPECT_FALSE(accepted.refused);

  // `pinned` is valid here but is dropped with the rest, because one wrong value refuses the whole
  // file.
  dir.write("settings.json", R"({"mini":"yes","pinned":false})");
  auto refused = settings::load_file(dir.path);
  EXPECT_EQ(refused.values, Settings{});
  // Must end the test on failure, since the next line dereferences the value.
  ASSERT_TRUE(refused.refused);
  EXPECT_EQ(*refused.refused, R"("mini" must be true, false or null)");
}

TEST(SettingsFile, ARefusedFileIsKeptOnceAsBad) {
  TempDir dir;
  const std::string refused = R"({"mini":"yes","pinned":false,"height":700})";
  dir.write("settings.json", refused);
  auto loaded = settings::load_file(dir.path);
  settings::File file(dir.path, loaded.refused);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(file.save(Settings{}, file.next_revision()));
  // The second save shows that the copy is made once. A repeat would overwrite settings.json.bad
  // with the text of the first save and print the message again.
  ASSERT_TRUE(file.save(Settings{}, file.next_revision()));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Morva Timer couldn't read its settings and kept them as " + (dir.path / "settings.json.bad").string() +
                     ": \"mini\" must be true, false or null\n");
  EXPECT_EQ(dir.read("settings.json.bad"), refused);
  EXPECT_EQ(dir.read("settings.json"), kEmptyFile);
}

TEST(SettingsFile, AnOlderCopyNeverLandsAfterANewerOne) {
  TempDir dir;
  settings::File file(dir.path);
  Settings older, newer;
  older.height = 400;
  newer.height = 800;
  // Numbers are taken in the order in which the states arose, whatever order the saves then run
  // in.
  uint64_t first = file.next_revision();
  uint64_t second = file.next_revision();
  ASSERT_TRUE(file.save(newer, second));
  // Arriving late, the older copy is skipped, and that counts as success rather than an error.
  ASSERT_TRUE(file.save(older, first));
  EXPECT_EQ(dir.read("settings.json"), settings::render(newer));
}

TEST(SettingsFile, OpeningRemovesTheTemporaryCopiesACrashLeft) {
  TempDir dir;
  // Only settings.json.tmp- followed by digits is taken for a leftover, so tmp-1 and tmp-42 go. An
  // empty or non-numeric ending, or another base name, stays.
  for (const char* name : {"settings.json", "settings.json.tmp-1", "settings.json.tmp-42", "settings.json.bad",
                           "settings.json.tmp-", "settings.json.tmp-x", "other.tmp-3"}) {
    dir.write(name, "{}");
  }
  settings::File file(dir.path);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other.tmp-3", "settings.json", "settings.json.bad", "settings.json.tmp-",
                                            "settings.json.tmp-x"}));
  // A directory that does not exist yet is no trouble.
  settings::File missing(dir.path / "none");
}

TEST(SettingsFile, TheDeepestLookAReaderTakesWritesAFileOfSaneSize) {
  // A look arrives inside the timer view, one level down, so it nests at
  // most one level less than a reader takes, and sits as deep in the file.
  const size_t depth = json::kMaxDepth - 1;
  auto look_of = [&](const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  // Grows to 20,001 ones, 40,001 characters with the commas.
  std::string wide = "1";
  while (wide.size() < 40'000) wide += ",1";
  // The single number tests depth alone. The wide list is the costly shape, as each of its
  // elements gets a line of its own at the deepest indent.
  for (const std::string& inner : {std::string("1"), wide}) {
    Settings s;
    s.look = json::parse_strict(look_of(inner)).value();
    const std::string text = settings::render(s);
    auto back = settings::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->look, s.look);
    // Each line is indented at most 2 × depth spaces: the file grows with the
    // look's size, never with the square of its depth.
    const size_t compact = look_of(inner).size();
    // In the wide list, two compact characters such as "1," become a line of at most 2 × kMaxDepth
    // spaces, those two characters and a line break: 2 × kMaxDepth + 3 for every 2. The 1,000
    // leaves room for the other keys.
    EXPECT_LT(text.size(), 1'000 + compact * (2 * json::kMaxDepth + 3) / 2) << compact;
  }
}
