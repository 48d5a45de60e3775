/*
 * Checks the URL parser, its setters and the form codec of morva::url. The conformance test loads
 * a JSON list, mends the escapes its reader would refuse, and passes each object to run_entry,
 * which gathers mismatches in an Outcome instead of asserting, so the caller can still weigh them
 * against the list of known differences. The other tests are independent tables and worked URLs
 * that pin exact output and error texts.
 */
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
    // A high surrogate directly followed by a low one is a valid pair. Both escapes, 12
    // characters, are copied, and i moves by 11 because the loop adds the last step.
    if (u >= 0xD800 && u <= 0xDBFF) {
      int next = hex4(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    // What reaches this test in the surrogate range has no partner. After a high one only its own
    // six characters are skipped, so the escape behind it is still examined by itself.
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

// An entry whose base does not parse fails before its input is tried, even where a failure is
// expected, so a broken base cannot pass for a refused input.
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
    // Copied out because b ends with this block, while the pointer handed to parse below must
    // still be valid.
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
  // The origin is optional in an entry, and indexing a const JSON object with an absent key is
  // undefined, so its presence is tested first.
  if (entry.contains("origin")) out.check("origin", u.origin(), entry["origin"]);
  // What is written must read back as itself.
  if (auto again = morva::url::parse(u.href()); !again || again->href() != u.href())
    out.check("reparsed href", again ? again->href() : "(failure)", u.href());
  return out;
}

}  // namespace

TEST(UrlConformance, EveryEntryOfTheWebPlatformDataMatches) {
  auto text = morva::testing::read_file(morva::testing::data_dir() + "/url/urltestdata.json");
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
  // The sum holds only if each listed input matches exactly one entry. A listed input that is gone
  // from the data makes it one too high, so the list has to shrink with the data.
  EXPECT_EQ(passed + static_cast<int>(kKnownDifferences.size()), total);
}

