#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "fakes/fixtures.h"
#include "url/url.h"

using morva::url::FormPairs;
using morva::url::HostKind;
using morva::url::Url;

namespace {

// Web test data writes unpaired UTF-16 surrogates as escapes; the JSON
// reader refuses them, while browsers read them as U+FFFD. Rewrite them so.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    int u = hex4(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      int next = hex4(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Entries of the conformance data that this implementation cannot meet,
// with the reason. Each must still fail, so the list cannot go stale.
const std::map<std::string, std::string> kKnownDifferences = {};

struct Outcome {
  bool pass = true;
  std::string why;
  void check(const std::string& what, const std::string& got, const std::string& want) {
    if (got == want) return;
    pass = false;
    why += what + ": got \"" + got + "\", want \"" + want + "\"; ";
  }
};

Outcome run_entry(const nlohmann::json& entry) {
  Outcome out;
  const std::string input = entry["input"];
  std::optional<Url> base;
  if (entry.contains("base") && !entry["base"].is_null()) {
    auto b = morva::url::parse(entry["base"].get<std::string>());
    if (!b) {
      out.check("base", "failure", "parses");
      return out;
    }
    base = *b;
  }
  auto got = morva::url::parse(input, base ? &*base : nullptr);
  if (entry.value("failure", false)) {
    if (got) out.check("href", got->href(), "(failure)");
    return out;
  }
  if (!got) {
    out.check("href", "(failure: " + got.error() + ")", entry["href"]);
    return out;
  }
  const Url& u = *got;
  out.check("href", u.href(), entry["href"]);
  out.check("protocol", u.protocol(), entry["protocol"]);
  out.check("username", u.username(), entry["username"]);
  out.check("password", u.password(), entry["password"]);
  out.check("host", u.host(), entry["host"]);
  out.check("hostname", u.hostname(), entry["hostname"]);
  out.check("port", u.port(), entry["port"]);
  out.check("pathname", u.pathname(), entry["pathname"]);
  out.check("search", u.search(), entry["search"]);
  out.check("hash", u.hash(), entry["hash"]);
  if (entry.contains("origin")) out.check("origin", u.origin(), entry["origin"]);
  // What is written must read back as itself.
  if (auto again = morva::url::parse(u.href()); !again || again->href() != u.href())
    out.check("reparsed href", again ? again->href() : "(failure)", u.href());
  return out;
}

}  // namespace

TEST(UrlConformance, EveryEntryOfTheWebPlatformDataMatches) {
  auto text = morva::testing::read_file(morva::testing::shared_dir() + "/conformance/url/urltestdata.json");
  ASSERT_TRUE(text) << "conformance data missing";
  auto data = nlohmann::json::parse(replace_lone_surrogates(*text));
  int total = 0, passed = 0;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // comments
    ++total;
    Outcome o = run_entry(entry);
    const std::string input = entry["input"];
    auto known = kKnownDifferences.find(input);
    if (known != kKnownDifferences.end()) {
      EXPECT_FALSE(o.pass) << "listed as a known difference but passes: " << input;
      continue;
    }
    if (o.pass)
      ++passed;
    else
      ADD_FAILURE() << "input \"" << input << "\" base "
                    << (entry["base"].is_null() ? std::string("none") : entry["base"].get<std::string>()) << ": "
                    << o.why;
  }
  std::printf("URL conformance: %d passed of %d, %zu known differences\n", passed, total,
              kKnownDifferences.size());
  EXPECT_EQ(passed + static_cast<int>(kKnownDifferences.size()), total);
}
