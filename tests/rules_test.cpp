/*
 * Checks the rules that decide what becomes of an address, together with the helpers around them.
 * Many of the tests are tables that feed in text and compare a verdict, a rewritten address or an
 * optional. decide needs more than the address: a Context with the service's origin, the frame
 * origins, the page on show, a running sign-in's redirect and code, and the computer's own names,
 * which local_names gathers. Other tests cover path decoding, sign-in addresses, the user agent,
 * WebKit versions and the two JSON lists. A second set at the end takes some helpers through the
 * sign-in's cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules.h"
#include "url/url.h"

using morva::rules::Verdict;
namespace rules = morva::rules;
namespace url = morva::url;

namespace {

constexpr const char* kOrigin = "https://morva.example";

// Uses EXPECT because ASSERT can't leave a function that returns a value. A bad address gives an
// empty Url, so the test is marked as failed and the other rows still run.
url::Url parsed(const std::string& text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.ok()) << text;
  return u ? *u : url::Url{};
}

// Every member after the verdict has a default, so a row names only as much as it needs. The
// members are positional: to set names, a row must also fill page, redirect, code and origin.
struct DecideCase {
  std::string url;
  Verdict verdict;
  // The page the window shows; the service's focus page when empty.
  std::string page = "";
  // The loopback address a running sign-in waits on; without one, no loopback callback is let
  // through.
  std::optional<std::string> redirect = std::nullopt;
  // The desktop code the program expects; unless the address carries the same one, the desktop
  // path is refused.
  std::optional<std::string> code = std::nullopt;
  std::string origin = kOrigin;
  // This computer's own names.
  rules::LocalNames names = {};
};

// The wildcard stands for one or more labels in front: a.cdn.example and a.b.cdn.example match,
// cdn.example itself and evilcdn.example don't.
const std::vector<std::string> kFrames = {"https://pay.example", "https://*.cdn.example", "https://docs.example"};

Verdict decide(const DecideCase& c) {
  const std::string page = c.page.empty() ? std::string(kOrigin) + "/focus" : c.page;
  // The optional views point into c rather than copying its strings, so the context mustn't
  // outlive the row.
  rules::Context context{c.origin, kFrames, page,
                         c.redirect ? std::optional<std::string_view>(*c.redirect) : std::nullopt,
                         c.code ? std::optional<std::string_view>(*c.code) : std::nullopt, c.names};
  return rules::decide(parsed(c.url), context);
}

// The page that opens the way to other https sites, matched by whole path segments:
// /admin/billing/plan counts, /admin/billings doesn't, nor does the same path on another origin.
const std::string kBilling = std::string(kOrigin) + "/admin/billing";
// Written in the form a parsed host has, lower case and punycode, so that École.test finds its
// entry.
const std::vector<std::string> kNames = {"vm", "xn--cole-9oa.test"};
// Port and path have to match exactly, while a query may follow. The host is compared after
// parsing, so 127.1 will do for 127.0.0.1.
const std::string kRedirect = "http://127.0.0.1:4567/callback";

// Many loopback rows use kBilling as their page because that is where an unrecognised https host
// would be allowed; a spelling that slipped past the loopback check would show up as allow.
TEST(RulesDecide, Table) {
  const std::vector<DecideCase> cases = {
      // Schemes.
      {"tel:+4930123", Verdict::browser},
      {"mailto:team@morva.example", Verdict::browser},
      {"about:blank", Verdict::allow},
      {"data:text/html,<p>hi</p>", Verdict::allow},
      {"blob:https://morva.example/0b7e", Verdict::allow},
      {"file:///etc/passwd", Verdict::refuse},
      {"file://localhost/etc/passwd", Verdict::refuse},
      {"javascript:alert(1)", Verdict::refuse},
      {"JavaScript:fetch('https://morva.example')", Verdict::refuse},
      {"vbscript:msgbox(1)", Verdict::refuse},
      {"morva://open?path=/focus", Verdict::refuse},
      // The offline page on the app origin. Its http form is no page of the
      // program here but whatever listens on this computer's port 80.
      {"morva-app://localhost/offline.html?to=https%3A%2F%2Fmorva.example%2Ffocus", Verdict::allow},
      {"morva-app://localhost/index.html", Verdict::refuse},
      {"morva-app://localhost:8080/offline.html", Verdict::refuse},
      {"http://morva-app.localhost/offline.html", Verdict::refuse},
      {"http://morva-app.localhost/offline.html?to=x", Verdict::refuse, kBilling},
      {"http://morva-app.localhost:8080/offline.html", Verdict::refuse},
      {"http://morva-app.localhost/index.html", Verdict::refuse},
      // The loopback redirect of a running sign-in.
      {kRedirect + "?code=abc&state=xyz", Verdict::allow, "", kRedirect},
      {"http://127.1:4567/callback?code=abc", Verdict::allow, "", kRedirect},
      {"http://127.0.0.1:4568/callback?code=abc", Verdict::refuse, "", kRedirect},
      {"http://127.0.0.1:4567/callback/x", Verdict::refuse, "", kRedirect},
      {kRedirect + "?code=abc", Verdict::refuse},
      {kRedirect, Verdict::refuse, "", std::string("not a url")},
      // A service on localhost.
      {"http://localhost:3000/focus", Verdict::allow, "", std::nullopt, std::nullopt, "http://localhost:3000"},
      {"http://localhost:3001/focus", Verdict::refuse, "", std::nullopt, std::nullopt, "http://localhost:3000"},
      // The desktop code.
      {"https://morva.example/auth/desktop?code=X", Verdict::allow, "", std::nullopt, "X"},
      {"https://morva.example/auth/desktop?code=X", Verdict::refuse, "", std::nullopt, "Y"},
      {"https://morva.example/auth/desktop?code=X", Verdict::refuse},
      {"https://morva.example/auth/desktop?code=Y&code=X", Verdict::refuse, "", std::nullopt, "X"},
      {"https://morva.example/auth/desktop", Verdict::refuse, "", std::nullopt, "X"},
      {"https://morva.example/auth/desktop/done?code=X", Verdict::allow, "", std::nullopt, "X"},
      {"https://morva.example/auth/desktop%2Fdone?code=X", Verdict::allow, "", std::nullopt, "X"},
      {"https://morva.example/auth/desktopx", Verdict::allow},
      // The Google hand-off and undecodable paths.
      {"https://morva.example/auth/google", Verdict::google},
      {"https://morva.example/auth/google/start?next=/focus", Verdict::google},
      {"https://morva.example/auth/googlex", Verdict::allow},
      {"https://morva.example/auth%2Fgoogle", Verdict::google},
      {"https://morva.example/auth/x/../google", Verdict::google},
      {"https://morva.example/auth/%2e%2e/auth/google", Verdict::google},
      {"https://morva.example/%zz", Verdict::refuse},
      {"https://morva.example/a%", Verdict::refuse},
      {"https://morva.example/%C3%28", Verdict::refuse},
      // Service pages that belong in the browser.
      {"https://morva.example/api/integrations/calendar/connect", Verdict::browser},
      {"https://morva.example/api/integrations//connect", Verdict::allow},
      {"https://morva.example/api/integrations/calendar/connect/", Verdict::allow},
      {"https://morva.example/api/integrations/a/b/connect", Verdict::allow},
      {"https://morva.example/recordings/new", Verdict::browser},
      {"https://morva.example/recordings/new/", Verdict::browser},
      {"https://morva.example/recordings/new/x", Verdict::allow},
      // Look-alikes, userinfo, ports, schemes and parser tricks.
      {"https://morva.example/focus", Verdict::allow},
      {"https://MORVA.example/focus", Verdict::allow},
      {"https://morva.example./focus", Verdict::browser},
      {"https://morva.example.evil/focus", Verdict::browser},
      {"https://evil.example/morva.example", Verdict::browser},
      {"https://morva.example@evil.example/", Verdict::browser},
      {"https://evil.example@morva.example/", Verdict::allow},
      {"https://morva.example:444/focus", Verdict::browser},
      {"https://morva.example:443/focus", Verdict::allow},
      {"http://morva.example/focus", Verdict::browser},
      {"https:\\\\evil.example\\morva.example", Verdict::browser},
      {"https:/\\morva.example/focus", Verdict::allow},
      {"https://morva.exa\tmple/focus", Verdict::allow},
      {"https://evil.exa\nmple/", Verdict::browser},
      {" https://evil.example/", Verdict::browser},
      // Loopback hosts of another origin, in every spelling.
      {"http://127.0.0.1:4567/callback", Verdict::refuse},
      {"http://127.1/", Verdict::refuse},
      {"http://0x7f.1/", Verdict::refuse},
      {"http://2130706433/", Verdict::refuse},
      {"http://0177.0.0.1/", Verdict::refuse},
      {"http://127.255.255.254/", Verdict::refuse},
      {"https://127.0.0.1/", Verdict::refuse},
      {"http://LOCALHOST:8080/", Verdict::refuse},
      {"http://[::1]:8080/", Verdict::refuse},
      {"http://[0:0:0:0:0:0:0:1]/", Verdict::refuse},
      {"http://[::ffff:127.0.0.1]:4567/callback", Verdict::refuse},
      {"https://[::ffff:7f01:203]/", Verdict::refuse, kBilling},
      {"https://[::ffff:8001:203]/", Verdict::allow, kBilling},
      {"http://128.0.0.1/", Verdict::browser},
      // Other names of this computer, even on the billing page.
      {"https://localhost.:4567/", Verdict::refuse, kBilling},
      {"http://localhost.:4567/callback", Verdict::refuse},
      {"https://x.localhost:4567/", Verdict::refuse, kBilling},
      {"http://a.b.LOCALHOST/", Verdict::refuse},
      {"https://x.localhost./", Verdict::refuse, kBilling},
      {"https://0.0.0.0:4567/", Verdict::refuse, kBilling},
      {"http://0:4567/", Verdict::refuse},
      {"http://0x0/", Verdict::refuse},
      {"https://[::]:4567/", Verdict::refuse, kBilling},
      {"http://[0::0]/", Verdict::refuse},
      {"https://[::ffff:0.0.0.0]/", Verdict::refuse, kBilling},
      // Names that only look like it.
      {"https://localhost.example/", Verdict::allow, kBilling},
      {"https://xlocalhost/", Verdict::allow, kBilling},
      {"http://localhostx/", Verdict::browser},
      {"https://0.0.0.1/", Verdict::allow, kBilling},
      {"https://[::2]/", Verdict::allow, kBilling},
      // Frame origins.
      {"https://pay.example/checkout", Verdict::allow},
      {"http://pay.example/checkout", Verdict::browser},
      {"https://a.cdn.example/x", Verdict::allow},
      {"https://a.b.cdn.example/x", Verdict::allow},
      {"https://cdn.example/x", Verdict::browser},
      {"https://evilcdn.example/x", Verdict::browser},
      {"https://a.cdn.example:8443/x", Verdict::browser},
      {"https://pay.example.evil/x", Verdict::browser},
      // Other https pages: only while the service's own billing page shows.
      {"https://bank.example/3ds", Verdict::allow, kBilling},
      {"https://bank.example/3ds", Verdict::allow, kBilling + "/plan?x=1"},
      {"https://bank.example/3ds", Verdict::browser, kBilling + "s"},
      {"https://bank.example/3ds", Verdict::browser, std::string(kOrigin) + "/focus"},
      {"https://bank.example/3ds", Verdict::browser, "https://pay.example/admin/billing"},
      {"https://bank.example/3ds", Verdict::browser, "http://morva.example/admin/billing"},
      {"https://bank.example/3ds", Verdict::browser, "/admin/billing"},
      {"http://bank.example/3ds", Verdict::browser, kBilling},
      {"http://127.0.0.1:9/", Verdict::refuse, kBilling},
      // This computer's own names (its host name, its hosts file's loopback
      // names), in any case and with a trailing dot.
      {"https://vm/", Verdict::refuse, kBilling, {}, {}, kOrigin, kNames},
      {"https://VM.:8443/", Verdict::refuse, kBilling, {}, {}, kOrigin, kNames},
      {"http://vm:8080/", Verdict::refuse, "", {}, {}, kOrigin, kNames},
      {"https://xn--cole-9oa.test/", Verdict::refuse, kBilling, {}, {}, kOrigin, kNames},
      {"https://\u00c9cole.test/", Verdict::refuse, kBilling, {}, {}, kOrigin, kNames},
      {"https://vm.example/", Verdict::allow, kBilling, {}, {}, kOrigin, kNames},
      {"http://a.vm/", Verdict::browser, "", {}, {}, kOrigin, kNames},
      {"https://vm/", Verdict::allow, kBilling},
      // A service served under one of them keeps its own pages.
      {"http://vm:3000/focus", Verdict::allow, "", {}, {}, "http://vm:3000", kNames},
      {"http://vm:3001/focus", Verdict::refuse, "", {}, {}, "http://vm:3000", kNames},
  };
  for (const auto& c : cases) {
    // Verdicts are compared as text, so that a failure prints their names.
    EXPECT_EQ(rules::verdict_text(decide(c)), rules::verdict_text(c.verdict))
        << c.url << " on " << (c.page.empty() ? "/focus" : c.page);
  }
}

// The result joins the host name with the hosts file's names for loopback addresses, each in the
// form of a URL host and without a trailing dot.
TEST(RulesLocalNames, TakesTheHostNameAndTheHostsFilesLoopbackNames) {
  struct Case {
    std::string what;
    std::string hosts;
    // May carry capitals or a trailing dot; VM. has to come out as vm.
    std::string host_name;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"a Debian machine", "127.0.0.1\tlocalhost\n127.0.1.1\tvm.example.org vm\n", "vm",
       {"vm", "localhost", "vm.example.org"}},
      {"the host name alone, folded", "", "VM.", {"vm"}},
      {"no host name", "", "", {}},
      {"several names, tabs and blanks", "127.0.0.1 \t one\ttwo  three \t\n", "", {"one", "two", "three"}},
      {"comments", "# 127.0.0.1 commented\n127.0.0.1 kept # dropped\n127.0.0.1 tail#gone\n", "",
       {"kept", "tail"}},
      {"all of 127/8", "127.255.255.254 top\n127.0.53.53 mid\n", "", {"top", "mid"}},
      {"IPv6 loopback", "::1 ip6-localhost ip6-loopback\n0:0:0:0:0:0:0:1 long\n", "",
       {"ip6-localhost", "ip6-loopback", "long"}},
      {"IPv4 mapped into IPv6", "::ffff:127.0.0.1 mapped\n::ffff:7f00:2 hex\n::ffff:10.0.0.1 away\n", "",
       {"mapped", "hex"}},
      {"other addresses", "10.0.0.5 printer\n0.0.0.0 ads.example\nfe80::1 link\n::2 two\n128.0.0.1 near\n", "",
       {}},
      {"addresses that are no address", "127.1 short\n127.0.0.256 big\nlocalhost 127.0.0.1\n", "", {}},
      {"names folded as URL hosts", "127.0.0.1 Dev.Example. \u00c9COLE.test\n", "", {"dev.example", "xn--cole-9oa.test"}},
      {"names that are no domain", "127.0.0.1 10.1 [::1] bad%name a/b ok\n", "", {"ok"}},
      {"each name once", "127.0.0.1 vm VM\n::1 vm\n", "vm.", {"vm"}},
      {"Windows line ends", "127.0.0.1 crlf\r\n127.0.0.1\r\n", "", {"crlf"}},
      {"an address alone, no final line end", "127.0.0.1\n127.0.0.1 last", "", {"last"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::local_names(c.hosts, c.host_name), rules::LocalNames(c.names)) << c.what;
}

TEST(RulesLocalNames, AnAdBlockingHostsFileIsReadWhole) {
  // Thousands of names, most on loopback, some twice, in no order.
  std::string hosts = "127.0.0.1 localhost\n::1 ip6-localhost\n";
  for (int i = 4'999; i >= 0; --i) {
    // 7,919 and 5,000 share no factor, so this visits every number from 0 to 4,999 once, out of
    // order. n is a multiple of 5 exactly when i is, which the checks on ads1 and ads5 rely on.
    const std::string n = std::to_string(i * 7'919 % 5'000);
    hosts += (i % 5 == 0 ? "0.0.0.0 away" : "127.0.0.1 ads") + n + ".example";
    if (i % 3 == 0) hosts += " ADS" + n + ".EXAMPLE.";
    hosts += "\n";
  }
  const rules::LocalNames names = rules::local_names(hosts, "vm");
  EXPECT_EQ(names.size(), 4'003u);
  for (int i = 0; i < 5'000; ++i) {
    const std::string n = std::to_string(i * 7'919 % 5'000);
    EXPECT_EQ(names.contains("ads" + n + ".example"), i % 5 != 0) << n;
    EXPECT_FALSE(names.contains("away" + n + ".example")) << n;
  }
  for (const char* name : {"vm", "localhost", "ip6-localhost"}) EXPECT_TRUE(names.contains(name)) << name;
  // Lookup takes the folded form only: ads1.example is there, but the same name with a final dot
  // isn't found.
  for (const char* name : {"", "ads.example", "ads1.example.", "vm.", "zz"}) EXPECT_FALSE(names.contains(name)) << name;
  rules::Context context{kOrigin, kFrames, kBilling, std::nullopt, std::nullopt, names};
  EXPECT_EQ(rules::decide(parsed("https://ADS1.example./x"), context), Verdict::refuse);
  EXPECT_EQ(rules::decide(parsed("https://ads5.example/x"), context), Verdict::allow);
}

TEST(RulesDecide, UnknownPageUnlocksNothing) {
  // Built directly, because the decide helper above turns an empty page into /focus.
  rules::Context context{kOrigin, kFrames, "", std::nullopt, std::nullopt};
  EXPECT_EQ(rules::decide(parsed("https://bank.example/"), context), Verdict::browser);
}

TEST(RulesSameOrigin, ComparesTheLowerCaseOrigin) {
  EXPECT_TRUE(rules::same_origin(parsed("https://Morva.Example/x?y"), kOrigin));
  // The origin is compared as text, so one with a trailing slash doesn't match.
  EXPECT_FALSE(rules::same_origin(parsed("https://morva.example/x"), "https://morva.example/"));
  // Equal text isn't enough: a wss address doesn't count even against its own origin.
  EXPECT_FALSE(rules::same_origin(parsed("wss://morva.example/x"), "wss://morva.example"));
  EXPECT_TRUE(rules::same_origin(parsed("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080"));
}

// Each escape must be complete and the result must be UTF-8, or there is no path at all. A plus
// stays a plus, since this is a path and not a form.
TEST(RulesDecodedPath, StrictDecoding) {
  EXPECT_EQ(rules::decoded_path(""), "");
  EXPECT_EQ(rules::decoded_path("/a%2Fb%2fc+d"), "/a/b/c+d");
  EXPECT_EQ(rules::decoded_path("/%C3%A9"), "/\xC3\xA9");
  EXPECT_EQ(rules::decoded_path("/%"), std::nullopt);
  EXPECT_EQ(rules::decoded_path("/%4"), std::nullopt);
  EXPECT_EQ(rules::decoded_path("/%4g"), std::nullopt);
  EXPECT_EQ(rules::decoded_path("/%FF"), std::nullopt);
  // The length is given because a C string would end at the NUL, which counts as a valid decoded
  // character here.
  EXPECT_EQ(rules::decoded_path("/%00"), std::string("/\0", 2));
}

// A path that can't be decoded counts as trading a code, the cautious answer where its target
// can't be told. The same desktop path on another origin doesn't count.
TEST(RulesTradesCode, DesktopPathsAndUndecodablePaths) {
  EXPECT_TRUE(rules::trades_code(parsed("https://morva.example/auth/desktop?code=1"), kOrigin));
  EXPECT_TRUE(rules::trades_code(parsed("https://morva.example/auth/desktop/x"), kOrigin));
  EXPECT_TRUE(rules::trades_code(parsed("https://morva.example/%zz"), kOrigin));
  EXPECT_FALSE(rules::trades_code(parsed("https://morva.example/auth/desktopx"), kOrigin));
  EXPECT_FALSE(rules::trades_code(parsed("https://other.example/auth/desktop"), kOrigin));
}

TEST(RulesMainTarget, NeverTheQuickPage) {
  struct Case {
    std::string in, out;
  };
  // /quick on the service's own origin turns into /focus and loses its query and fragment. On
  // /login each next that leads to /quick is rewritten, //evil.example/quick included, and the
  // query is written out anew, which turns b%20c into b+c. Matching heeds case and whole segments,
  // so Quick and quickly stay, as do the addresses on another origin.
  const std::vector<Case> cases = {
      {"https://morva.example/quick?window=clear#top", "https://morva.example/focus"},
      {"https://morva.example/quick/", "https://morva.example/focus"},
      {"https://morva.example/login?next=%2Fquick&a=b%20c", "https://morva.example/login?next=%2Ffocus&a=b+c"},
      {"https://morva.example/login?next=//evil.example/quick#f", "https://morva.example/login?next=%2Ffocus#f"},
      {"https://morva.example/login?next=/x&next=/quick/", "https://morva.example/login?next=%2Fx&next=%2Ffocus"},
      {"https://morva.example/login?next=quick", "https://morva.example/login?next=quick"},
      {"https://morva.example/Quick", "https://morva.example/Quick"},
      {"https://morva.example/quickly", "https://morva.example/quickly"},
      {"https://other.example/quick", "https://other.example/quick"},
      {"https://other.example/login?next=%2Fquick", "https://other.example/login?next=%2Fquick"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::main_target(parsed(c.in), kOrigin).href(), c.out) << c.in;
}

TEST(RulesGoogleNext, FirstNextThroughSafeNext) {
  EXPECT_EQ(rules::google_next(parsed("https://m.example/auth/google?next=%2Ffocus%3Fa%3D1")), "/focus?a=1");
  // Only the first next is considered. When it is refused the second isn't tried, although it
  // would pass by itself.
  EXPECT_EQ(rules::google_next(parsed("https://m.example/auth/google?next=//evil.example&next=/focus")), std::nullopt);
  EXPECT_EQ(rules::google_next(parsed("https://m.example/auth/google")), std::nullopt);
}

TEST(RulesLoopbackOf, OnlyAnExplicitPortOn127) {
  // Ends in redirect_uri=, so a case only has to append its encoded address.
  const std::string authorize = "https://morva.example/oauth/authorize?client_id=c&redirect_uri=";
  EXPECT_EQ(rules::loopback_of(authorize + "http%3A%2F%2F127.0.0.1%3A4567%2Fcallback"), kRedirect);
  EXPECT_EQ(rules::loopback_of(authorize + "http%3A%2F%2Flocalhost%3A4567%2Fcallback"), std::nullopt);
  EXPECT_EQ(rules::loopback_of(authorize + "http%3A%2F%2F127.0.0.1%2Fcallback"), std::nullopt);
  EXPECT_EQ(rules::loopback_of(authorize + "http%3A%2F%2F127.0.0.1%3A4567%2Fcallback%2F"), std::nullopt);
  EXPECT_EQ(rules::loopback_of(authorize + "https%3A%2F%2F127.0.0.1%3A4567%2Fcallback"), std::nullopt);
  // Of two redirects the first is taken, here the one with port 1.
  EXPECT_EQ(rules::loopback_of("https://morva.example/oauth/authorize?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback"
                               "&redirect_uri=http%3A%2F%2F127.0.0.1%3A2%2Fcallback"),
            "http://127.0.0.1:1/callback");
  EXPECT_EQ(rules::loopback_of("not a url"), std::nullopt);
  EXPECT_EQ(rules::loopback_of("https://morva.example/oauth/authorize"), std::nullopt);
}

// Values are form-encoded: a blank becomes +, a real + becomes %2B. next is appended last and only
// when it is given.
TEST(RulesBuilders, HandOffUrlsAndMovePath) {
  EXPECT_EQ(rules::desktop_google_url(kOrigin, "ch+/=", 4567),
            "https://morva.example/auth/google?desktop=ch%2B%2F%3D&port=4567");
  EXPECT_EQ(rules::desktop_sign_in_url(kOrigin, "c 1", "v&2", std::nullopt),
            "https://morva.example/auth/desktop?code=c+1&verifier=v%262");
  EXPECT_EQ(rules::desktop_sign_in_url(kOrigin, "c", "v", "/focus?a=1"),
            "https://morva.example/auth/desktop?code=c&verifier=v&next=%2Ffocus%3Fa%3D1");
  EXPECT_EQ(rules::move_path("12", "in progress"), "/focus?move=12&to=in+progress");
  // Both parts are encoded, so an id such as a&b can't break into a second parameter.
  EXPECT_EQ(rules::move_path("a&b", "x=y"), "/focus?move=a%26b&to=x%3Dy");
}

// The program's version is cut to its first two parts and loses line breaks, so the one with a
// break inside ends up as 1.2 and can't split a header line.
TEST(RulesUserAgent, PlatformsAndTokens) {
  const std::string mac = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  const std::string x11 = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  // Stops at Chrome/ because the version that follows depends on the engine.
  const std::string edge = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/";
  // The engine version passed in, 619.1, leaves no mark on the macOS string.
  EXPECT_EQ(rules::user_agent("macos", "619.1", "0.4.0"), mac + " MorvaDesktop/0.4");
  EXPECT_EQ(rules::user_agent("linux", std::nullopt, "2"), x11 + " MorvaDesktop/2");
  EXPECT_EQ(rules::user_agent("linux", std::nullopt, "1.2\r\n.3"), x11 + " MorvaDesktop/1.2");
  EXPECT_EQ(rules::user_agent("windows", std::nullopt, "0.4.0"),
            edge + "120.0.0.0 Safari/537.36 Edg/120.0.0.0 MorvaDesktop/0.4");
  EXPECT_EQ(rules::user_agent("windows", " 121.0.2277.83\n", "0.4.0"),
            edge + "121.0.0.0 Safari/537.36 Edg/121.0.2277.83 MorvaDesktop/0.4");
  EXPECT_EQ(rules::user_agent("windows", "beta.1", "0.4.0"),
            edge + "120.0.0.0 Safari/537.36 Edg/120.0.0.0 MorvaDesktop/0.4");
  EXPECT_EQ(rules::user_agent("windows", "99999999999.1", "0.4.0"),
            edge + "120.0.0.0 Safari/537.36 Edg/120.0.0.0 MorvaDesktop/0.4");
}

TEST(RulesWebkitOk, Versions) {
  struct Case {
    std::string version;
    bool ok;
  };
  // The line is drawn at 618.2, compared number by number, so 618.1.99 fails. A five-digit first
  // number is judged by its last three digits: 19618.2 counts as 618.2 and 10617.9 as 617.9.
  // WebKitGTK's numbers start with 2 and need at least 2.44. The first two numbers must both be
  // there and readable. Two literals are split after a hex escape because the digits that follow
  // would otherwise be read as part of it.
  const std::vector<Case> cases = {
      {"618.2", true},     {"618.2.1.4", true},  {"619.0", true},    {" 618.2 \n", true}, {"+618.+2", true},
      {"19618.2.12", true}, {"618.1.15", false}, {"617.99", false},  {"618", false},      {"19618.1", false},
      {"10617.9", false},  {"9999.0", true},     {"620.x", false},   {".5", false},       {"-620.1", false},
      {"620.", false},     {"+.1", false},       {"", false},        {"99999999999999999999.1", false},
      {"618.1.99", false}, {"617.99.1", false}, {"619.-1", false}, {"618.2a", false},
      {"\xc2\xa0" "618.2\xe3\x80\x80", true},
      // WebKitGTK's own numbering.
      {"2.44.0", true},    {"2.44", true},       {"2.50.6", true},   {"2.43.9", false},
      {"2.40.5", false},   {"2", false},         {"\xe2\x80\x80" "2.46.1\xe2\x80\x8a", true},

  };
  for (const auto& c : cases) EXPECT_EQ(rules::webkit_ok(c.version), c.ok) << "'" << c.version << "'";
}

TEST(RulesLists, RemotePermissionsAndFrameOrigins) {
  // Only the remote list counts. Underscores become hyphens and allow- is put in front, as in
  // allow-timer-changed.
  auto permissions = rules::remote_permissions(R"({"local": ["snapshot"], "remote": ["timer_changed", "show_quick_bar"]})");
  ASSERT_TRUE(permissions.ok());
  EXPECT_EQ(*permissions, (std::vector<std::string>{"allow-timer-changed", "allow-show-quick-bar"}));
  // A second remote key is refused, neither merged with the first nor put in its place.
  EXPECT_FALSE(rules::remote_permissions(R"({"remote": ["a"], "remote": ["b"]})").ok());
  EXPECT_FALSE(rules::remote_permissions(R"({"local": []})").ok());
  EXPECT_FALSE(rules::remote_permissions(R"({"remote": [1]})").ok());
  EXPECT_FALSE(rules::remote_permissions(R"({"remote": []} x)").ok());

  EXPECT_FALSE(rules::read_frame_origins(R"({"a": 1})").ok());
  EXPECT_FALSE(rules::read_frame_origins(R"(["https://a.example", 2])").ok());

  // The compiled-in list: seven https origins, bare or wildcards.
  const auto& frames = rules::frame_origins();
  ASSERT_EQ(frames.size(), 7u);
  for (const auto& entry : frames) {
    std::string bare = entry;
    if (bare.starts_with("https://*.")) bare = "https://" + bare.substr(10);
    auto u = url::parse(bare);
    ASSERT_TRUE(u.ok()) << entry;
    EXPECT_EQ(u->scheme(), "https") << entry;
    // Equality with the parsed origin means that an entry has no path, no default port and no
    // capitals, any of which would spoil a comparison as text.
    EXPECT_EQ(u->origin(), bare) << entry;
  }
  // Two calls must hand out the same object, so a reference taken from one stays in step with the
  // next.
  EXPECT_EQ(&rules::frame_origins(), &frames);
}

}  // namespace

// The sign-in's own cases for the helpers it shares.
namespace morva::rules {
namespace {

// The first redirect alone decides: a loopback address behind another one isn't found. Port 80 is
// the default for http and vanishes in parsing, so it counts as no port. A query on the callback
// is kept, but a longer or different path is refused.
TEST(LoopbackOf, TakesOnlyTheFirstRedirectWhenItIsALoopbackCallback) {
  const std::optional<std::string> none;
  const std::string authorize = "https://morva.app/oauth/authorize?client_id=c&redirect_uri=";
  struct Case {
    std::string address;
    std::optional<std::string> redirect;
  } cases[] = {
      {authorize + "http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&state=s", "http://127.0.0.1:53682/callback"},
      {authorize + "http://127.0.0.1:1/callback", "http://127.0.0.1:1/callback"},
      {authorize + "http%3A%2F%2F127.0.0.1%3A53682%2Fcallback%3Fx%3D1", "http://127.0.0.1:53682/callback?x=1"},
      {authorize + "http://127.0.0.1/callback", none},
      {authorize + "http://127.0.0.1:80/callback", none},
      {authorize + "https://127.0.0.1:5/callback", none},
      {authorize + "http://localhost:5/callback", none},
      {authorize + "http://127.0.0.1:5/callback/", none},
      {authorize + "http://127.0.0.1:5/desktop", none},
      {authorize + "not a url", none},
      {authorize + "https://evil.example/&redirect_uri=http://127.0.0.1:5/callback", none},
      {"https://morva.app/oauth/authorize?client_id=c", none},
      {"not a url?redirect_uri=http://127.0.0.1:5/callback", none},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_of(c.address), c.redirect) << c.address;
}

// %C3 by itself and %FF decode to bytes that are no UTF-8, so they give no path. An escaped slash
// becomes an ordinary one, which is how /%2F turns into two.
TEST(DecodedPath, DecodesStrictlyIntoUtf8) {
  const std::optional<std::string> none;
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", ""},
      {"/a+b", "/a+b"},
      {"/%6Cogin", "/login"},
      {"/%6cogin", "/login"},
      {"/caf%C3%A9", "/caf\xc3\xa9"},
      {"/%2F", "//"},
      {"%", none},
      {"/%4", none},
      {"/%zz", none},
      {"/%G1", none},
      {"/%C3", none},
      {"/%FF", none},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_path(c.text), c.decoded) << c.text;
}

// Whole strings are compared, so the order of the pairs is fixed: desktop before port, and code,
// verifier, next.
TEST(DesktopUrls, CarryTheirPairsInOrder) {
  EXPECT_EQ(desktop_google_url("https://morva.app", "ch+al/", 4321),
            "https://morva.app/auth/google?desktop=ch%2Bal%2F&port=4321");
  EXPECT_EQ(desktop_sign_in_url("https://morva.app", "c d", "v", std::nullopt),
            "https://morva.app/auth/desktop?code=c+d&verifier=v");
  EXPECT_EQ(desktop_sign_in_url("https://morva.app", "c", "v", "/focus?a=1"),
            "https://morva.app/auth/desktop?code=c&verifier=v&next=%2Ffocus%3Fa%3D1");
}

}  // namespace
}  // namespace morva::rules
