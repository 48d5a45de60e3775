// The web front end compiled into the program: every page, module, style
// sheet, font and picture as one brotli stream each, the script hashes that
// the pages' policy allows, and the serving rules of the app origin.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morva::assets {

enum class HashKind { script, style };

// A policy source expression, "'sha256-<base64>'".
struct Hash {
  HashKind kind;
  std::string_view source;
  bool operator==(const Hash&) const = default;
};

struct PageHashes {
  std::string_view page;
  std::span<const Hash> hashes;
};

// One file: its absolute path ("/index.html", "/assets/...") and its bytes as
// one brotli stream.
struct Entry {
  std::string_view path;
  std::span<const unsigned char> content;
};

class Table {
 public:
  Table(std::vector<Entry> entries, std::vector<Hash> global_hashes, std::vector<PageHashes> pages);

  // The file's bytes, or nothing for an unknown path or a stream that does
  // not decompress.
  std::optional<std::vector<unsigned char>> get(std::string_view path) const;
  // The global script hashes, then the page's own ones.
  std::vector<Hash> page_hashes(std::string_view page) const;
  // Every entry, by path.
  std::span<const Entry> list() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::vector<Hash> global_;
  std::vector<PageHashes> pages_;
};

// The table built from the front end when the program was built.
const Table& embedded();

struct Response {
  int status = 200;
  // The entry served, "" when none could be.
  std::string key;
  std::vector<unsigned char> body;
  // In order: "Content-Type", "Content-Security-Policy" (pages only, when a
  // policy is given), "Access-Control-Allow-Origin".
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request of the app origin. `target` is the request URL without
// the origin ("/offline.html?to=..."); `origin` is the requesting window's
// origin; `policy` the configured content security policy ("" for none).
// Unknown paths serve the popover page.
Response serve(const Table& table, std::string_view target, std::string_view origin, std::string_view policy);

// Answers the app-origin request for `uri`, a whole URL as the web view gives
// it: a 404 unless it is on `origin` exactly (no user name, password, port
// or other host).
Response serve_uri(const Table& table, std::string_view uri, std::string_view origin, std::string_view policy);
// The policy with the hashes added to "script-src" and "style-src".
std::string compose_policy(std::string_view policy, std::span<const Hash> hashes);

// The media type of a served entry: from its content for pictures and fonts,
// else from the key's extension.
std::string media_type(std::string_view key, std::span<const unsigned char> body);

}  // namespace morva::assets
