/*
 * Tests a desktop OAuth sign-in from its pure parts up to live sockets. The text helpers (PKCE,
 * URLs, token and refusal bodies, request lines) are checked with tables of input and expected
 * result. The listener tests then run the real loop on a loopback port in a second thread, while
 * raw TCP clients on the test's thread send it request bytes. A request line goes to a reader,
 * which either settles the sign-in with a code or error and a page, or leaves it open with a 404.
 * Short read waits and a manual clock keep the timing tests fast.
 */
#include "auth.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <limits>
#include <set>
#include <thread>

#include "fakes/service.h"

namespace morva::auth {
namespace {

TEST(Pkce, MatchesTheRfc7636KnownAnswer) {
  EXPECT_EQ(challenge_of("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// A verifier of 43 characters is what 32 bytes give in unpadded base64url: 256 bits at 6 bits a
// character, rounded up.
TEST(Pkce, PairsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    Pkce p = pkce();
    EXPECT_EQ(p.verifier.size(), 43u);
    EXPECT_EQ(p.challenge, challenge_of(p.verifier));
    // insert reports false in second when the value is already in the set, so a repeated verifier
    // fails here.
    EXPECT_TRUE(seen.insert(p.verifier).second);
  }
}

TEST(RandomText, IsBase64UrlWithoutPadding) {
  // Without padding the length is the bit count divided by 6, rounded up: 16 bytes are 128 bits
  // and give 22 characters, 1 byte gives 2, and 0 bytes give an empty text. Padded output would be
  // longer for the first three.
  for (auto [n, len] : {std::pair<size_t, size_t>{16, 22}, {32, 43}, {1, 2}, {0, 0}}) {
    const std::string t = random_text(n);
    EXPECT_EQ(t.size(), len);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
  }
  EXPECT_NE(random_text(16), random_text(16));
  // RFC 4648 test vectors, in the URL alphabet.
  EXPECT_EQ(base64url("f"), "Zg");
  EXPECT_EQ(base64url("fo"), "Zm8");
  EXPECT_EQ(base64url("foo"), "Zm9v");
  EXPECT_EQ(base64url("foobar"), "Zm9vYmFy");
  // The bytes FB FF BF split into the 6-bit groups 62, 63, 62, 63, which are the two places where
  // the URL alphabet differs from plain base64. The plain one would give "+/+/", and both of those
  // characters have a meaning of their own in URLs.
  EXPECT_EQ(base64url("\xfb\xff\xbf"), "-_-_");
}

// The whole string is compared, so order and escaping are both fixed. Values are form-encoded: the
// space in the client id becomes "+", and the "&" inside the state becomes %26, since a bare one
// would end the state there and start another parameter. The resource is the server's base URL
// followed by /api/v1/timer.
TEST(AuthorizeUrl, CarriesTheEightPairsInOrder) {
  EXPECT_EQ(authorize_url("https://morva.example", "client 7", "http://127.0.0.1:53682/callback",
                          "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM", "st&te"),
            "https://morva.example/oauth/authorize?response_type=code&client_id=client+7"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback"
            "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
            "&state=st%26te&resource=https%3A%2F%2Fmorva.example%2Fapi%2Fv1%2Ftimer&scope=time+today");
}

// Reader errors reach the user; none may quote a byte of the body.
constexpr const char* kSecret = "SECRET-tok";

// The lifetime must be written as a plain integer that fits in int64: 9223372036854775807 reads
// and one more does not, and 36e2 fails although its value is whole. Negative lifetimes do read. A
// key the record uses may appear once, and each of the three is required. An array with the values
// in field order is accepted too.
TEST(Tokens, ReadsOnlyWellFormedReplies) {
  struct Case {
    // A std::string rather than a C string, because the last case holds a NUL byte in the middle
    // and the text after it must count as part of the body.
    std::string body;
    bool reads;
  } cases[] = {
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600})", true},
      {R"({"access_token":"a","token_type":"Bearer","refresh_token":"r","expires_in":3600,"scope":"x"})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-1})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775807})", true},
      {R"({"access_token":"a","expires_in":3600})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":36e2})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":9223372036854775808})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":null})", false},
      {R"({"access_token":null,"refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"access_token":"b"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"expires_in":1})", false},
      // Keys the record ignores may repeat, at the top or inside.
      {R"({"access_token":"a","scope":"x","refresh_token":"r","scope":"y","expires_in":1})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1,"extra":{"k":1,"k":2}})", true},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1)", false},
      {"", false},
      {"<html>oops</html>", false},
      {R"(["a","r",1])", true},
      // An access token that no Authorization header can carry.
      {R"({"access_token":"a\r\nX-Evil: 1","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\u0000","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\u007f","refresh_token":"r","expires_in":1})", false},
      {R"({"access_token":"a\tb","refresh_token":"r","expires_in":1})", true},
      {std::string(R"({"access_token":"a","refresh_token":"r","expires_in":1})") + '\0' + "junk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_tokens(c.body).ok(), c.reads) << c.body;
  auto t = read_tokens(R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->access_token, "a");
  EXPECT_EQ(t->refresh_token, "r");
  EXPECT_EQ(t->expires_in, 3600);
}

