/*
 * Answers the web view's requests for the program's own pages from a table of brotli streams held
 * in memory. A request enters at serve_uri, which checks the origin and hands the rest to serve;
 * that derives a path, tries a short list of keys, unpacks the first entry that works and adds the
 * headers. HTML entries also get the content policy, extended by the hashes the table lists for
 * them. The table is sorted when it is built, and nothing unpacked is cached, so a repeated
 * request decompresses its entry again.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "url/encoding.h"

namespace morva::assets {

namespace {

// Orders the table and also steers the binary search in Table::get; if the two used different
// orders, lookups would miss entries.
bool by_path(const Entry& a, const Entry& b) { return a.path < b.path; }

// Unpacks a whole stream in rounds of up to 64 KiB, so the unpacked size need not be known
// beforehand.
std::optional<std::vector<unsigned char>> decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<unsigned char> out;
  std::array<unsigned char, 64 * 1024> chunk;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  for (;;) {
    // The output window starts afresh each round, while available_in and next_in carry on where
    // the decoder stopped reading.
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // next_out now points past the last byte written. The copy comes before the result is checked
    // because the final, successful round can deliver bytes too.
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not what was packed.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // All input was handed over at the start, so a decoder asking for more has met a truncated or
    // empty stream, which fails like a corrupt one.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The path part of a request target, as the lookup sees it.
std::string lookup_path(std::string_view target) {
  // The query is cut before decoding, so an encoded "%3F" stays part of the name. "/offline/?to=x"
  // becomes "offline" and "/" becomes "index.html"; the leading slash goes because find puts one
  // back.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string decoded = url::to_valid_utf8(url::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// The key is the entry that matched, which can differ from the path requested; serve chooses the
// type and the policy hashes by it.
struct Found {
  std::string key;
  std::vector<unsigned char> body;
};

// For "offline" the keys are "/offline", "/offline.html", "/offline/index.html" and "/index.html",
// in that order. An entry that does not unpack counts as a miss and the next key is tried.
std::optional<Found> find(const Table& table, const std::string& path) {
  for (std::string key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (auto body = table.get(key)) return Found{std::move(key), std::move(*body)};
  }
  return std::nullopt;
}

bool starts_with_bytes(std::span<const unsigned char> body, std::string_view magic) {
  // The cast matters where char is signed: the signature byte 0x89 would be negative there and
  // differ from the body's 137.
  return body.size() >= magic.size() && std::equal(magic.begin(), magic.end(), body.begin(),
                                                   [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

// Blank parts are dropped, so "a 'self'; ; b" gives "a 'self'" and "b". The results are views into
// the policy text, which must outlive them.
std::vector<std::string_view> split_directives(std::string_view policy) {
  std::vector<std::string_view> out;
  while (!policy.empty()) {
    size_t end = policy.find(';');
    std::string_view part = policy.substr(0, end);
    size_t first = part.find_first_not_of(" \t");
    size_t last = part.find_last_not_of(" \t");
    if (first != std::string_view::npos) out.push_back(part.substr(first, last - first + 1));
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return out;
}

std::string_view directive_name(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

// Compares whole words between spaces, so a source that is merely part of a longer one does not
// count.
bool holds_source(std::string_view directive, std::string_view source) {
  std::string_view rest = directive;
  while (!rest.empty()) {
    size_t space = rest.find(' ');
    if (rest.substr(0, space) == source) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

Table::Table(std::vector<Entry> entries, std::vector<Hash> global_hashes, std::vector<PageHashes> pages)
    : entries_(std::move(entries)), global_(std::move(global_hashes)), pages_(std::move(pages)) {
  std::sort(entries_.begin(), entries_.end(), by_path);
}

std::optional<std::vector<unsigned char>> Table::get(std::string_view path) const {
  // lower_bound gives the first entry not below the path, possibly a different one, hence the
  // comparison after it.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{path, {}}, by_path);
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return decompress(it->content);
}

// The page must be spelled like a table key, with its leading slash, as serve passes it.
std::vector<Hash> Table::page_hashes(std::string_view page) const {
  std::vector<Hash> out = global_;
  for (const PageHashes& p : pages_) {
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  }
  return out;
}

// A directive is changed only if there are hashes of its kind. With one script hash, "default-src
// 'self'" becomes "default-src 'self'; script-src 'self' 'sha256-...'".
std::string compose_policy(std::string_view policy, std::span<const Hash> hashes) {
  std::vector<std::string> directives;
  for (std::string_view d : split_directives(policy)) directives.emplace_back(d);
  for (const auto& target : {std::pair{HashKind::script, "script-src"}, std::pair{HashKind::style, "style-src"}}) {
    const HashKind kind = target.first;
    const std::string_view name = target.second;
    std::vector<std::string_view> sources;
    for (const Hash& h : hashes) {
      if (h.kind == kind) sources.push_back(h.source);
    }
    if (sources.empty()) continue;
    auto it = std::find_if(directives.begin(), directives.end(),
                           [&](const std::string& d) { return directive_name(d) == name; });
    if (it == directives.end()) it = directives.insert(directives.end(), std::string(name));
    // A new "script-src" replaces "default-src" for scripts, so without 'self' the page's own
    // script files would be blocked.
    if (!holds_source(*it, "'self'")) it->insert(name.size(), " 'self'");
    for (std::string_view source : sources) {
      *it += ' ';
      *it += source;
    }
  }
  std::string out;
  for (const std::string& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string media_type(std::string_view key, std::span<const unsigned char> body) {
  // Content is tested before the extension, so a misnamed picture still gets its real type. The
  // signatures are C strings: one containing a zero byte would be cut short there.
  static constexpr std::pair<std::string_view, std::string_view> by_content[] = {
      {"\xFF\xD8\xFF", "image/jpeg"},        {"\x89PNG\r\n\x1A\n", "image/png"}, {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},               {"wOF2", "font/woff2"},             {"wOFF", "font/woff"},
  };
  for (auto [magic, type] : by_content) {
    if (starts_with_bytes(body, magic)) return std::string(type);
  }
  // A RIFF file has four size bytes before its format name, so "WEBP" sits at offset 8; the length
  // check must precede subspan(8).
  if (starts_with_bytes(body, "RIFF") && body.size() >= 12 &&
      starts_with_bytes(body.subspan(8), "WEBP")) {
    return "image/webp";
  }
  static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".txt", "text/plain"},
  };
  for (auto [extension, type] : by_extension) {
    if (ends_with(key, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

static Response not_found(std::string_view origin) {
  Response response;
  response.status = 404;
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  return response;
}

Response serve(const Table& table, std::string_view target, std::string_view origin, std::string_view policy) {
  Response response;
  std::optional<Found> found = find(table, lookup_path(target));
  if (!found) return not_found(origin);
  // The type follows the entry actually served, so "/" and "/offline" are
  // pages too.
  response.headers.emplace_back("Content-Type", media_type(found->key, found->body));
  if (ends_with(found->key, ".html") && !policy.empty()) {
    response.headers.emplace_back("Content-Security-Policy", compose_policy(policy, table.page_hashes(found->key)));
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", origin);
  // The moves come last because the headers above still read the key and the body.
  response.key = std::move(found->key);
  response.body = std::move(found->body);
  return response;
}

Response serve_uri(const Table& table, std::string_view uri, std::string_view origin, std::string_view policy) {
  // Only the origin itself: "morva-app://u:p@localhost/" or
  // "morva-app://localhost.x/" name no page of the program.
  if (!uri.starts_with(origin)) return not_found(origin);
  std::string_view target = uri.substr(origin.size());
  // What follows the origin must start a path, query or fragment, or be empty. A port leaves
  // ":80/" and is refused; an empty rest serves the index page.
  if (!target.empty() && target.front() != '/' && target.front() != '?' && target.front() != '#') {
    return not_found(origin);
  }
  return serve(table, target, origin, policy);
}

}  // namespace morva::assets
