/*
 * Checks the steps that decide whether an offered package is accepted: comparing versions, reading
 * the endpoint's JSON, reading the comment that is signed along with a package, and check_package,
 * which brings them together. The first tests take each step alone with good and bad text. The
 * last signs packages with a test key and expects either a pass or the exact error sentence.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/signing.h"
#include "release.h"

using morva::release::Running;
using morva::testing::machine_arch;
using morva::testing::SigningKey;

// Each neighbouring pair is compared both ways, so a function that answers true too often fails as
// well. The list turns on a few rules: beta.2 comes before beta.11 because numeric parts compare
// as numbers, a number ranks below a word, and a pre-release ranks below its release.
TEST(ReleaseVersion, FollowsSemanticVersionPrecedence) {
  // Each is older than the next.
  const char* ordered[] = {"0.3.9",          "0.4.0-alpha",      "0.4.0-alpha.1", "0.4.0-alpha.beta",
                           "0.4.0-beta",     "0.4.0-beta.2",     "0.4.0-beta.11", "0.4.0-rc.1",
                           "0.4.0",          "0.4.1",            "0.10.0",        "1.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(morva::release::newer(ordered[i + 1], ordered[i])) << ordered[i + 1] << " after " << ordered[i];
    EXPECT_FALSE(morva::release::newer(ordered[i], ordered[i + 1])) << ordered[i] << " before " << ordered[i + 1];
  }
  EXPECT_FALSE(morva::release::newer("0.4.0", "0.4.0"));
  // Build metadata carries no weight: 0.4.0+build.7 counts as equal to 0.4.0.
  EXPECT_FALSE(morva::release::newer("0.4.0+build.7", "0.4.0"));
  EXPECT_TRUE(morva::release::newer("0.4.1+build.7", "0.4.0"));
}

TEST(ReleaseVersion, RefusesWhatIsNotASemanticVersion) {
  // Leading zeros, empty parts and a number too large for 64 bits are all refused. newer answers
  // false for each, so a version that can't be read doesn't count as an update.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                          "1.2.3+", "1.2.3-a b", "99999999999999999999.0.0", "1.2.-3"}) {
    EXPECT_FALSE(morva::release::parse_version(bad)) << bad;
    EXPECT_FALSE(morva::release::newer(bad, "0.0.1")) << bad;
  }
}

TEST(ReleaseDescription, ReadsTheEndpointsAnswer) {
  // The unknown member extra is ignored; notes and date may be absent, as the shorter answer below
  // shows.
  auto full = morva::release::read_release(
      R"({"version":"0.5.0","url":"https://x/p","signature":"c2ln","notes":"Faster.","date":"2026-12-16T10:00:00Z","extra":1})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->version, "0.5.0");
  EXPECT_EQ(full->url, "https://x/p");
  EXPECT_EQ(full->signature, "c2ln");
  EXPECT_EQ(full->notes, "Faster.");
  EXPECT_EQ(full->date, "2026-12-16T10:00:00Z");
  auto bare = morva::release::read_release(R"({"version":"0.5.0","url":"https://x/p","signature":"c2ln"})");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_FALSE(bare->notes);

  // The last one names version twice. Taking either value would be a guess, so the whole answer is
  // refused.
  for (const char* bad : {"", "not json", "[]", R"({"url":"u","signature":"s"})",
                          R"({"version":"0.5.0","url":"u","signature":1})",
                          R"({"version":"five","url":"u","signature":"s"})",
                          R"({"version":"0.5.0","version":"9.0.0","url":"u","signature":"s"})"}) {
    EXPECT_FALSE(morva::release::read_release(bad).ok()) << bad;
  }
}

TEST(ReleaseComment, NamesVersionTargetAndArch) {
  const Running r{"0.5.0", "linux", "x86_64"};
  EXPECT_EQ(morva::release::trusted_comment(r), "version:0.5.0 target:linux arch:x86_64");
  // Fields may come in any order, beside unknown ones and with extra blanks. A missing arch or a
  // second version is refused below.
  auto back = morva::release::read_trusted_comment("timestamp:1 version:0.5.0  arch:x86_64 target:linux");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->version, "0.5.0");
  EXPECT_EQ(back->target, "linux");
  EXPECT_EQ(back->arch, "x86_64");
  for (const char* bad : {"", "version:0.5.0 target:linux", "version:0.5.0 version:0.6.0 target:linux arch:a",
                          "timestamp:1739000000\tfile:morva-timer\thashed"}) {
    EXPECT_FALSE(morva::release::read_trusted_comment(bad).ok()) << bad;
  }
}

TEST(ReleasePackage, OnlyASignedNewerPackageForThisMachinePasses) {
  const SigningKey& key = SigningKey::first();
  const auto pub = *morva::minisign::read_public_key(key.public_base64());
  const std::string bytes = "the program";
  const Running running{"0.4.0", "linux", machine_arch()};
  struct Case {
    const char* name;
    // The version covered by the signature, which can differ from the offered one.
    std::string signed_version;
    std::string offered_version;
    std::string target;
    std::string arch;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"newer", "0.5.0", "0.5.0", "linux", machine_arch(), ""},
      {"a newer patch", "0.4.1", "0.4.1", "linux", machine_arch(), ""},
      {"the same version", "0.4.0", "0.4.0", "linux", machine_arch(),
       "the package's version 0.4.0 is not newer than 0.4.0"},
      {"older", "0.3.9", "0.3.9", "linux", machine_arch(), "the package's version 0.3.9 is not newer than 0.4.0"},
      {"a pre-release of the running version", "0.4.0-rc.1", "0.4.0-rc.1", "linux", machine_arch(),
       "the package's version 0.4.0-rc.1 is not newer than 0.4.0"},
      {"an old package offered as a new one", "0.3.9", "9.0.0", "linux", machine_arch(),
       "the package is signed as 0.3.9, not as the offered 9.0.0"},
      {"another system", "0.5.0", "0.5.0", "windows", machine_arch(),
       "the package is for windows " + machine_arch() + ", not linux " + machine_arch()},
      {"another processor", "0.5.0", "0.5.0", "linux", "riscv64",
       "the package is for linux riscv64, not linux " + machine_arch()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto signed_release = key.sign(bytes, c.signed_version, "http://127.0.0.1/p", c.target, c.arch);
    auto release = *morva::release::read_release(signed_release.release.dump());
    // Changed after signing, so one row can offer 9.0.0 for a package whose signature says 0.3.9.
    // In the other rows this writes the same value back.
    release.version = c.offered_version;
    auto verdict = morva::release::check_package(pub, release, bytes, running);
    if (c.error.empty()) {
      EXPECT_TRUE(verdict.ok()) << verdict.error();
    } else {
      ASSERT_FALSE(verdict.ok());
      EXPECT_EQ(verdict.error(), c.error);
    }
  }
}
