// Runs against a real Secret Service (tests/with-keyring.sh), or with none
// reachable when MORVA_NO_SECRET_SERVICE is set.
#include "platform/linux/keychain_secret.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store.h"

namespace morva::platform::desktop {
namespace {

bool without_service() { return std::getenv("MORVA_NO_SECRET_SERVICE") != nullptr; }

// A schema of any other Secret Service client: items found by the two
// attributes alone.
SecretSchema any_schema() {
  SecretSchema any{};
  any.name = "org.freedesktop.Secret.Generic";
  any.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  any.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  any.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return any;
}

// The items of the program's service and account, locked ones too, found
// without unlocking anything.
size_t stored_items() {
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  const SecretSchema any = any_schema();
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>("app.morva.timer"));
  g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>("sign-in"));
  GList* items = secret_service_search_sync(secrets, &any, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attrs);
  EXPECT_EQ(error, nullptr);
  const size_t n = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  return n;
}

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (without_service()) GTEST_SKIP() << "no Secret Service in this run";
    (void)kc.remove(store::kService, store::kAccount);
  }
  SecretKeychain kc;
};

TEST_F(Keyring, WritesReadsReplacesAndDeletesOneItem) {
  auto none = kc.read("app.morva.test", "nobody");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, std::nullopt);

  ASSERT_TRUE(kc.write("app.morva.test", "someone", "first \xc3\xa9").ok());
  ASSERT_TRUE(kc.write("app.morva.test", "someone", "second").ok());
  ASSERT_TRUE(kc.write("app.morva.test", "other", "third").ok());
  EXPECT_EQ(*kc.read("app.morva.test", "someone"), "second");
  EXPECT_EQ(*kc.read("app.morva.test", "other"), "third");

  ASSERT_TRUE(kc.remove("app.morva.test", "someone").ok());
  EXPECT_EQ(*kc.read("app.morva.test", "someone"), std::nullopt);
  EXPECT_EQ(*kc.read("app.morva.test", "other"), "third");
  EXPECT_TRUE(kc.remove("app.morva.test", "someone").ok());
  ASSERT_TRUE(kc.remove("app.morva.test", "other").ok());
}

// The keyring stamps each write in whole seconds; a deletion bounded by a
// moment spares an item written after it.
TEST_F(Keyring, TellsWhenTheItemWasWrittenAndSparesALaterOne) {
  using std::chrono::system_clock;
  auto none = kc.written_at(store::kService, store::kAccount);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, std::nullopt);
  const auto before = std::chrono::floor<std::chrono::seconds>(system_clock::now());
  const store::Session s{"https://morva.example", "c", "a", "r", 1};
  ASSERT_TRUE(store::save(kc, s).ok());
  const auto after = system_clock::now();
  auto written = kc.written_at(store::kService, store::kAccount);
  ASSERT_TRUE(written.ok() && *written) << (written.ok() ? "no time" : written.error());
  EXPECT_GE(**written, before);
  EXPECT_LE(**written, after);
  auto kept = store::forget(kc, before - std::chrono::hours(1));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, store::Kept::Later);
  EXPECT_EQ(store::load(kc), s);
  kept = store::forget(kc, after + std::chrono::seconds(1));
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(*kept, store::Kept::Nothing);
  EXPECT_EQ(store::load(kc), std::nullopt);
}

TEST_F(Keyring, KeepsTheSessionUnderTheProgramsServiceAndAccount) {
  const store::Session s{"https://morva.example", "client-1", "at-1", "rt-1", 1'767'225'600'000};
  ASSERT_TRUE(store::save(kc, s).ok());
  EXPECT_EQ(store::load(kc), s);

  // Any Secret Service client finds the item by those two attributes.
  GError* error = nullptr;
  const SecretSchema any = any_schema();
  gchar* raw = secret_password_lookup_sync(&any, nullptr, &error, "service", "app.morva.timer", "account", "sign-in",
                                           nullptr);
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(raw), store::to_json(s));
  secret_password_free(raw);

  // A second save replaces the value of the one item.
  store::Session next = s;
  next.access_token = "at-2";
  ASSERT_TRUE(store::save(kc, next).ok());
  EXPECT_EQ(store::load(kc), next);
  EXPECT_EQ(stored_items(), 1u);

  EXPECT_TRUE(store::forget(kc).ok());
  EXPECT_EQ(store::load(kc), std::nullopt);
  EXPECT_TRUE(store::forget(kc).ok());  // nothing there: still a success
}

// The unlock prompt of a locked keyring, shown by gnome-keyring's prompter on
// the test's virtual display and answered with the keyboard.
struct Prompt {
  static bool shows() {
    return within_20s([] { return !window().value_or("").empty(); });
  }
  static bool dismiss() { return answer("xdotool key Escape"); }
  // Types the keyring's password into it.
  static bool unlock() { return answer("xdotool type testpass && xdotool key Return"); }
  static bool gone() {
    return within_20s([] { return window() == ""; });
  }

