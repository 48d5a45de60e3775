/*
 * Checks how links and paths from outside become actions inside the application, mostly through
 * tables of input and expected result. parse() turns a parsed link into a quick-bar or open
 * action, carries_link() tells whether a launch's arguments hold a link, safe_next() normalises a
 * path or refuses it, and signs_in() recognises the sign-in pages. An empty optional in a table
 * means refusal.
 */
#include "deeplink.h"

#include <gtest/gtest.h>

#include "context.h"

namespace morva::deeplink {
namespace {

std::optional<LinkAction> parse_text(const std::string& text) {
  auto link = url::parse(text);
  EXPECT_TRUE(link.ok()) << text;
  // The expectation above only records the failure, so this return keeps the dereference below
  // from running on an error.
  if (!link) return std::nullopt;
  return parse(*link);
}

TEST(Links, ParseAsTheirHostAndPathAsk) {
  const std::optional<LinkAction> none;
  // The scheme matches in any case but the host does not: "Quick-Bar" is refused. The path value
  // is decoded before it is judged, and only the first one counts, so /login followed by /b gives
  // nothing, not /b.
  struct Case {
    std::string link;
    std::optional<LinkAction> action;
  } cases[] = {
      {"morva://quick-bar", LinkAction::quick_bar()},
      {"morva://quick-bar/", LinkAction::quick_bar()},
      {"morva://quick-bar?x=1&path=/login", LinkAction::quick_bar()},
      {"MORVA://quick-bar", LinkAction::quick_bar()},
      {"morva://quick-bar/x", none},
      {"morva:quick-bar", none},
      {"morva://Quick-Bar", none},
      {"morva://open?path=/focus", LinkAction::open("/focus")},
      {"morva://open?path=%2Ffocus%3Ftab%3D2", LinkAction::open("/focus?tab=2")},
      {"morva://open/?path=/x", LinkAction::open("/x")},
      {"morva://open/x?path=/y", none},
      {"morva://open", none},
      {"morva://open?path=", none},
      {"morva://open?path=https://evil.example/x", none},
      {"morva://open?path=/a&path=/b", LinkAction::open("/a")},
      {"morva://open?path=/login&path=/b", none},
      {"morva://open?path=/login", none},
      {"morva://other?path=/x", none},
      {"https://open?path=/x", none},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.link), c.action) << c.link;
}

TEST(Links, UseTheSchemeTheProgramRegisters) { EXPECT_EQ(kScheme, context::kLinkScheme); }

TEST(Links, ASecondLaunchCarriesALinkOnlyAsItsOneArgument) {
  // The program itself is the first entry, so one argument means two entries; an empty list must
  // be handled too. Only the scheme is examined: "morva:anything" carries a link, though parse()
  // may still refuse it.
  struct Case {
    std::vector<std::string> args;
    bool carries;
  } cases[] = {
      {{"/usr/bin/morva-timer", "morva://open?path=/x"}, true},
      {{"/usr/bin/morva-timer", "MORVA://quick-bar"}, true},
      {{"/usr/bin/morva-timer", "morva:anything"}, true},
      {{"/usr/bin/morva-timer"}, false},
      {{"/usr/bin/morva-timer", "--autostart"}, false},
      {{"/usr/bin/morva-timer", "https://morva.app/focus"}, false},
      {{"/usr/bin/morva-timer", "morva://quick-bar", "morva://quick-bar"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(carries_link(c.args), c.carries) << c.args.size();
}

TEST(SafeNext, KeepsPathsOnTheServiceAndDropsTheRest) {
  const std::optional<std::string> none;
  // Accepted paths come back normalised: /a/../b becomes /b, _rsc is dropped even when written
  // %5Frsc, and b%20c in a query becomes b+c. Sign-in pages are recognised after dots and escapes
  // are resolved, so /a/../login and /%6Cogin are refused. /.//x is refused because it resolves to
  // //x, which would name a host. The case with a zero byte passes its length, 4, since the text
  // would otherwise end at that byte.
  struct Case {
    std::string next;
    std::optional<std::string> safe;
  } cases[] = {
      {"/focus?tab=1&_rsc=xyz#top", "/focus?tab=1#top"},
      {"/focus?_rsc=1", "/focus"},
      {"/focus?_rsc=1&_rsc=2", "/focus"},
      {"/focus?%5Frsc=1&a=1", "/focus?a=1"},
      {"/x?", "/x"},
      {"/x#", "/x"},
      {"/x?a=b%20c", "/x?a=b+c"},
      {"/x?a&b=", "/x?a=&b="},
      {"/a/../b", "/b"},
      {"/a/%2e%2e/b", "/b"},
      {"/a b", "/a%20b"},
      {"/caf\xc3\xa9", "/caf%C3%A9"},
      {"/x\xc2\x85y", "/x%C2%85y"},
      {"/", "/"},
      {"", none},
      {"focus", none},
      {"//evil.example/x", none},
      {"/\\evil.example", none},
      {"/x\ty", none},
      {"/x\ny", none},
      {"/x\ry", none},
      {std::string("/x\0y", 4), none},
      {"/x\x7fy", none},
      {"/.//x", none},
      {"/login", none},
      {"/login/next", none},
      {"/auth", none},
      {"/auth/callback", none},
      {"/a/../login", none},
      {"/loginx", "/loginx"},
      {"/authx", "/authx"},
      {"/Login", "/Login"},
      {"/%6Cogin", none},
      {"/%2e%2e/login", none},
      {"/%2E%2E/auth/x", none},
      {"/%zz", none},
      {"/%C3%28", none},
      {"/%", none},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_next(c.next), c.safe) << c.next;
}

TEST(SignsIn, MatchesTheSignInPagesAndWhatCannotBeDecoded) {
  // Whole segments are compared after decoding, with case kept: /%61uth matches, /loginx and
  // /Login do not. A path that cannot be decoded, such as /%ff, counts as a sign-in page, so
  // callers refuse it instead of letting it through.
  struct Case {
    std::string path;
    bool signs_in;
  } cases[] = {
      {"/login", true},   {"/login/", true},   {"/login/x", true}, {"/auth", true},   {"/auth/", true},
      {"/auth/google", true}, {"/%61uth", true}, {"/%", true},    {"/%ff", true},    {"/loginx", false},
      {"/authx", false},  {"/Login", false},   {"/AUTH", false},   {" /login", false}, {"", false},
      {"/", false},       {"/focus", false},   {"/x/login", false},
  };
  for (const auto& c : cases) EXPECT_EQ(signs_in(c.path), c.signs_in) << c.path;
}

}  // namespace
}  // namespace morva::deeplink