TEST(Tokens, ErrorsNeverQuoteTheBody) {
  const std::string s = kSecret;
  // The secret sits in each spot a parser message might echo: a string where a number belongs, an
  // element of a misplaced array, an unknown key in a cut-off object, a repeated key, a bare JSON
  // string, and text that is not JSON at all.
  const std::string hostile[] = {
      R"({"access_token":")" + s + R"(","refresh_token":")" + s + R"(","expires_in":")" + s + R"("})",
      R"({"access_token":")" + s + R"(","refresh_token":)" + "[\"" + s + "\"]" + R"(,"expires_in":1})",
      R"({"access_token":")" + s + R"(",")" + s + R"(":1)",
      R"({")" + s + R"(":1,")" + s + R"(":2})",
      "\"" + s + "\"",
      s,
  };
  for (const auto& body : hostile) {
    auto t = read_tokens(body);
    ASSERT_FALSE(t.ok()) << body;
    // The check is made on the text after undecodable has worded it, so neither the reader's error
    // nor the wording around it may carry the secret.
    EXPECT_EQ(undecodable(t.error()).find(s), std::string::npos) << t.error();
    auto r = read_refusal(body);
    // read_refusal is not required to fail on these bodies; if it does, its error must keep the
    // same rule.
    if (!r.ok()) {
      EXPECT_EQ(r.error().find(s), std::string::npos) << r.error();
    }
  }
}

