/*
 * Makes throwaway minisign keys and signed release descriptions by running the minisign program
 * through the shell. Each SigningKey keeps its key pair, and the files it signs, in its own
 * temporary directory, so sign() relies on the key.sec its constructor wrote. A command that fails
 * throws.
 */
#include "fakes/signing.h"

#include <openssl/evp.h>
#include <sys/utsname.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace morva::testing {

namespace {

void run(const std::string& command) {
  // The output is discarded, so the command in the exception is the only clue to what failed.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

std::string base64(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // appends: 4 bytes need 8 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so this trims it.
  out.resize(static_cast<size_t>(n));
  return out;
}

SigningKey::SigningKey() {
  run("minisign -G -W -f -p " + (dir_.path / "key.pub").string() + " -s " + (dir_.path / "key.sec").string());
}

const SigningKey& SigningKey::first() {
  static const SigningKey k;
  return k;
}

const SigningKey& SigningKey::second() {
  static const SigningKey k;
  return k;
}

std::string SigningKey::public_file() const { return dir_.read("key.pub").value_or(""); }

SigningKey::Signed SigningKey::sign(const std::string& bytes, const std::string& version, const std::string& url,
                                    const std::string& target, const std::string& arch) const {
  // Shared by all keys and atomic, so concurrent calls never reuse a package name.
  static std::atomic<int> n{0};
  const std::string name = "package-" + std::to_string(n.fetch_add(1));
  dir_.write(name, bytes);
  const auto sig = dir_.path / (name + ".minisig");
  // The release step (tools/sign-release) signs only built programs; the
  // verifier is tested with any bytes, signed the same way by minisign.
  run("minisign -S -s " + (dir_.path / "key.sec").string() + " -m " + (dir_.path / name).string() + " -x " +
      sig.string() + " -t 'version:" + version + " target:" + target + " arch:" + arch + "'");
  auto signature = read_file(sig.string());
  if (!signature) throw std::runtime_error("minisign wrote no signature");
  nlohmann::json release = {{"version", version}, {"url", url}, {"signature", base64(*signature)}};
  return Signed{std::move(release), *signature};
}

}  // namespace morva::testing
