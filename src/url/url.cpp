/*
 * Parses a URL, alone or against a base, into separately stored encoded parts, and writes, reads
 * and changes those parts. The input is first cleaned, then a state machine walks it by position,
 * fills the Url directly and leaves the host to the host parser. The scheme has to be settled
 * first, since whether it is special decides how backslashes, hosts and queries are treated. The
 * path is one string in which every segment carries its leading slash. Setters reuse the same
 * cleaning and encoding, and the path setter enters the machine at the start of the path.
 */
#include "url/url.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "url/host.h"

namespace morva::url {

namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> port;
};

// "file" is special but has no default port, so a missing port does not mean an ordinary scheme.
constexpr SpecialScheme kSpecial[] = {
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", std::nullopt},
};

const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& s : kSpecial)
    if (s.name == scheme) return &s;
  return nullptr;
}

// Bytes are read as 0 to 255, so -1 cannot be mistaken for one.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(int c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// The normalized form takes only "C:", the other also "C|".
bool is_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// A drive letter followed by the end or by one of / \ ? #.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2), false)) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Only `a` is lowered; `lower_b` must be lower case already.
bool ieq(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(static_cast<unsigned char>(a[i])) != lower_b[i]) return false;
  return true;
}

// Dots written as escapes count too. The path buffer still holds them, because encoding leaves "%"
// alone.
bool single_dot(std::string_view s) { return s == "." || ieq(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// True when some byte is a tab, a newline or above 0x7F; eight at a time.
bool needs_cleaning(std::string_view in) {
  constexpr uint64_t ones = 0x0101010101010101, high = 0x8080808080808080;
  auto has_byte = [&](uint64_t w, uint8_t b) {
    // The exclusive or turns a matching byte into 0. Subtracting 1 from it then borrows into its
    // high bit, which was clear before, and the mask picks up that change. The result is nonzero
    // exactly when some byte matched.
    uint64_t x = w ^ (ones * b);
    return ((x - ones) & ~x & high) != 0;
  };
  size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    uint64_t w;
    // The copy allows a start at any alignment.
    std::memcpy(&w, in.data() + i, 8);
    if ((w & high) != 0 || has_byte(w, '\t') || has_byte(w, '\n') || has_byte(w, '\r')) return true;
  }
  for (; i < in.size(); ++i)
    if (is_tab_or_newline(in[i]) || static_cast<unsigned char>(in[i]) >= 0x80) return true;
  return false;
}

// Drops tabs and newlines and repairs invalid UTF-8; a whole URL also loses
// leading and trailing C0 controls and spaces. Copies only when it must.
std::string_view clean_input(std::string_view in, std::string& storage, bool trim) {
  while (trim && !in.empty() && is_c0_or_space(in.front())) in.remove_prefix(1);
  while (trim && !in.empty() && is_c0_or_space(in.back())) in.remove_suffix(1);
  // The view returned points into the caller's text or into `storage`, so both must outlive its
  // use.
  if (!needs_cleaning(in)) return in;
  bool strip = false, high = false;
  for (char c : in) {
    strip = strip || is_tab_or_newline(c);
    high = high || static_cast<unsigned char>(c) >= 0x80;
  }
  // Well-formed non-ASCII text without tabs or newlines ends here, still uncopied.
  if (!strip && (!high || is_valid_utf8(in))) return in;
  storage.reserve(in.size());
  for (char c : in)
    if (!is_tab_or_newline(c)) storage.push_back(c);
  // The repair comes after the removal, because dropping a tab can join a split sequence: C3 09 A9
  // becomes the valid C3 A9.
  if (high && !is_valid_utf8(storage)) storage = to_valid_utf8(storage);
  return storage;
}

const EncodeSet& query_set(bool special) { return special ? encode_set::special_query : encode_set::query; }

// A query or fragment set from text: tabs and newlines dropped, the rest
// encoded; none removes it.
void set_encoded(std::optional<std::string>& part, std::optional<std::string_view> text, const EncodeSet& set) {
  if (!text) {
    part.reset();
    return;
  }
  std::string storage;
  std::string_view in = clean_input(*text, storage, false);
  // An empty text still makes the part present, so the URL then ends in a bare "?" or "#".
  part.emplace();
  percent_encode_into(*part, in, set);
}

}  // namespace

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser: one pass over the input, state by state.
class Parser {
 public:
  // Keeps references to the Url and the input, so both must outlive the parser. `base` may be
  // null. `override` means that a single part of an existing URL is being set.
  Parser(Url& url, std::string_view input, const Url* base, bool override)
      : url_(url), in_(input), base_(base), override_(override) {}