// A null description reads as absent, while an empty one stays an empty string, so callers can
// tell the two apart. The error code itself is required and must be a string.
TEST(Refusal, ReadsTheCodeAndAnOptionalDescription) {
  auto r = read_refusal(R"({"error":"invalid_grant","error_description":null})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->error, "invalid_grant");
  EXPECT_EQ(r->error_description, std::nullopt);
  r = read_refusal(R"({"error":"invalid_grant","error_description":"","other":1})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->error_description, "");
  EXPECT_FALSE(read_refusal(R"({"error_description":"why"})").ok());
  // As with tokens, a repeated key is refused when the record uses it (error, client_id) and let
  // through when it does not (error_uri, grant_types).
  EXPECT_FALSE(read_refusal(R"({"error":"invalid_grant","error":"invalid_scope"})").ok());
  EXPECT_TRUE(read_refusal(R"({"error":"invalid_grant","error_uri":"a","error_uri":"b"})").ok());
  EXPECT_FALSE(read_registered(R"({"client_id":"c","client_id":"d"})").ok());
  EXPECT_TRUE(read_registered(R"({"client_id":"c","grant_types":[],"grant_types":[]})").ok());
  EXPECT_FALSE(read_refusal(R"({"error":7})").ok());
  EXPECT_FALSE(read_refusal("<html>503</html>").ok());
  EXPECT_TRUE(read_registered(R"({"client_id":"c","client_name":"n"})").ok());
  EXPECT_FALSE(read_registered(R"({"client_id":5})").ok());
}

// Codes are compared byte for byte: a capital letter or a trailing space turns a known code into a
// plain Message. The same goes for a missing, empty or unknown code. The status stays at 400
// throughout the table, so the code alone decides the kind.
TEST(RefusalOf, MapsCodesExactly) {
  using K = api::ApiError::Kind;
  struct Case {
    std::optional<std::string> code;
    K kind;
  } cases[] = {
      {"invalid_grant", K::Ended},   {"invalid_client", K::Ended},  {"invalid_target", K::Ended},
      {"invalid_scope", K::Scope},   {"Invalid_grant", K::Message}, {"invalid_grant ", K::Message},
      {"server_error", K::Message},  {std::nullopt, K::Message},    {"", K::Message},
  };
  for (const auto& c : cases) {
    // The optional is rebuilt around a view of the string. The view points into the cases array,
    // which outlives the call.
    auto e = refusal_of(400, c.code ? std::optional<std::string_view>(*c.code) : std::nullopt);
    EXPECT_EQ(e.kind, c.kind) << c.code.value_or("(none)");
  }
  EXPECT_EQ(refusal_of(503, std::nullopt).text, "Morva answered 503. Trying again soon.");
}

// The lifetime is in seconds and the clock in milliseconds, so there are two steps that can
// overflow. kMax already overflows when multiplied by 1000. kMax / 1000 survives that, giving
// 9223372036854775000, and overflows only when now is added. kMin saturates at kMin in the
// multiplication, and then adding now is in range, hence now + kMin rather than kMin.
TEST(SessionFrom, AddsTheLifetimeAndSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  const int64_t now = 1'700'000'000'000;
  struct Case {
    int64_t expires_in, at;
  } cases[] = {
      {3600, now + 3'600'000}, {0, now}, {-60, now - 60'000}, {kMax, kMax}, {kMax / 1000, kMax}, {kMin, now + kMin},
  };
  for (const auto& c : cases) {
    store::Session s = session_from("https://m.example", "c", Tokens{"a", "r", c.expires_in}, now);
    EXPECT_EQ(s.access_expires_at, c.at) << c.expires_in;
    // The expiry is copied from the result because the line above has already checked it; this
    // comparison covers the other fields.
    EXPECT_EQ(s, (store::Session{"https://m.example", "c", "a", "r", s.access_expires_at}));
  }
}

// During sign-in a timeout and a failed connect share one text, and other failures show their
// detail. The host is shown in lower case without scheme or port.
TEST(Unreachable, WordsTheTwoClassesOfFailure) {
  using F = http::Failure;
  EXPECT_EQ(unreachable("https://Morva.Example:8443", F{F::Kind::TimedOut, "t"}),
            "Can't reach morva.example. Check your connection.");
  EXPECT_EQ(unreachable("http://127.0.0.1:9", F{F::Kind::Connect, "refused"}),
            "Can't reach 127.0.0.1. Check your connection.");
  EXPECT_EQ(unreachable("https://m.example", F{F::Kind::Other, "SSL certificate problem"}),
            "Can't reach m.example: SSL certificate problem");
  // The function of the same name in api words the same failures differently: a timeout gets its
  // own sentence, and the detail of an Other failure is left out.
  EXPECT_EQ(api::unreachable("https://m.example", F{F::Kind::TimedOut, "t"}),
            "m.example didn't answer in time. Trying again soon.");
  EXPECT_EQ(api::unreachable("https://m.example", F{F::Kind::Other, "x"}),
            "Can't reach m.example. Check your connection.");
}

// User info, port, path, query and fragment are dropped, and an IPv6 address keeps its brackets.
// Where no host can be found, the input comes back unchanged, so a message built from it still has
// something to show.
TEST(HostOf, FallsBackToTheWholeText) {
  EXPECT_EQ(host_of("https://user:pw@Morva.Example:8443/path?q#f"), "morva.example");
  EXPECT_EQ(host_of("http://[::1]:8080"), "[::1]");
  EXPECT_EQ(host_of("not a url"), "not a url");
  EXPECT_EQ(host_of("https://"), "https://");
}

// --- The loopback listener ---

constexpr const char* kServer = "https://morva.app";
constexpr const char* kState = "st4te";

CallbackOutcome code(std::string c) { return {CallbackOutcome::Kind::Code, std::move(c)}; }
const CallbackOutcome kRefused{CallbackOutcome::Kind::Refused, {}};
// A default-constructed outcome is the ignored one, so a reader that finds nothing usable can
// return it as it is.
const CallbackOutcome kIgnored{};

// The state is judged before anything else counts: without the right one, even an error is
// ignored, so a stray request cannot end the sign-in. After that an error wins over a code, even
// when its value is empty. Of a repeated parameter the first value counts. The method and path
// must match exactly, and the HTTP version may be missing.
TEST(ReadCallback, JudgesTheRequestLine) {
  struct Case {
    // The words of the line may be separated by a run of spaces, a tab or a no-break space (C2
    // A0). Bytes that are not valid UTF-8 become U+FFFD: after "abc" that ends up in the code,
    // after "GET" it makes a different method and the line is ignored.
    std::string line;
    CallbackOutcome outcome;
  } cases[] = {
      {"GET /callback?state=st4te&code=abc HTTP/1.1", code("abc")},
      {"GET /callback?code=abc&state=st4te", code("abc")},
      {"GET   /callback?state=st4te&code=abc\tHTTP/1.1", code("abc")},
      {"GET /callback?state=st4te&code=a+b", code("a b")},
      {"GET /callback?state=st%34te&code=abc", code("abc")},
      {"GET /callback?state=st4te&state=other&code=abc", code("abc")},
      {"GET /callback?state=other&state=st4te&code=abc", kIgnored},
      {"GET /callback?state=st4te&code=abc&code=def", code("abc")},
      {"GET /callback?state=st4te&error=access_denied", kRefused},
      {"GET /callback?state=st4te&error=access_denied&code=abc", kRefused},
      {"GET /callback?state=st4te&error=", kRefused},
      {"GET /callback?error=access_denied", kIgnored},
      {"GET /callback?state=wrong&error=access_denied", kIgnored},
      {"GET /callback?state=wrong&code=abc", kIgnored},
      {"GET /callback?code=abc", kIgnored},
      {"GET /callback?state=st4te&code=", kIgnored},
      {"GET /callback?state=st4te", kIgnored},
      {"POST /callback?state=st4te&code=abc HTTP/1.1", kIgnored},
      {"get /callback?state=st4te&code=abc HTTP/1.1", kIgnored},
      {"GET /callback/?state=st4te&code=abc", kIgnored},
      {"GET /favicon.ico HTTP/1.1", kIgnored},
      {"GET", kIgnored},
      {"", kIgnored},
      {"GET /callback?state=st4te&code=abc&iss=https://morva.app", code("abc")},
      {"GET /callback?state=st4te&code=abc&iss=https%3A%2F%2Fmorva.app%2F%2F", code("abc")},
      {"GET /callback?state=st4te&code=abc&iss=https://evil.example", kIgnored},
      {"GET /callback?state=st4te&error=x&iss=https://evil.example", kIgnored},
      {"GET /callback?state=st4te&code=abc&iss=", kIgnored},
      {"GET\xc2\xa0/callback?state=st4te&code=abc", code("abc")},
      {"GET /callback?state=st4te&code=abc\xf0", code("abc\xef\xbf\xbd")},
      {"GET\xe2\x80 /callback?state=st4te&code=abc", kIgnored},
      {"\xff", kIgnored},
  };
  for (const auto& c : cases) EXPECT_EQ(read_callback(c.line, kState, kServer), c.outcome) << c.line;
}

// The challenge plays the part that state plays in the callback: its first value must match, so
// "other" followed by "ch" gives nothing. Unlike there, an error parameter has no effect on the
// code.
TEST(ReadDesktopCode, TakesTheCodeOfTheExpectedChallengeOnly) {
  const std::optional<std::string> none;
  struct Case {
    std::string line;
    std::optional<std::string> code;
  } cases[] = {
      {"GET /desktop?desktop=ch&code=xyz HTTP/1.1", "xyz"},
      {"GET /desktop?code=xyz&desktop=ch&error=x", "xyz"},
      {"GET /desktop?desktop=other&code=xyz", none},
      {"GET /desktop?desktop=other&desktop=ch&code=xyz", none},
      {"GET /desktop?desktop=ch&code=", none},
      {"GET /desktop?desktop=ch", none},
      {"GET /desktop/?desktop=ch&code=xyz", none},
      {"GET /callback?desktop=ch&code=xyz", none},
      {"POST /desktop?desktop=ch&code=xyz", none},
      {"GET /favicon.ico", none},
  };
  for (const auto& c : cases) EXPECT_EQ(read_desktop_code(c.line, "ch"), c.code) << c.line;
}

TEST(Page, IsACompleteAnswerWithItsLength) {
  const std::string answer = page("T", "x");
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 482\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n";
  // ASSERT rather than EXPECT, because the substr below throws if the answer is shorter than the
  // head.
  ASSERT_EQ(answer.substr(0, head.size()), head);
  const std::string doc = answer.substr(head.size());
  // The same 482 as in the Content-Length header, counted here on the bytes that really follow the
  // blank line.
  EXPECT_EQ(doc.size(), 482u);
  EXPECT_TRUE(doc.starts_with("<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                              "content=\"width=device-width\"><title>T</title><style>body{margin:0;"));
  EXPECT_TRUE(doc.ends_with("b{color:#e8a33d}</style></head><body><main><h1>T</h1><p>x</p></main></body></html>"));
  EXPECT_EQ(kNotFound.size(), 64u);
}

// A raw TCP client of the listener.
class RawClient {
 public:
  // A failed connect is recorded rather than reported, since some tests expect it as proof that
  // the listener has closed its port.
  explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a send to a closed peer into an error; without it SIGPIPE would end the
  // whole test process. The fatal assert needs a function that returns void, and it leaves only
  // this function, so ask still goes on to read.
  void send(std::string_view bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // Sends what it can, once the server may have closed.
  void try_send(std::string_view bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
  // Everything until the server closes (or 5 s pass).
  std::string answer() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      // The 5 s apply to each wait for data, not to the whole answer. Running out of them is no
      // failure in itself: the caller gets what has arrived so far.
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      // 0 means the server closed in an orderly way and a negative value is an error such as a
      // reset; both end the answer.
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  std::string ask(std::string_view bytes) {
    send(bytes);
    return answer();
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The 300 ms read wait is what lets the tests with silent clients finish quickly; the 8192 is the
// limit on request bytes that ReadsAtMost8KiBOfARequest measures.
const ListenLimits kQuick{std::chrono::milliseconds(300), 8192, 1024};

// Runs listen on its own thread for one test. The task holds a pointer to this object and uses its
// wake, so the object must stay in place until the task has ended.
struct Listening {
  Listening() : Listening(callback_reader(kState, kServer)) {}
  explicit Listening(LineReader reader) {
    auto bound = Listener::bind_loopback();
    EXPECT_TRUE(bound.ok());
    // The port has to be read before the listener is moved into the task.
    port = bound->port();
    result = std::async(std::launch::async, [this, l = std::move(*bound), reader = std::move(reader)]() mutable {
      return listen(std::move(l), reader, *wake, kQuick);
    });
  }
  // Call it once: get uses up the future. The 10 s check reports a listener that hangs, but the
  // call after it still blocks until the task ends.
  std::optional<CodeOr> get() {
    EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return result.get();
  }
  bool running() { return result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; }

  Result<Wake> wake = Wake::make();
  uint16_t port = 0;
  // Declared last so that it is destroyed first. The destructor of a future from std::async waits
  // for the task, which therefore ends while wake still exists.
  std::future<std::optional<CodeOr>> result;
};

// The complete response with its headers, so comparing a client's answer with it also checks the
// length and that nothing follows the page.
const std::string kSignedIn = page("You're signed in",
                                   "Morva Timer has your timer now: it's in your menu bar, or the system tray on "
                                   "Windows. You can close this tab.");
const std::string kNotSignedIn = page("Not signed in", "Morva Timer wasn't allowed. You can close this tab.");

TEST(Listen, AnswersTheCallbackAndCloses) {
  Listening l;
  EXPECT_EQ(RawClient(l.port).ask("GET /callback?state=st4te&code=abc HTTP/1.1\r\nHost: x\r\n\r\n"), kSignedIn);
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("abc")));
  // get has returned, so listen is over, and a refused connect shows that the port went with it.
  EXPECT_FALSE(RawClient(l.port).connected());
}

// Neither a wrong state, nor an error without a state, nor an empty or unreadable line may end the
// sign-in: each client gets its 404 and the next connection is served.
TEST(Listen, AnswersOtherRequestsWith404AndKeepsListening) {
  Listening l;
  for (const char* other : {"GET /favicon.ico HTTP/1.1\r\n\r\n", "GET /callback?state=wrong&code=abc HTTP/1.1\r\n",
                            "GET /callback?error=access_denied HTTP/1.1\r\n", "\r\n", "garbage\xff\xfe\r\n"}) {
    EXPECT_EQ(RawClient(l.port).ask(other), kNotFound) << other;
    EXPECT_TRUE(l.running());
  }
  EXPECT_EQ(RawClient(l.port).ask("GET /callback?state=st4te&code=abc HTTP/1.1\r\n"), kSignedIn);
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("abc")));
}

// The request carries a code as well, which must be neither returned nor rewarded with the
// signed-in page.
TEST(Listen, ARefusalWithTheStateEndsAsDenied) {
  Listening l;
  EXPECT_EQ(RawClient(l.port).ask("GET /callback?state=st4te&error=access_denied&code=abc HTTP/1.1\r\n"),
            kNotSignedIn);
  EXPECT_EQ(l.get(), std::optional<CodeOr>(SignInError::denied()));
}

TEST(Listen, ASilentClientGets404WhenItsReadWaitPasses) {
  Listening l;
  RawClient silent(l.port);
  // Nothing was sent, so once the 300 ms are over an empty line is judged, and that gets the 404.
  EXPECT_EQ(silent.answer(), kNotFound);
  // A line ended by LF alone, on a connection kept open, is judged once the wait passes.
  EXPECT_EQ(RawClient(l.port).ask("GET /callback?state=st4te&code=lf HTTP/1.1\n"), kSignedIn);
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("lf")));
}

TEST(Listen, ASlowRequestIsReadPieceByPiece) {
  Listening l;
  RawClient slow(l.port);
  // The five pieces take about 100 ms, well within the read wait. CR and LF arrive separately, so
  // the end of the line has to be found across two reads.
  for (const char* piece : {"G", "ET /callback?st", "ate=st4te&code=s", "low HTTP/1.1\r", "\n"}) {
    slow.send(piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(slow.answer(), kSignedIn);
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("slow")));
}

TEST(Listen, ReadsAtMost8KiBOfARequest) {
  // The reader runs on the listener's thread while the test reads the vector. Both are declared
  // before the listener, so they outlive its task.
  std::mutex m;
  std::vector<size_t> seen;
  // The contract of a reader: nullopt means a 404 and on to the next client, a Settled ends the
  // listening with its result and sends its page.
  Listening l([&](std::string_view line) -> std::optional<Settled> {
    std::lock_guard g(m);
    seen.push_back(line.size());
    if (line == "GET /done") return Settled{std::string("done"), page("t", "x")};
    return std::nullopt;
  });
  RawClient big(l.port);
  // 20005 bytes with no line end. The reader is called once the first 8192 are in, without waiting
  // for more.
  big.send("GET /" + std::string(20000, 'a'));
  EXPECT_EQ(big.answer(), kNotFound);
  EXPECT_EQ(RawClient(l.port).ask("GET /done\r\n"), page("t", "x"));
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("done")));
  std::lock_guard g(m);
  // 9 is the length of "GET /done": the reader gets the line without its CRLF.
  EXPECT_EQ(seen, (std::vector<size_t>{8192, 9}));
}

