/*
 * Checks how packed web files are looked up, decompressed and served, and how the build-time
 * packer writes their table. Serving is tested mostly on SmallTable, where a body shows which
 * entry answered. serve() takes a target below the origin and falls back to the index page, while
 * serve_uri() takes a whole URI and answers 404 for a foreign origin. The embedded table is
 * compared with the files under MORVA_WEB_DIST, so it must have been packed from that directory.
 * The packer tests run the real program on small trees and search the source it generates.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "context.h"
#include "assets.h"
#include "fakes/fixtures.h"

using namespace morva::assets;
namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// size goes in as the capacity of the buffer and comes back as the number of bytes written, so the
// resize cuts off the unused end. Left in place, those bytes would make the stream invalid for the
// table.
std::vector<unsigned char> brotli(std::string_view text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string header(const Response& r, std::string_view name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// A small table whose entries answer with their own path, but for pictures.
struct SmallTable {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> streams;
  std::vector<Hash> hashes{{HashKind::script, "'sha256-A'"}, {HashKind::script, "'sha256-B'"}};
  std::vector<Hash> offline_own{{HashKind::style, "'sha256-S'"}};
  std::optional<Table> table;

  SmallTable() {
    for (std::string path : {"/index.html", "/offline.html", "/assets/tokens-AbCd_-12.js", "/assets/a b.css",
                             "/docs/index.html", "/caf\xC3\xA9.txt"}) {
      streams.emplace_back(path, brotli(path));
    }
    // Starts with the PNG signature, because the media type of a picture is decided by its bytes
    // and not by its name.
    streams.emplace_back("/assets/mark-00000000.png", brotli("\x89PNG\r\n\x1A\n...."));
    // Listed in the table but not decodable, for the tests of corrupt entries.
    streams.emplace_back("/assets/broken.js", bytes_of("\x1b\x03\x00\xff not brotli"));
    std::vector<Entry> entries;
    for (const auto& [path, stream] : streams) entries.push_back({path, stream});
    table.emplace(entries, hashes, std::vector<PageHashes>{{"/offline.html", offline_own}, {"/index.html", {}}});
  }
};

// Builds a hash source as a content security policy writes it. A SHA-256 digest has 32 bytes,
// which is 44 characters in base64; with the 8 of 'sha256- and the closing quote that makes 53.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char b64[128];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Sorted because a directory iterator promises no order, which would make failures and first
// matches vary between runs.
std::vector<fs::path> dist_files() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(MORVA_WEB_DIST)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Turns a file below the build directory into its table key: assets/x.js there becomes
// /assets/x.js, with forward slashes on every platform.
std::string dist_key(const fs::path& file) {
  // Appended rather than `"/" + ...`, which g++ 12 at -O3 warns about wrongly (-Wrestrict).
  std::string key = "/";
  key += fs::relative(file, MORVA_WEB_DIST).generic_string();
  return key;
}

// The build output of the module whose name starts with `stem`-.
std::string dist_script(const std::string& stem) {
  // The stem goes into the expression unescaped, so it must hold no regex characters. Exactly
  // eight characters have to follow the dash.
  std::regex name(stem + "-[A-Za-z0-9_-]{8}\\.js");
  for (const fs::path& file : dist_files()) {
    if (std::regex_match(file.filename().string(), name)) return *morva::testing::read_file(file.string());
  }
  ADD_FAILURE() << "no module " << stem;
  return {};
}

}  // namespace

// Query and fragment are cut off, percent escapes decoded and a trailing slash ignored before the
// lookup. /offline finds /offline.html, /docs finds /docs/index.html, and what matches nothing
// gets the index page with status 200. %E9 alone is not valid UTF-8, so /caf%E9.txt misses the
// entry that /caf%C3%A9.txt finds. A corrupt stream counts as no entry and falls back as well.
TEST(AssetServe, LookupFallsBackThroughItsKeys) {
  SmallTable t;
  struct Case {
    std::string target;
    std::string key;
    std::string type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/offline", "/offline.html", "text/html"},
      {"/offline.html?to=https%3A%2F%2Fmorva.example%2Ffocus", "/offline.html", "text/html"},
      {"/offline.html#top", "/offline.html", "text/html"},
      {"/offline/", "/offline.html", "text/html"},
      {"/assets/tokens-AbCd_-12.js/", "/assets/tokens-AbCd_-12.js", "text/javascript"},
      {"/assets/%74okens-AbCd_-12.js", "/assets/tokens-AbCd_-12.js", "text/javascript"},
      {"/assets/a%20b.css", "/assets/a b.css", "text/css"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt", "text/plain"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/assets/mark-00000000.png?v=1", "/assets/mark-00000000.png", "image/png"},
      {"/nowhere/at/all", "/index.html", "text/html"},
      {"/caf%E9.txt", "/index.html", "text/html"},
      {"//index.html", "/index.html", "text/html"},
      {"/assets/broken.js", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Response r = serve(*t.table, c.target, "morva-app://localhost", morva::context::kContentSecurityPolicy);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(header(r, "Content-Type"), c.type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "morva-app://localhost");
    // The picture's body is PNG bytes and not its path, so only its key and type are compared.
    if (c.key != "/assets/mark-00000000.png") {
      EXPECT_EQ(text_of(r.body), c.key);
    }
    // The policy header goes with HTML answers and no others, and that includes the index page
    // served as a fallback.
    EXPECT_EQ(header(r, "Content-Security-Policy") != "<none>", c.type == "text/html");
  }
}

TEST(AssetServe, InvalidUtf8BecomesReplacementCharacters) {
  std::vector<unsigned char> stream = brotli("replaced");
  // The literal is split before the a, because a hex escape takes in every hex digit that follows
  // and would swallow it. The target decodes to the bytes 80, a, E2 82, FF, which gives one
  // replacement character, the a, and two more.
  Table table({{"/index.html", stream}, {"/\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD", stream}}, {}, {});
  // A lone continuation byte, then a truncated three-byte sequence followed by
  // an invalid one: each maximal bad part is one replacement character.
  EXPECT_EQ(serve(table, "/%80a%E2%82%FF", "o", "").key, "/\xEF\xBF\xBD" "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(AssetServe, PoliciesListTheHashesOfThePage) {
  SmallTable t;
  const std::string_view policy = morva::context::kContentSecurityPolicy;
  // The index page has no hashes of its own, so its style-src stays as the policy has it. The
  // offline page below gets the style hash in addition to the two script hashes.
  EXPECT_EQ(header(serve(*t.table, "/", "o", policy), "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'");
  EXPECT_EQ(header(serve(*t.table, "/offline", "o", policy), "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'sha256-S'; "
            "img-src 'self' data:; font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // An empty policy leaves the header out altogether instead of sending it empty.
  EXPECT_EQ(header(serve(*t.table, "/", "o", ""), "Content-Security-Policy"), "<none>");
  EXPECT_EQ(header(serve(*t.table, "/assets/tokens-AbCd_-12.js", "o", policy), "Content-Security-Policy"), "<none>");
}

TEST(AssetServe, ComposingAddsSelfOnlyWhereMissing) {
  const Hash hashes[] = {{HashKind::script, "'sha256-A'"}, {HashKind::style, "'sha256-S'"}};
  // script-src exists without 'self', so 'self' goes in front of its sources and the hash behind
  // them. style-src is missing, so it is added at the end with 'self' and its hash. Directives
  // without hashes keep their sources, and the spacing around semicolons is evened out.
  EXPECT_EQ(compose_policy("default-src 'none';script-src https://x ;  img-src data:", hashes),
            "default-src 'none'; script-src 'self' https://x 'sha256-A'; img-src data:; style-src 'self' 'sha256-S'");
  // Without hashes nothing is added, neither a second 'self' nor a new directive.
  EXPECT_EQ(compose_policy("script-src 'self' 'unsafe-eval'", {}), "script-src 'self' 'unsafe-eval'");
}

// Only the app origin itself serves pages: another spelling of it is no page
// of the program and must not come back as the popover page.
TEST(AssetServe, WholeUrisOnlyOnTheAppOriginItself) {
  SmallTable t;
  const std::string o = "morva-app://localhost";
  struct Case {
    std::string uri;
    int status;
    std::string key;
  };
  const Case cases[] = {
      {o + "/offline.html?to=x#top", 200, "/offline.html"},
      {o + "/", 200, "/index.html"},
      {o, 200, "/index.html"},
      {o + "?x=1", 200, "/index.html"},
      {"morva-app://u:p@localhost/offline.html", 404, ""},
      {"morva-app://u@localhost/", 404, ""},
      {"morva-app://localhost:8080/offline.html", 404, ""},
      {"morva-app://localhost.evil/offline.html", 404, ""},
      {"morva-app://localhostx/", 404, ""},
      {"morva-app://other/offline.html", 404, ""},
      {"http://morva-app.localhost/offline.html", 404, ""},
      {"", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    Response r = serve_uri(*t.table, c.uri, o, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.key, c.key);
    // A refused URI gets an empty body and not the index page that serve() would fall back to.
    EXPECT_EQ(r.body.empty(), c.status == 404);
    // The header names the app origin even on a 404, whatever origin was asked for.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), o);
  }
}

TEST(AssetServe, EmptyTableAnswersNotFound) {
  // Without even an index page the fallback has nothing to give, and serve() itself answers 404.
  Table empty({}, {}, {});
  Response r = serve(empty, "/", "o", "default-src 'self'");
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());
}

TEST(AssetTable, CorruptStreamsAndUnknownPathsGiveNothing) {
  SmallTable t;
  EXPECT_FALSE(t.table->get("/assets/broken.js"));
  EXPECT_FALSE(t.table->get("/missing"));
  // Keys begin with a slash, and get() takes them literally: the fallbacks belong to serve().
  EXPECT_FALSE(t.table->get("index.html"));
  // A stream with bytes after its end is not the stream that was packed.
  std::vector<unsigned char> padded = brotli("padded");
  padded.push_back(0);
  // Losing the last byte leaves the stream unfinished. get() has to refuse it even if most of the
  // text could be decoded, or a page would be served cut short.
  std::vector<unsigned char> cut = brotli(std::string(5000, 'x') + "tail");
  cut.pop_back();
  Table table({{"/padded", padded}, {"/cut", cut}}, {}, {});
  EXPECT_FALSE(table.get("/padded"));
  EXPECT_FALSE(table.get("/cut"));
}

TEST(AssetTable, PageHashesAreTheGlobalOnesThenThePagesOwn) {
  SmallTable t;
  // The index page is listed with an empty set and /elsewhere.html is not listed at all; both get
  // just the global hashes.
  EXPECT_EQ(t.table->page_hashes("/index.html"), t.hashes);
  std::vector<Hash> offline = t.hashes;
  offline.push_back(t.offline_own[0]);
  EXPECT_EQ(t.table->page_hashes("/offline.html"), offline);
  EXPECT_EQ(t.table->page_hashes("/elsewhere.html"), t.hashes);
}

TEST(MediaType, ContentFirstThenTheServedKey) {
  struct Case {
    std::string key;
    std::string body;
    std::string type;
  };
  // Known signatures win over the name: JPEG bytes under /a.html are image/jpeg. Text formats have
  // no signature and go by extension, but a picture's extension alone proves nothing, so /a.png
  // with other bytes is application/octet-stream.
  const Case cases[] = {
      {"/a.jpg", "\xFF\xD8\xFF\xE0....", "image/jpeg"},
      {"/a.html", "\xFF\xD8\xFF\xE0....", "image/jpeg"},
      {"/a.png", std::string("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {"/a.woff2", "wOF2....", "font/woff2"},
      {"/a.webp", "RIFF....WEBPVP8 ", "image/webp"},
      {"/a.js", "export {}", "text/javascript"},
      {"/a.css", "a{}", "text/css"},
      {"/index.html", "<!doctype html>", "text/html"},
      {"/a.bin", "?", "application/octet-stream"},
      {"/a.png", "not a png", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(media_type(c.key, bytes_of(c.body)), c.type);
  }
}

TEST(EmbeddedAssets, EveryBuiltFileComesBackByteForByte) {
  const Table& table = embedded();
  std::vector<fs::path> files = dist_files();
  // With equal counts and every file found below, the table can't hold an entry that has no file.
  ASSERT_EQ(files.size(), table.list().size());
  for (const fs::path& file : files) {
    SCOPED_TRACE(dist_key(file));
    auto got = table.get(dist_key(file));
    ASSERT_TRUE(got);
    EXPECT_EQ(text_of(*got), *morva::testing::read_file(file.string()));
  }
}

TEST(EmbeddedAssets, HoldTheTwoPagesAndTheirAssets) {
  const Table& table = embedded();
  // The two pages plus the 55 assets counted below: 3 + 39 + 3 + 1 + 9.
  ASSERT_EQ(table.list().size(), 57u);
  std::regex asset("/assets/([a-z0-9-]+|[A-Za-z0-9-]+)-[A-Za-z0-9_-]{8}\\.(js|css|woff2|png|jpg)");
  std::map<std::string, int> by_extension;
  std::set<std::string> portraits;
  for (const Entry& e : table.list()) {
    std::string path(e.path);
    if (path == "/index.html" || path == "/offline.html") continue;
    EXPECT_TRUE(std::regex_match(path, asset)) << path;
    by_extension[path.substr(path.rfind('.'))]++;
    std::smatch m;
    // The greedy group may contain dashes; it still stops at the last one that leaves exactly
    // eight characters before .jpg. Two files for one portrait would fall together in the set, but
    // the count of 39 would then not fit the names.
    if (std::regex_match(path, m, std::regex("/assets/(.+)-[A-Za-z0-9_-]{8}\\.jpg"))) portraits.insert(m[1]);
  }
  EXPECT_EQ(by_extension, (std::map<std::string, int>{{".css", 3}, {".jpg", 39}, {".js", 3}, {".png", 1}, {".woff2", 9}}));
  std::set<std::string> names;
  for (std::string element : {"bloom", "feast", "flame", "shadow", "stone", "thunder", "tide"}) {
    for (std::string gender : {"female", "male"}) {
      // Seven elements in two genders less this one pair make 13, and three ranks each make 39,
      // the number of .jpg files.
      if (element == "feast" && gender == "male") continue;
      for (std::string rank : {"hunter", "initiate", "master"}) names.insert(element + "-" + gender + "-" + rank);
    }
  }
  EXPECT_EQ(portraits, names);
}

TEST(EmbeddedAssets, ScriptHashesAreThoseOfTheBuiltModules) {
  const Table& table = embedded();
  // The order popover, offline, tokens is part of the expectation, since the hash lists are
  // compared element by element. The digests sit in a named array so that they outlive the hashes
  // made from them.
  const std::string digests[] = {sha256_source(dist_script("popover")), sha256_source(dist_script("offline")),
                                 sha256_source(dist_script("tokens"))};
  const std::vector<Hash> expected = {
      {HashKind::script, digests[0]}, {HashKind::script, digests[1]}, {HashKind::script, digests[2]}};
  // Both pages carry the same list, so neither has hashes of its own.
  for (const char* page : {"/index.html", "/offline.html"}) {
    std::vector<Hash> got = table.page_hashes(page);
    EXPECT_EQ(got, expected) << page;
    for (const Hash& h : got) EXPECT_EQ(h.source.size(), 53u);
  }
  Response r = serve(table, "/nowhere", "morva-app://localhost", morva::context::kContentSecurityPolicy);
  EXPECT_EQ(r.key, "/index.html");
  EXPECT_EQ(header(r, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' " + std::string(expected[0].source) + " " +
                std::string(expected[1].source) + " " + std::string(expected[2].source) +
                "; style-src 'self'; img-src 'self' data:; font-src 'self'; connect-src ipc: http://ipc.localhost; "
                "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

namespace {

// status is what std::system returned, zero for success. table is empty when no source could be
// read.
struct PackerRun {
  int status;
  std::string table;  // the generated source
};

// Runs the build-time packer over the files given (path below the directory
// -> content).
PackerRun pack(const std::vector<std::pair<std::string, std::string>>& files, const std::string& order) {
  // The process id keeps test programs that run at the same time apart. The directory is wiped
  // first as well, since files left by an earlier run would be packed too.
  fs::path dir = fs::temp_directory_path() / ("morva-pack-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  for (const auto& [path, content] : files) {
    fs::create_directories((dir / "dist" / path).parent_path());
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the packer starts. Binary mode keeps the bytes as given, which the hashes depend on.
    std::ofstream(dir / "dist" / path, std::ios::binary) << content;
  }
  // The packer's error output is thrown away, because one test makes it fail on purpose.
  std::string command = std::string(MORVA_PACKER) + " " + (dir / "dist").string() + " " + (dir / "out.bin").string() +
                        " " + (dir / "out.cpp").string() + " " + order + " 2>/dev/null";
  // The parts of a braced initializer are evaluated from left to right, so the packer has finished
  // before its output is read. With parentheses that order would not be guaranteed before C++17,
  // nor for function arguments after it.
  PackerRun run{std::system(command.c_str()), morva::testing::read_file((dir / "out.cpp").string()).value_or("")};
  fs::remove_all(dir);
  return run;
}

}  // namespace

TEST(AssetPacker, HashesModulesInOrderAndScriptsInsidePages) {
  const std::string inline_script = "console.log('inline')";
  PackerRun run = pack({{"index.html", "<script type=module src=/assets/b-12345678.js></script>"},
                        {"offline.html", "<p>x</p><SCRIPT>" + inline_script + "</SCRIPT>"},
                        {"assets/a-12345678.js", "a"},
                        {"assets/b-12345678.js", "b"},
                        {"assets/c-12345678.js", "c"}},
                       "b,a");
  ASSERT_EQ(run.status, 0);
  const std::string b = sha256_source("b"), a = sha256_source("a"), c = sha256_source("c");
  // The position in the generated source shows the order of the hashes: the modules named in "b,a"
  // first and in that order, then c, which was not named.
  size_t at_b = run.table.find(b), at_a = run.table.find(a), at_c = run.table.find(c);
  ASSERT_NE(at_b, std::string::npos);
  EXPECT_LT(at_b, at_a);
  EXPECT_LT(at_a, at_c);
  EXPECT_NE(run.table.find(sha256_source(inline_script)), std::string::npos);
  // The script of the index page only has a src, so there is no inline text to hash and its own
  // list is empty. The offline page's script is found although its tag is in capitals, and its
  // hash goes into a list of its own.
  EXPECT_NE(run.table.find("{\"/index.html\", {}}"), std::string::npos);
  EXPECT_NE(run.table.find("{\"/offline.html\", page0}"), std::string::npos);
}

// popover is named in the order but no such module exists. The packer has to fail here, so that a
// renamed module stops the build instead of leaving its hash out.
TEST(AssetPacker, RefusesAMissingNamedModule) {
  EXPECT_NE(pack({{"index.html", ""}, {"assets/a-12345678.js", "a"}}, "a,popover").status, 0);
}