  Status run(State state);

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  std::string_view remaining() const {
    // Starts after the current byte. The test covers a position already at the end, where one more
    // would lie outside the input.
    size_t from = static_cast<size_t>(p_) + 1;
    return from <= in_.size() ? in_.substr(from) : std::string_view{};
  }
  bool special_slash(int c) const { return url_.special_ && c == '\\'; }
  bool ends_authority(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || special_slash(c); }

  void set_scheme(std::string_view scheme);
  void copy_host(const Url& from);
  void copy_authority(const Url& from);
  bool open_query_or_fragment(int c, State& state);
  void shorten_path();
  void push_segment(std::string_view segment);
  bool path_empty() const { return url_.path_.empty(); }
  Status set_host(std::string_view text);

  Url& url_;
  std::string_view in_;
  const Url* base_;
  // When set, "?" and "#" do not end a path; they are encoded as part of it.
  bool override_;
  // Signed, because a state can step back to -1 and let the loop's increment bring it to 0.
  std::ptrdiff_t p_ = 0;
  // Text gathered by the current state. A state that hands over normally clears it, since the next
  // one expects it empty.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // A ":" between brackets belongs to an IPv6 address and does not start the port.
  bool inside_brackets_ = false;
  // Once the first ":" of the credentials is found, everything up to the last "@" goes to the
  // password.
  bool password_token_seen_ = false;
};

// The flag is derived from the scheme and has to change with it, so both are set here together.
void Parser::set_scheme(std::string_view scheme) {
  url_.scheme_.assign(scheme);
  url_.special_ = special_scheme(scheme) != nullptr;
}

void Parser::copy_host(const Url& from) {
  url_.host_ = from.host_;
  url_.host_kind_ = from.host_kind_;
}

void Parser::copy_authority(const Url& from) {
  url_.username_ = from.username_;
  url_.password_ = from.password_;
  copy_host(from);
  url_.port_ = from.port_;
}

// "?" opens the query and "#" the fragment; true when `c` was one of them.
bool Parser::open_query_or_fragment(int c, State& state) {
  if (c == '?') {
    url_.query_.emplace();
    state = State::query;
    return true;
  }
  if (c == '#') {
    url_.fragment_.emplace();
    state = State::fragment;
    return true;
  }
  return false;
}

void Parser::shorten_path() {
  std::string& path = url_.path_;
  // A lone normalized drive letter of a file URL stays.
  if (url_.scheme_ == "file" && path.size() == 3 && is_drive_letter(std::string_view(path).substr(1), true))
    return;
  // Cuts the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An empty
  // path stays empty.
  size_t slash = path.rfind('/');
  path.resize(slash == std::string::npos ? 0 : slash);
}

void Parser::push_segment(std::string_view segment) {
  // An empty segment adds just a slash, which is how "/a" becomes "/a/".
  url_.path_.push_back('/');
  url_.path_.append(segment);
}

Status Parser::set_host(std::string_view text) {
  // Reads the special flag, so the scheme must be set before. On failure the old host and kind
  // stay.
  auto host = detail::parse_host(text, url_.special_);
  if (!host) return std::move(host).take_error();
  url_.host_kind_ = host->kind;
  url_.host_ = std::move(host->text);
  return ok();
}