// A client that sends a byte now and then and one that sends nothing each
// hold the listener for one wait at most, however long they keep at it: the
// real callback that comes after them is still answered.
TEST(Listen, SlowAndIdleClientsHoldItOneWaitEachAtMost) {
  Listening l;
  RawClient slow(l.port);
  // A byte every 20 ms is far more often than the 300 ms wait. If each byte started the wait
  // afresh, the listener would never get past this client.
  std::jthread trickle([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      slow.try_send("G");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  RawClient idle(l.port);
  // Connected last, so the two others are ahead of it. Their waits add up to about 600 ms, well
  // inside the 5 s that answer allows.
  RawClient real(l.port);
  real.send("GET /callback?state=st4te&code=abc HTTP/1.1\r\n");
  EXPECT_EQ(real.answer(), kSignedIn);
  trickle.request_stop();
  trickle.join();
  EXPECT_EQ(l.get(), std::optional<CodeOr>(std::string("abc")));
  EXPECT_EQ(idle.answer(), kNotFound);
}

TEST(Listen, AWakeEndsItInAcceptAndInRead) {
  {
    Listening idle;
    // Gives the listener's thread time to block in accept, so that the wake has to interrupt it
    // there. The pause further down does the same for a read that is waiting for the rest of a
    // line.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    idle.wake->fire();
    EXPECT_EQ(idle.get(), std::nullopt);
  }
  Listening reading;
  RawClient half(reading.port);
  half.send("GET /callback?state=st4te&co");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reading.wake->fire();
  EXPECT_EQ(reading.get(), std::nullopt);
  // No answer on the connection in hand.
  EXPECT_EQ(half.answer(), "");
}

// The timed waits: a cancel, the limit, and a listening that ends first.
struct TimedWait {
  TimedWait() {
    auto bound = Listener::bind_loopback();
    EXPECT_TRUE(bound.ok());
    port = bound->port();
    auto [tx, rx] = runtime::Oneshot<Unit>::make();
    sender.emplace(std::move(tx));
    result = std::async(std::launch::async, [this, l = std::move(*bound), rx = std::move(rx)]() mutable {
      return timed_wait(std::move(l), callback_reader(kState, kServer), std::move(rx), clock,
                        std::chrono::seconds(600), stop.get_token(), kQuick);
    });
  }
  CodeOr get() {
    EXPECT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return result.get();
  }
  runtime::ManualClock clock;
  std::stop_source stop;
  // Optional so that a test can destroy the sender without sending, which is a case of its own.
  std::optional<runtime::Oneshot<Unit>::Sender> sender;
  uint16_t port = 0;
  // Last for the same reason as in Listening: its destructor waits for the task, which uses the
  // clock by reference.
  std::future<CodeOr> result;
};

TEST(TimedWait, EndsWithTheFirstOfCodeCancelLimitAndStop) {
  {
    TimedWait w;
    EXPECT_EQ(RawClient(w.port).ask("GET /callback?state=st4te&code=abc HTTP/1.1\r\n"), kSignedIn);
    EXPECT_EQ(w.get(), CodeOr(std::string("abc")));
  }
  {
    TimedWait w;
    // The wait must be registered with the clock before time moves; otherwise the 600 s could
    // start counting after the advance.
    ASSERT_TRUE(w.clock.wait_for_waiters(1));
    w.clock.advance(std::chrono::seconds(599));
    // 599 of 600 s have passed, so the wait must still be running after 50 ms of real time. One
    // more second reaches the limit exactly, and that is enough to end it.
    EXPECT_EQ(w.result.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    w.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(w.get(), CodeOr(SignInError::timed_out()));
    EXPECT_FALSE(RawClient(w.port).connected());
  }
  {
    TimedWait w;
    // A cancel while a connection is being read: that connection gets nothing.
    RawClient half(w.port);
    half.send("GET /callback?state=st4te");
    w.sender->send(Unit{});
    EXPECT_EQ(w.get(), CodeOr(SignInError::cancelled()));
    EXPECT_EQ(half.answer(), "");
  }
  {
    TimedWait w;
    w.sender.reset();  // dropped without sending
    // Losing the sender counts as a cancel, so the wait does not run on to its limit when the side
    // that could cancel it is gone. A stop request ends with the same result.
    EXPECT_EQ(w.get(), CodeOr(SignInError::cancelled()));
  }
  {
    TimedWait w;
    w.stop.request_stop();
    EXPECT_EQ(w.get(), CodeOr(SignInError::cancelled()));
  }
}

TEST(TimedWait, TheHandOffTakesItsCodeOrTimesOut) {
  runtime::ManualClock clock;
  auto run = [&](std::stop_token stop) {
    auto bound = Listener::bind_loopback();
    EXPECT_TRUE(bound.ok());
    // Copied out first because the arguments of the pair below may be evaluated in either order,
    // and one of them moves the listener away.
    const uint16_t port = bound->port();
    return std::pair(port, std::async(std::launch::async, [&clock, stop, l = std::move(*bound)]() mutable {
                       return wait_hand_off(std::move(l), "ch", clock, std::chrono::seconds(600), stop, kQuick);
                     }));
  };
  // The empty braces make a stop token without a source, so this wait can end only by a code or
  // the limit.
  auto [port, result] = run({});
  EXPECT_EQ(RawClient(port).ask("GET /desktop?desktop=other&code=xyz HTTP/1.1\r\n"), kNotFound);
  EXPECT_EQ(RawClient(port).ask("GET /desktop?desktop=ch&code=xyz HTTP/1.1\r\n"),
            page("You're signed in", "Go back to Morva."));
  EXPECT_EQ(result.get(), CodeOr(std::string("xyz")));

  auto [port2, late] = run({});
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(std::chrono::seconds(600));
  EXPECT_EQ(late.get(), CodeOr(SignInError::timed_out()));
}

// failed passes its text through unchanged, even an empty one; the other three have fixed texts.
TEST(SignInError, ShowsItsTexts) {
  EXPECT_EQ(SignInError::cancelled().text(), "Sign-in cancelled.");
  EXPECT_EQ(SignInError::denied().text(), "Morva Timer wasn't allowed. Sign in again whenever you're ready.");
  EXPECT_EQ(SignInError::timed_out().text(), "Sign-in took too long. Try again.");
  EXPECT_EQ(SignInError::failed("").text(), "");
  EXPECT_EQ(SignInError::failed("x y").text(), "x y");
}

// White space is trimmed first, Unicode spaces included, then ".local" is removed as often as it
// occurs at the end, and ".lan" after that. Hence "studio.lan.local" loses both, while
// "studio.local.lan" keeps its ".local". There is no second trim, so "studio .local" keeps its
// space. Suffixes are case-sensitive, and a name with nothing left falls back to the bare product
// name.
TEST(ClientName, NamesTheComputerWithoutItsLocalSuffixes) {
  struct Case {
    std::string host;
    std::string name;
  } cases[] = {
      {"studio.local", "Morva Timer on studio"},
      {"studio.lan.local", "Morva Timer on studio"},
      {"studio.local.local", "Morva Timer on studio"},
      {"studio.local.lan", "Morva Timer on studio.local"},
      {"  studio \n", "Morva Timer on studio"},
      {"studio.LOCAL", "Morva Timer on studio.LOCAL"},
      {"studio .local", "Morva Timer on studio "},
      {"", "Morva Timer"},
      {" \t ", "Morva Timer"},
      {".local", "Morva Timer"},
      {"\xe2\x80\x83studio\xc2\xa0", "Morva Timer on studio"},
      {"st\xffudio", "Morva Timer on st\xef\xbf\xbdudio"},
  };
  for (const auto& c : cases) EXPECT_EQ(client_name_from(c.host), c.name) << c.host;
  // The whole name is capped at 100 characters: "Morva Timer on " takes 15, which leaves 85 for
  // the host.
  EXPECT_EQ(client_name_from(std::string(200, 'a')), "Morva Timer on " + std::string(85, 'a'));
  // Characters, not bytes: 200 two-byte characters keep 85 of them whole.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  std::string expected = "Morva Timer on ";
  for (int i = 0; i < 85; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(client_name_from(wide), expected);
}

// Nobody listens on the first port, so the connect fails and gets the general advice. The second
// server takes the connection but gives no answer, which counts as an Other failure and shows its
// detail.
TEST(Registration, WordsARequestThatGotNoAnswer) {
  auto client = *http::Client::build();
  auto refused = register_client(*client, "http://127.0.0.1:" + std::to_string(testing::closed_port()), "n",
                                 "http://127.0.0.1:5/callback");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Can't reach 127.0.0.1. Check your connection.");
  testing::HangUp silent;
  auto hung_up = register_client(*client, silent.base_url(), "n", "http://127.0.0.1:5/callback");
  ASSERT_FALSE(hung_up.ok());
  // Only the start is compared, as the detail after the colon is worded elsewhere.
  EXPECT_TRUE(hung_up.error().starts_with("Can't reach 127.0.0.1: ")) << hung_up.error();
}

// The keys are in alphabetical order with no spaces between tokens, and the comparison is exact,
// so a change in how the JSON is written shows up here. The method "none" registers a client that
// has no secret, which is why the code exchange relies on PKCE.
TEST(Registration, WritesItsBodyCompactlyInKeyOrder) {
  EXPECT_EQ(registration_body("Morva Timer on studio", "http://127.0.0.1:5/callback"),
            R"({"client_name":"Morva Timer on studio","grant_types":["authorization_code","refresh_token"],)"
            R"("redirect_uris":["http://127.0.0.1:5/callback"],"response_types":["code"],)"
            R"("token_endpoint_auth_method":"none"})");
}

}  // namespace
}  // namespace morva::auth

