/*
 * Builds signatures with the test keys and feeds them through the reading and verifying code. In
 * the usual path, signature_of signs kPackage, read_signature parses the resulting text, and
 * verify checks it against a key from read_public_key. Bad inputs start from a good file that is
 * split into lines, altered and joined again. Files that break the format must already fail on
 * reading, while well-formed but false ones must parse and then fail in verify.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/signing.h"
#include "minisign.h"

using morva::minisign::read_public_key;
using morva::minisign::read_signature;
using morva::minisign::verify;
using morva::testing::base64;
using morva::testing::SigningKey;

namespace {

// The literal is split after \x7f because a hex escape takes in every hex digit that follows, so
// the E of ELF would become part of it.
const std::string kPackage = "\x7f" "ELF the program's bytes\n";

// Text after the last newline is dropped: "a\nb" gives only "a". Files that end in a newline
// survive lines and join unchanged.
std::vector<std::string> lines(const std::string& file) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = file.find('\n', at)) != std::string::npos; at = end + 1) out.push_back(file.substr(at, end - at));
  return out;
}

std::string join(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\n";
  return out;
}

// The signature file with the bytes of its second line changed by `edit`
// (which sees the algorithm, the key id and the signature) and encoded again.
std::string with_signature_line(const std::string& file, const std::function<void(std::string&)>& edit) {
  auto ls = lines(file);
  // The result is dereferenced unchecked, so the file must have a valid base64 second line. The
  // global signature on the fourth line is left as it was.
  std::string bytes = *morva::minisign::base64_decode(ls.at(1));
  edit(bytes);
  ls[1] = base64(bytes);
  return join(ls);
}

const SigningKey& key() { return SigningKey::first(); }
const SigningKey& other_key() { return SigningKey::second(); }

std::string signature_of(const SigningKey& k, const std::string& bytes, const std::string& version = "0.5.0") {
  return k.sign(bytes, version, "http://127.0.0.1/p").signature;
}

}  // namespace

TEST(Minisign, VerifiesWhatTheMinisignProgramSigned) {
  for (const std::string& form : {key().public_base64(), key().public_file()}) {
    auto pub = read_public_key(form);
    ASSERT_TRUE(pub.ok()) << pub.error();
    const std::string file = signature_of(key(), kPackage);
    // The signature is accepted both as the plain file and as that whole file encoded in base64
    // once more.
    for (const std::string& sig_form : {file, base64(file)}) {
      auto sig = read_signature(sig_form);
      ASSERT_TRUE(sig.ok()) << sig.error();
      EXPECT_EQ(sig->trusted_comment, "version:0.5.0 target:linux arch:" + morva::testing::machine_arch());
      EXPECT_TRUE(verify(*pub, *sig, kPackage).ok());
    }
  }
}

TEST(Minisign, TheKeyIdReadsAsMinisignShowsIt) {
  auto pub = read_public_key(key().public_base64());
  ASSERT_TRUE(pub.ok());
  const std::string first_line = lines(key().public_file()).at(0);
  EXPECT_EQ(first_line, "untrusted comment: minisign public key " + morva::minisign::key_id_text(pub->key_id));
}

TEST(Minisign, AKeyIdIsShownWithoutLeadingZeros) {
  // One key in sixteen has a top nibble of zero; minisign drops it.
  EXPECT_EQ(morva::minisign::key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0x0A}), "A00000000000001");
  // The id is stored lowest byte first, so the bytes are printed in reverse: C4 A1 ... 95 59.
  EXPECT_EQ(morva::minisign::key_id_text({0x59, 0x95, 0, 0, 0, 0, 0xA1, 0xC4}), "C4A1000000009559");
  EXPECT_EQ(morva::minisign::key_id_text({}), "0");
}

TEST(Minisign, RefusesEverySignatureThatDoesNotHold) {
  auto pub = *read_public_key(key().public_base64());
  const std::string good = signature_of(key(), kPackage);
  const std::string by_other = signature_of(other_key(), kPackage);
  // Bytes 0 and 1 hold the algorithm and bytes 2 to 9 the key id. With our id in place the key id
  // comparison passes, so only the signature itself can give the forgery away.
  auto our_id = [&](std::string& bytes) {
    bytes.replace(2, 8, reinterpret_cast<const char*>(pub.key_id.data()), 8);
  };
  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    std::string error;
  };
  const Case cases[] = {
      {"a changed package", good, kPackage + "!", "the package's signature does not match it"},
      {"another key", by_other, kPackage, "the package was signed with the key"},
      {"another key under our key id", with_signature_line(by_other, our_id), kPackage,
       "the package's signature does not match it"},
      {"a wrong key id",
       with_signature_line(good, [](std::string& b) { b[2] = static_cast<char>(b[2] ^ 1); }), kPackage,
       "the package was signed with the key"},
      {"a changed signature byte",
       with_signature_line(good, [](std::string& b) { b[40] = static_cast<char>(b[40] ^ 1); }), kPackage,
       "the package's signature does not match it"},
      {"a changed trusted comment",
       [&] {
         auto ls = lines(good);
         // The prefix stays intact so that the file still parses. The package signature still
         // holds too, which leaves the global signature, the one covering the trusted comment, to
         // fail.
         ls[2] = "trusted comment: version:9.0.0 target:linux arch:" + morva::testing::machine_arch();
         return join(ls);
       }(),
       kPackage, "the signature's trusted comment has been changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = read_signature(c.signature);
    // Each case must parse, or the refusal would not come from verify.
    ASSERT_TRUE(sig.ok()) << sig.error();
    auto verdict = verify(pub, *sig, c.message);
    ASSERT_FALSE(verdict.ok());
    // rfind from position 0 can match only at the start, so this is a prefix test and the message
    // may go on, for example with key ids.
    EXPECT_EQ(verdict.error().rfind(c.error, 0), 0u) << verdict.error();
  }
}

TEST(Minisign, RefusesFilesThatAreNotWellFormed) {
  const std::string good = signature_of(key(), kPackage);
  auto ls = lines(good);
  struct Case {
    const char* name;
    std::string text;
  };
  // Cutting to 20 characters leaves valid base64 of 15 bytes, so those cases test the length check
  // and not the decoder. In the last case the algorithm changes from "ED", a signature of the
  // file's hash, to "Ed", one of the raw bytes.
  const Case cases[] = {
      {"empty", ""},
      {"not base64", "not base64!"},
      {"three lines", join({ls[0], ls[1], ls[2]})},
      {"no untrusted comment", join({"comment: x", ls[1], ls[2], ls[3]})},
      {"no trusted comment", join({ls[0], ls[1], "comment: x", ls[3]})},
      {"a short signature", join({ls[0], ls[1].substr(0, 20), ls[2], ls[3]})},
      {"a short global signature", join({ls[0], ls[1], ls[2], ls[3].substr(0, 20)})},
      {"a fifth line", join({ls[0], ls[1], ls[2], ls[3], "more"})},
      {"the signature of the raw bytes",
       with_signature_line(good, [](std::string& b) { b[1] = 'd'; })},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(read_signature(c.text).ok()) << c.name;
  }
  auto key_lines = lines(key().public_file());
  // The last case shows that the line count also holds inside a key file wrapped in base64.
  const std::string key_cases[] = {
      "",
      join({key_lines[0]}),
      join({key_lines[0], key_lines[1].substr(0, 30)}),
      join({key_lines[0], ls[1]}),  // a signature line where the key goes
      base64(join({key_lines[0], key_lines[1], "extra"})),
  };
  for (const auto& text : key_cases) EXPECT_FALSE(read_public_key(text).ok()) << text;
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  EXPECT_EQ(*morva::minisign::base64_decode("TWE="), "Ma");
  EXPECT_EQ(*morva::minisign::base64_decode("TQ=="), "M");
  EXPECT_EQ(*morva::minisign::base64_decode(""), "");
  // "TR==" and "TWF=" have non-zero bits that the padding discards: Q is 010000 and R is 010001,
  // so a lenient decoder would read both "TQ==" and "TR==" as "M". The others have missing or
  // misplaced padding, a trailing newline, or the URL alphabet.
  for (const char* bad : {"TWE", "TW=E", "TR==", "TWF=", "T===", "====", "TWE=\n", "TW-_"}) {
    EXPECT_FALSE(morva::minisign::base64_decode(bad).ok()) << bad;
  }
}
