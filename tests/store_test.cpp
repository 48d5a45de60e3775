#include "store.h"

#include <gtest/gtest.h>

#include "fakes/keychain.h"

namespace morva::store {
namespace {

const std::string kSvc(kService), kAcct(kAccount);

Session sample() {
  return Session{"https://morva.example", "client-7", "at\"1", "rt-1", 1'767'225'600'000};
}

TEST(Session, WritesOneCompactLineInFieldOrderAndReadsBack) {
  const Session s = sample();
  EXPECT_EQ(to_json(s),
            R"({"server":"https://morva.example","clientId":"client-7","accessToken":"at\"1","refreshToken":"rt-1",)"
            R"("accessExpiresAt":1767225600000})");
  auto back = read_session(to_json(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(Session, ReadsAllOrNothing) {
  const std::string head = R"("server":"s","clientId":"c","accessToken":"a","refreshToken":"r")";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"{" + head + R"(,"accessExpiresAt":5,"extra":[1]})", true},
      {"{" + head + R"(,"accessExpiresAt":-5})", true},
      {"{" + head + "}", false},
      {"{" + head + R"(,"accessExpiresAt":"5"})", false},
      {"{" + head + R"(,"accessExpiresAt":5.5})", false},
      {"{" + head + R"(,"accessExpiresAt":1e3})", false},
      {"{" + head + R"(,"accessExpiresAt":9223372036854775808})", false},
      {"{" + head + R"(,"accessExpiresAt":null})", false},
      {"{" + head + R"(,"accessExpiresAt":5,"server":"t"})", false},
      {"{" + head + R"(,"note":1,"accessExpiresAt":5,"note":{"a":1,"a":2}})", true},
      {R"({"server":null,"clientId":"c","accessToken":"a","refreshToken":"r","accessExpiresAt":5})", false},
      {"not json", false},
      {"", false},
      {"[]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_session(c.text).ok(), c.reads) << c.text;
}

TEST(Store, SavesLoadsAndForgetsTheOneItem) {
  testing::FakeKeychain kc;
  EXPECT_EQ(load(kc), std::nullopt);
  Session first = sample();
  Session second = sample();
  second.access_token = "at-2";
  ASSERT_TRUE(save(kc, first).ok());
  ASSERT_TRUE(save(kc, second).ok());
  EXPECT_EQ(kc.size(), 1u);
  EXPECT_EQ(kc.item(kSvc, kAcct), to_json(second));
  EXPECT_EQ(load(kc), second);
  forget(kc);
  EXPECT_EQ(kc.size(), 0u);
  forget(kc);  // nothing there: nothing happens
  auto calls = kc.calls();
  ASSERT_FALSE(calls.empty());
  for (const auto& c : calls) {
    EXPECT_EQ(c.service, "app.morva.timer");
    EXPECT_EQ(c.account, "sign-in");
  }
}

TEST(Store, UnreadableItemLoadsAsNoneAndStaysUntouched) {
  testing::FakeKeychain kc;
  kc.put(kSvc, kAcct, R"({"server":"s"})");
  EXPECT_EQ(load(kc), std::nullopt);
  EXPECT_EQ(kc.item(kSvc, kAcct), R"({"server":"s"})");
  kc.fail_reads(std::string(platform::kNoKeychain));
  EXPECT_EQ(load(kc), std::nullopt);
}

TEST(Store, SaveReportsTheKeychainsTextAndForgetIgnoresFailures) {
  testing::FakeKeychain kc;
  kc.fail_writes(std::string(platform::kNoKeychain));
  auto s = save(kc, sample());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "this computer has no place to keep the sign-in");
  kc.fail_writes("The user name or passphrase you entered is not correct.");
  EXPECT_EQ(save(kc, sample()).error(), "The user name or passphrase you entered is not correct.");
  kc.fail_removes("refused");
  forget(kc);
}

}  // namespace
}  // namespace morva::store