Status Parser::run(State state) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(in_.size());
  for (p_ = 0;; ++p_) {
    // The end of input is handled as one more value, so each state gets to finish its part. A
    // state that decrements the position passes the same byte to the next state.
    const int c = at(p_);
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer_.push_back(lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p_;
        }
        break;

      case State::scheme:
        if (is_scheme_char(c)) {
          std::ptrdiff_t end = p_;
          while (end < n && is_scheme_char(static_cast<unsigned char>(in_[end]))) buffer_.push_back(lower(in_[end++]));
          // The position goes to the last byte of the run, so the loop's increment lands on the
          // byte that ended it.
          p_ = end - 1;
        } else if (c == ':') {
          set_scheme(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (url_.special_ && base_ && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (url_.special_) {
            state = State::special_authority_slashes;
          } else if (remaining().starts_with('/')) {
            state = State::path_or_authority;
            // Skips the first slash, so the next state looks at the byte after it and sees whether
            // a second one follows.
            ++p_;
          } else {
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          // No ":" ended the run, so what looked like a scheme is relative text, as in "a/b". The
          // whole input is read again from its first byte.
          buffer_.clear();
          state = State::no_scheme;
          p_ = -1;
        }
        break;

      case State::no_scheme:
        // An opaque path has no segments to resolve against, so such a base accepts only a
        // fragment.
        if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_.emplace();
          state = State::fragment;
        } else {
          state = base_->scheme_ == "file" ? State::file : State::relative;
          --p_;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state = State::relative;
          --p_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p_;
        }
        break;

      case State::relative:
        // Must come before the slash test, which depends on whether the scheme is special.
        set_scheme(base_->scheme_);
        if (c == '/' || special_slash(c)) {
          state = State::relative_slash;
        } else {
          copy_authority(*base_);
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // At the end of input the base's query is kept, and before "#" too, while "?" replaces
          // it. Other text drops the query and the last segment: "c" against "/a/b?q" gives
          // "/a/c".
          if (!open_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --p_;
          }
        }
        break;

      case State::relative_slash:
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // The base's path is not copied, since a single leading slash starts a new path on the
          // same host.
          copy_authority(*base_);
          state = State::path;
          --p_;
        }
        break;

      case State::special_authority_slashes:
        // Missing slashes are tolerated, and the next state skips surplus ones.
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining().starts_with('/'))
          ++p_;
        else
          --p_;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p_;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier "@" turned out to be part of the credentials, so it is put back encoded.
          // "a@b@c" gives the user name "a%40b" and the host "c".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          std::string_view b = buffer_;
          if (!password_token_seen_) {
            size_t colon = b.find(':');
            // Only the first ":" separates: "u:p:q@h" has the password "p%3Aq".
            percent_encode_into(url_.username_, b.substr(0, colon), encode_set::userinfo);
            if (colon != std::string_view::npos) {
              password_token_seen_ = true;
              b = b.substr(colon + 1);
            } else {
              b = {};
            }
          }
          percent_encode_into(url_.password_, b, encode_set::userinfo);
          buffer_.clear();
        } else if (ends_authority(c)) {
          // Credentials must be followed by a host.
          if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
          // The bytes since the last "@" were the host after all. Going back by their count plus
          // one makes the loop's increment land on the first of them.
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::host;
        } else {
          // Take the run up to the next "@" or end of the authority at once.
          std::ptrdiff_t end = p_ + 1;
          while (end < n && in_[end] != '@' && !ends_authority(static_cast<unsigned char>(in_[end]))) ++end;
          buffer_.append(in_.substr(p_, end - p_));
          p_ = end - 1;
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets_) {
          // A port needs a host, even in a scheme that allows an empty one.
          if (buffer_.empty()) return fail("empty host");
          if (auto s = set_host(buffer_); !s) return s;
          buffer_.clear();
          state = State::port;
        } else if (ends_authority(c)) {
          --p_;
          if (url_.special_ && buffer_.empty()) return fail("empty host");
          if (auto s = set_host(buffer_); !s) return s;
          buffer_.clear();
          state = State::path_start;
        } else {
          // Brackets also end the runs below, so each one arrives here as the current byte and
          // updates the flag.
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          // Plain host bytes up to the next delimiter are taken at once.
          std::ptrdiff_t end = p_ + 1;
          while (end < n) {
            int d = static_cast<unsigned char>(in_[end]);
            if (d == ':' || d == '[' || d == ']' || ends_authority(d)) break;
            ++end;
          }
          buffer_.append(in_.substr(p_, end - p_));
          p_ = end - 1;
        }
        break;

      case State::port:
        if (is_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (ends_authority(c)) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Tested after every digit, so a long row of digits cannot overflow the sum.
              if (port > 65535) return fail("invalid port number");
            }
            auto def = default_port(url_.scheme_);
            if (def && *def == port)
              url_.port_.reset();
            else
              url_.port_ = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state = State::path_start;
          --p_;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::file:
        // Needed because this state is also reached from a file base, when the input named no
        // scheme.
        set_scheme("file");
        url_.host_.clear();
        url_.host_kind_ = HostKind::empty;
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ && base_->scheme_ == "file") {
          copy_host(*base_);
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!open_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            // A drive letter in the input replaces the whole base path; otherwise only its last
            // segment is dropped.
            if (!starts_with_drive_letter(in_.substr(static_cast<size_t>(p_))))
              shorten_path();
            else
              url_.path_.clear();
            state = State::path;
            --p_;
          }
        } else {
          state = State::path;
          --p_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ && base_->scheme_ == "file") {
            copy_host(*base_);
            std::string_view base_path = base_->path_;
            if (!starts_with_drive_letter(in_.substr(static_cast<size_t>(p_))) && base_path.size() >= 3 &&
                base_path[0] == '/' && is_drive_letter(base_path.substr(1, 2), true) &&
                (base_path.size() == 3 || base_path[3] == '/'))
              url_.path_.append(base_path.substr(0, 3));
          }
          state = State::path;
          --p_;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (!override_ && is_drive_letter(buffer_, false)) {
            // The buffer stays: it is the path's first segment.
            state = State::path;
          } else if (buffer_.empty()) {
            url_.host_.clear();
            url_.host_kind_ = HostKind::empty;
            state = State::path_start;
          } else {
            if (auto s = set_host(buffer_); !s) return s;
            // Compared after host parsing, so "LOCALHOST" is already lower case and also becomes
            // the empty host.
            if (url_.host_ == "localhost") {
              url_.host_.clear();
              url_.host_kind_ = HostKind::empty;
            }
            buffer_.clear();
            state = State::path_start;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (url_.special_) {
          state = State::path;
          // A slash is consumed because each segment brings its own. At the end of input the path
          // state still runs, which gives a special URL at least "/".
          if (c != '/' && c != '\\') --p_;
        } else if (!override_ && open_query_or_fragment(c, state)) {
          // the path is empty
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p_;
        } else if (override_ && url_.host_kind_ == HostKind::none) {
          push_segment("");
        }
        break;

      case State::path:
        if (c == kEof || c == '/' || special_slash(c) || (!override_ && (c == '?' || c == '#'))) {
          bool slash = c == '/' || special_slash(c);
          if (double_dot(buffer_)) {
            // At the end of the path a dot segment leaves a slash: "/a/b/.." becomes "/a/". If a
            // slash follows, the next segment supplies it.
            shorten_path();
            if (!slash) push_segment("");
          } else if (single_dot(buffer_)) {
            if (!slash) push_segment("");
          } else {
            // "C|" becomes "C:", but only as the first segment of a file URL.
            if (url_.scheme_ == "file" && path_empty() && is_drive_letter(buffer_, false)) buffer_[1] = ':';
            push_segment(buffer_);
          }
          buffer_.clear();
          open_query_or_fragment(c, state);
        } else {
          // Runs up to the next delimiter are encoded in one go.
          std::ptrdiff_t end = p_ + 1;
          while (end < n) {
            char d = in_[end];
            if (d == '/' || d == '?' || d == '#' || (d == '\\' && url_.special_)) break;
            ++end;
          }
          // The segment is stored already encoded. The path set leaves ".", "%" and "|" alone, so
          // the tests for dots and drive letters still work on it.
          percent_encode_into(buffer_, in_.substr(p_, end - p_), encode_set::path);
          p_ = end - 1;
        }
        break;

      case State::opaque_path:
        if (open_query_or_fragment(c, state)) {
          // the path ends here
        } else if (c == ' ') {
          // A space before the query or fragment would be stripped when the
          // URL is read again, so it is kept encoded.
          int next = at(p_ + 1);
          url_.path_ += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          // Encoding single bytes is enough, since every byte above 0x7E is escaped by itself.
          char ch = static_cast<char>(c);
          percent_encode_into(url_.path_, std::string_view(&ch, 1), encode_set::c0_control);
        }
        break;

      case State::query: {
        // The whole query up to "#" (or the end) is encoded in one go.
        size_t end = override_ ? in_.size() : std::min(in_.find('#', static_cast<size_t>(p_)), in_.size());
        if (!url_.query_) url_.query_.emplace();
        percent_encode_into(*url_.query_, in_.substr(p_, end - p_),
                            query_set(url_.special_));
        // When a "#" was found, the position rests on it and the loop's increment passes it.
        p_ = static_cast<std::ptrdiff_t>(end);
        if (p_ < n) open_query_or_fragment('#', state);
        break;
      }

      case State::fragment:
        if (c != kEof) {
          // The fragment was made present on every way into this state, so it can be written to
          // directly.
          percent_encode_into(*url_.fragment_, in_.substr(p_), encode_set::fragment);
          p_ = n;
        }
        break;
    }
    // A state that stepped back at the end of input is below `n` here, so the loop turns once more
    // and the new state sees the end too.
    if (p_ >= n) break;
  }
  return ok();
}