 private:
  template <class Check>
  static bool within_20s(Check check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!check()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // The shown prompt's window id, empty while none shows, or nothing when
  // the screen could not be read. xdotool's search walks the window tree
  // and dies on an X error when a window vanishes under it (the prompt
  // opening or closing), so such a search is tried again; its whole output
  // is read before it is judged.
  static std::optional<std::string> window() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      FILE* search = popen("xdotool search --onlyvisible --name '^Unlock Login Keyring$' 2>&1", "r");
      if (!search) return std::nullopt;
      std::string out;
      char buf[512];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, search)) > 0;) out.append(buf, n);
      pclose(search);
      if (out.find("X Error") == std::string::npos) {
        const size_t digits = out.find_first_not_of("0123456789");
        return out.substr(0, digits == std::string::npos ? out.size() : digits);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }
  static bool answer(const std::string& keys) {
    const std::string w = window().value_or("");
    if (w.empty()) return false;
    return std::system(("{ timeout 5 xdotool windowfocus --sync " + w + " || true; } && " + keys).c_str()) == 0;
  }
};

void lock_login_collection() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
      g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/collection/login'],)"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_EQ(error, nullptr);
  g_variant_unref(reply);
  g_object_unref(bus);
}

// A deletion from a locked keyring asks the user to unlock it: dismissed,
// the deletion fails and the item stays; unlocked, the item goes. (Runs
// before the test below, which leaves the keyring locked.)
TEST_F(Keyring, ADeletionFromALockedKeyringGoesThroughTheUnlockPrompt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the unlock prompt needs a display";
  const store::Session s{"https://morva.example", "c", "a", "r", 1};
  ASSERT_TRUE(store::save(kc, s).ok());
  lock_login_collection();
  auto removing = std::async(std::launch::async, [&] { return kc.remove(store::kService, store::kAccount); });
  ASSERT_TRUE(Prompt::shows()) << "no unlock prompt came";
  ASSERT_TRUE(Prompt::dismiss());
  auto refused = removing.get();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(stored_items(), 1u);
  ASSERT_TRUE(Prompt::gone());

  removing = std::async(std::launch::async, [&] { return kc.remove(store::kService, store::kAccount); });
  ASSERT_TRUE(Prompt::shows()) << "no unlock prompt came";
  ASSERT_TRUE(Prompt::unlock());
  auto removed = removing.get();
  EXPECT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(stored_items(), 0u);
}

// A call that waits for the user to unlock the keyring holds up no call of
// another thread: here one that needs no unlock, as it finds no item.
TEST_F(Keyring, ACallWaitingForTheUnlockPromptHoldsUpNoOther) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the unlock prompt needs a display";
  const store::Session s{"https://morva.example", "c", "a", "r", 1};
  ASSERT_TRUE(store::save(kc, s).ok());
  lock_login_collection();
  auto waiting = std::async(std::launch::async, [&] { return store::load(kc); });
  ASSERT_TRUE(Prompt::shows()) << "no unlock prompt came";
  auto other = std::async(std::launch::async, [&] { return kc.read("app.morva.test", "nobody"); });
  const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the call waited for the other call's prompt";
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(Prompt::dismiss());
  EXPECT_EQ(waiting.get(), std::nullopt);
  auto none = other.get();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

TEST(NoSecretService, FailsWithTheKnownTextAndSaysSoOnce) {
  if (!without_service()) GTEST_SKIP() << "a Secret Service is reachable in this run";
  std::vector<std::string> lines;
  SecretKeychain kc([&](std::string_view line) { lines.emplace_back(line); });
  auto read = kc.read(store::kService, store::kAccount);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), kNoKeychain);
  EXPECT_EQ(store::load(kc), std::nullopt);
  const store::Session s{"https://morva.example", "c", "a", "r", 1};
  auto saved = store::save(kc, s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "this computer has no place to keep the sign-in");
  EXPECT_EQ(kc.remove(store::kService, store::kAccount).error(), kNoKeychain);
  EXPECT_EQ(kc.unlock(store::kService, store::kAccount).error(), kNoKeychain);
  EXPECT_EQ(kc.written_at(store::kService, store::kAccount).error(), kNoKeychain);
  // A sign-out is not done until a keychain answers, but with none at all
  // nothing more is said of it at quit.
  EXPECT_EQ(store::forget(kc).error(), kNoKeychain);
  std::vector<std::string> quit;
  {
    store::Writer writer(kc, [&](const std::string& line) { quit.push_back(line); });
    writer.keep(nullptr);
    EXPECT_TRUE(writer.settle(runtime::system_clock(), runtime::system_clock().now() + std::chrono::seconds(10)));
    EXPECT_TRUE(writer.abandon());
  }
  EXPECT_EQ(quit, std::vector<std::string>{});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], kMemoryOnly);
}

}  // namespace
}  // namespace morva::platform::desktop