TEST(UrlParse, FailuresDescribeWhatIsWrong) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Several rows sit just past a limit: port 65536, a last IPv4 part of 256, 0x100000000 (2^32)
  // and nine IPv6 pieces where eight fit. The bytes E2 80 8D are U+200D, the zero width joiner;
  // that literal is split because the b after it would otherwise be read as another hex digit.
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"/focus", "relative URL without a base"},
      {"http://morva.app:65536/", "invalid port number"},
      {"http://morva.app:80a/", "invalid port number"},
      {"http://", "empty host"},
      {"http://:80/", "empty host"},
      {"https://user@/", "empty host"},
      {"http://mor va.app/", "invalid domain character"},
      {"http://mor%00va.app/", "invalid domain character"},
      {"sc://a<b/", "invalid host character"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://a\xE2\x80\x8D" "b/", "invalid international domain name"},
      {"http://xn--/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto r = morva::url::parse(c.input);
    ASSERT_FALSE(r) << c.input << " parsed as " << r->href();
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

TEST(UrlParse, AnyBytesGiveAValueNeverACrash) {
  // Lengths are explicit since a plain char pointer would stop at the NUL in the second input. The
  // first count, 15, is one more than the characters written and takes in the literal's closing
  // NUL, which parse drops from the end, as the href expected below shows.
  const std::string inputs[] = {
      std::string("https://a/\xFF\xFE?\xC3", 15),
      std::string("http://a\0b/", 11),
      std::string("\x01\x02 https://morva.app/\t\n ", 24),
      std::string("sc:\xED\xA0\x80", 6),
      std::string(100000, '/'),
  };
  for (const auto& in : inputs) {
    auto r = morva::url::parse(in);
    if (r) {
      EXPECT_EQ(morva::url::parse(r->href())->href(), r->href());
    }
  }
  EXPECT_EQ(morva::url::parse(inputs[0])->href(), "https://a/%EF%BF%BD%EF%BF%BD?%EF%BF%BD");
  EXPECT_EQ(morva::url::parse(inputs[2])->href(), "https://morva.app/");
}

TEST(UrlParse, ServiceUrlsExposeTheirParts) {
  // Scheme and host are lowered while the credentials keep their case. Port 443 is the default of
  // https and so is not stored. In the path, .. removes a and %2E counts as a single dot, which
  // leaves /b/c.
  auto u = morva::url::parse("HTTPS://User:Pw@MORVA.app:443/a/../b/%2E/c?x=1#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_TRUE(u->is_special());
  EXPECT_FALSE(u->has_opaque_path());
  EXPECT_EQ(u->host_kind(), HostKind::domain);
  EXPECT_EQ(u->hostname(), "morva.app");
  EXPECT_EQ(u->port_number(), std::nullopt);
  EXPECT_EQ(u->path(), "/b/c");
  EXPECT_EQ(u->query(), "x=1");
  EXPECT_EQ(u->fragment(), "top");
  EXPECT_EQ(u->origin(), "https://morva.app");
  EXPECT_EQ(u->href(), "https://User:Pw@morva.app/b/c?x=1#top");

  // An empty query or fragment is kept apart from none, though the getters agree.
  auto empty = morva::url::parse("https://morva.app/?#");
  auto none = morva::url::parse("https://morva.app/");
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(none->query(), std::nullopt);
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(none->fragment(), std::nullopt);
  EXPECT_EQ(empty->search(), none->search());
  EXPECT_EQ(empty->href(), "https://morva.app/?#");

  auto local = morva::url::parse("http://LocalHost:3000/focus");
  EXPECT_EQ(local->hostname(), "localhost");
  EXPECT_EQ(local->port_number(), 3000);
  EXPECT_EQ(local->origin(), "http://localhost:3000");
}

TEST(UrlParse, LoopbackAndOwnSchemeLinks) {
  auto loop = morva::url::parse("http://127.0.0.1:53682/callback?code=a+b&state=%73");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->host_kind(), HostKind::ipv4);
  EXPECT_EQ(loop->port_number(), 53682);
  EXPECT_EQ(loop->path(), "/callback");
  EXPECT_EQ(loop->query_pairs(), (FormPairs{{"code", "a b"}, {"state", "s"}}));
  // In the short IPv4 form the last part fills the remaining bytes: 0x7f is 127 and 1 becomes
  // 0.0.1.
  EXPECT_EQ(morva::url::parse("http://0x7f.1/")->hostname(), "127.0.0.1");
  auto v6 = morva::url::parse("http://[0:0::1]:80/");
  EXPECT_EQ(v6->host_kind(), HostKind::ipv6);
  EXPECT_EQ(v6->hostname(), "[::1]");
  EXPECT_EQ(v6->port_number(), std::nullopt);

  // The host of a non-special scheme keeps its case.
  auto link = morva::url::parse("MORVA://Open?path=%2Ffocus");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->scheme(), "morva");
  EXPECT_EQ(link->host_kind(), HostKind::opaque);
  EXPECT_EQ(link->hostname(), "Open");
  EXPECT_EQ(link->path(), "");
  EXPECT_EQ(morva::url::form_get(link->query_pairs(), "path"), "/focus");
  EXPECT_EQ(link->origin(), "null");
  EXPECT_EQ(morva::url::parse("morva://quick-bar/")->path(), "/");
  EXPECT_TRUE(morva::url::parse("mailto:someone@example.com")->has_opaque_path());
}

TEST(UrlParse, ResolvesReferencesAgainstABase) {
  auto base = morva::url::parse("https://morva.app/a/b?q#f");
  ASSERT_TRUE(base);
  struct Case {
    const char* ref;
    const char* href;
  };
  // From /a/b the reference ../c drops b, then a. An empty reference keeps path and query but not
  // the fragment. A backslash works as a slash under https, so /\other.example names a host. The
  // scheme in http:other differs from that of the base, which is then ignored.
  const Case cases[] = {
      {"../c?d", "https://morva.app/c?d"},
      {"", "https://morva.app/a/b?q"},
      {"#g", "https://morva.app/a/b?q#g"},
      {"/%2e%2E/login", "https://morva.app/login"},
      {"/x\\..\\y", "https://morva.app/y"},
      {"//other.example/x", "https://other.example/x"},
      {"/\\other.example/x", "https://other.example/x"},
      {"http:other", "http://other/"},
  };
  for (const auto& c : cases) {
    auto r = morva::url::parse(c.ref, &*base);
    ASSERT_TRUE(r) << c.ref;
    EXPECT_EQ(r->href(), c.href) << c.ref;
  }
}

TEST(UrlSetters, RewriteParts) {
  auto u = morva::url::parse("https://morva.app/quick?window=clear#x");
  ASSERT_TRUE(u);
  // The steps share u, so their order matters: the later hrefs build on the path set here.
  u->set_pathname("/focus");
  u->set_query(std::nullopt);
  u->set_fragment(std::nullopt);
  EXPECT_EQ(u->href(), "https://morva.app/focus");

  u->set_query_pairs({{"move", "12"}, {"to", "in progress"}});
  EXPECT_EQ(u->href(), "https://morva.app/focus?move=12&to=in+progress");
  u->set_query_pairs({});
  EXPECT_EQ(u->query(), std::nullopt);

  u->set_query("a b#'");
  u->set_fragment("c d");
  EXPECT_EQ(u->href(), "https://morva.app/focus?a%20b%23%27#c%20d");

  u->set_pathname("a/../b c?");
  EXPECT_EQ(u->pathname(), "/b%20c%3F");

  // A space that ends an opaque path is kept encoded, so dropping the
  // fragment leaves a URL that still reads back as itself.
  auto opaque = morva::url::parse("sc:a b #f");
  EXPECT_EQ(opaque->href(), "sc:a b%20#f");
  opaque->set_fragment(std::nullopt);
  EXPECT_EQ(morva::url::parse(opaque->href())->href(), "sc:a b%20");

  auto mail = morva::url::parse("mailto:x@y");
  mail->set_pathname("/other");
  EXPECT_EQ(mail->href(), "mailto:x@y");
}

TEST(FormEncoding, ParsesAsBrowsersDo) {
  struct Case {
    const char* text;
    FormPairs pairs;
  };
  // Empty pieces between ampersands are skipped, and only the first = splits a pair. A plus
  // becomes a space before percent decoding, so %2B+ gives a plus and then a space. Broken escapes
  // such as %zz stay as written, and bytes that are not UTF-8 turn into U+FFFD.
  const Case cases[] = {
      {"a=b&&c=d+e&f", {{"a", "b"}, {"c", "d e"}, {"f", ""}}},
      {"=x&a=b=c", {{"", "x"}, {"a", "b=c"}}},
      {"%zz=%41%4&%2B+=%20", {{"%zz", "A%4"}, {"+ ", " "}}},
      {"a=%FF%C3", {{"a", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"&&&", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(morva::url::form_parse(c.text), c.pairs) << c.text;
}

TEST(FormEncoding, SerialisesEveryByteButTheSafeOnes) {
  EXPECT_EQ(morva::url::form_serialize({{"move", "12"}, {"to", "in progress"}}), "move=12&to=in+progress");
  EXPECT_EQ(morva::url::form_serialize({{"redirect_uri", "http://127.0.0.1:5/callback"}}),
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback");
  EXPECT_EQ(morva::url::form_encode("a&b=\xC3\xA9*-._~!+%"), "a%26b%3D%C3%A9*-._%7E%21%2B%25");
  EXPECT_EQ(morva::url::form_serialize({{"", ""}}), "=");
  EXPECT_EQ(morva::url::form_serialize({}), "");
  EXPECT_EQ(morva::url::percent_decode("%41%zz%4%"), "A%zz%4%");
}