Result<Url> parse(std::string_view input, const Url* base) {
  // Holds the cleaned copy, if one is made, until the parser is done with it.
  std::string storage;
  std::string_view in = clean_input(input, storage, true);
  Url url;
  Parser parser(url, in, base, false);
  if (auto s = parser.run(State::scheme_start); !s) return std::move(s).take_error();
  return url;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
  // Expects a lower-case name. An unknown scheme and "file" both give none.
  const SpecialScheme* s = special_scheme(scheme);
  return s ? s->port : std::nullopt;
}

std::string Url::href() const {
  std::string out;
  out.reserve(scheme_.size() + host_.size() + path_.size() + 16 + (query_ ? query_->size() : 0) +
              (fragment_ ? fragment_->size() : 0));
  out += scheme_;
  out.push_back(':');
  if (host_kind_ != HostKind::none) {
    out += "//";
    // A password alone is enough for credentials and is written as ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Without it the first empty segment would read back as an authority.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

std::string Url::host() const {
  if (!port_) return host_;
  return host_ + ':' + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// An empty query gives an empty text here, although href still writes its "?".
std::string Url::search() const { return query_ && !query_->empty() ? '?' + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? '#' + *fragment_ : std::string(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(path_);
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || scheme_ == "file") return "null";
  // The host text includes the port only when one is stored, so a parsed default port does not
  // appear in the origin.
  return scheme_ + "://" + host();
}

FormPairs Url::query_pairs() const { return query_ ? form_parse(*query_) : FormPairs{}; }

void Url::set_pathname(std::string_view text) {
  if (opaque_path_) return;
  std::string storage;
  std::string_view in = clean_input(text, storage, false);
  // The parser only adds segments, so the old path has to be emptied first.
  path_.clear();
  Parser parser(*this, in, nullptr, true);
  (void)parser.run(State::path_start);
}

void Url::set_query(std::optional<std::string_view> text) { set_encoded(query_, text, query_set(special_)); }

void Url::set_query_pairs(const FormPairs& pairs) {
  // No pairs removes the query altogether instead of leaving a bare "?".
  if (pairs.empty())
    query_.reset();
  else
    query_ = form_serialize(pairs);
}

void Url::set_fragment(std::optional<std::string_view> text) { set_encoded(fragment_, text, encode_set::fragment); }

}  // namespace morva::url
