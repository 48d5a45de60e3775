// Turns the front end's build directory into the program's asset table: one
// binary file of brotli streams (compiled in with .incbin) and a C++ source
// that indexes it and lists the script hashes of the pages' policy.
//
//   pack_assets DIST OUT.bin OUT.cpp SCRIPT_ORDER
//
// SCRIPT_ORDER names the script modules by stem ("popover,offline,tokens");
// their hashes come first in that order, any other module's after them.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;  // "/" + the path below DIST
  std::string bytes;
};

bool read_all(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return static_cast<bool>(in) || in.eof();
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string stem_of(const std::string& key) {
  std::string name = key.substr(key.rfind('/') + 1);
  name = name.substr(0, name.rfind('.'));
  // Drop the "-" and eight-character content suffix.
  if (name.size() > 9 && name[name.size() - 9] == '-') name.resize(name.size() - 9);
  return name;
}

std::string source_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Scripts written inside a page's markup (a <script> without src).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string folded = lower(html);
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    size_t open_end = folded.find('>', at);
    if (open_end == std::string::npos) break;
    std::string tag = folded.substr(at, open_end - at);
    size_t close = folded.find("</script", open_end);
    if (close == std::string::npos) break;
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    if (!has_src) out.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

std::string compress(const std::string& bytes, const std::string& key) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (ends_with(key, ".html") || ends_with(key, ".js") || ends_with(key, ".css")) mode = BROTLI_MODE_TEXT;
  if (ends_with(key, ".woff2")) mode = BROTLI_MODE_FONT;
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// A C++ string literal for any bytes.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

int fail(const std::string& text) {
  std::cerr << "pack_assets: " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: pack_assets DIST OUT.bin OUT.cpp SCRIPT_ORDER");
  const fs::path dist = argv[1];
  std::vector<std::string> order;
  for (std::stringstream s(argv[4]); s.good();) {
    std::string stem;
    std::getline(s, stem, ',');
    if (!stem.empty()) order.push_back(stem);
  }

  std::vector<File> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    File f{"/" + fs::relative(it->path(), dist).generic_string(), {}};
    if (!read_all(it->path(), f.bytes)) return fail("cannot read " + it->path().string());
    files.push_back(std::move(f));
  }
  if (ec) return fail("cannot list " + dist.string() + ": " + ec.message());
  if (files.empty()) return fail(dist.string() + " holds no files");
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Script hashes: the named modules in their order, then any others.
  std::vector<std::string> scripts(order.size());
  std::vector<std::string> other_scripts;
  std::map<std::string, std::vector<std::string>> pages;
  for (const File& f : files) {
    if (ends_with(f.key, ".js")) {
      auto named = std::find(order.begin(), order.end(), stem_of(f.key));
      if (named == order.end()) {
        other_scripts.push_back(source_of(f.bytes));
      } else if (!scripts[named - order.begin()].empty()) {
        return fail("two script modules are named " + *named);
      } else {
        scripts[named - order.begin()] = source_of(f.bytes);
      }
    } else if (ends_with(f.key, ".html")) {
      auto& list = pages[f.key];
      for (const std::string& script : inline_scripts(f.bytes)) list.push_back(source_of(script));
    }
  }
  for (size_t k = 0; k < order.size(); ++k) {
    if (scripts[k].empty()) return fail("no script module named " + order[k]);
  }
  scripts.insert(scripts.end(), other_scripts.begin(), other_scripts.end());

  std::string blob;
  std::ostringstream cpp;
  cpp << "// Generated by pack_assets from the front end's build; do not edit.\n"
         "#include \"assets.h\"\n#include \"embed/web_assets.h\"\n\n"
         "namespace morva::assets {\nnamespace {\n\n"
         "struct Packed {\n  std::string_view path;\n  size_t offset;\n  size_t size;\n};\n\n"
         "constexpr Packed packed[] = {\n";
  for (const File& f : files) {
    std::string stream = compress(f.bytes, f.key);
    if (stream.empty()) return fail("cannot compress " + f.key);
    cpp << "    {" << literal(f.key) << ", " << blob.size() << ", " << stream.size() << "},\n";
    blob += stream;
  }
  cpp << "};\n\nconstexpr Hash scripts[] = {\n";
  for (const std::string& s : scripts) cpp << "    {HashKind::script, " << literal(s) << "},\n";
  cpp << "};\n\n";
  size_t n = 0;
  for (const auto& [page, list] : pages) {
    if (list.empty()) continue;
    cpp << "constexpr Hash page" << n++ << "[] = {\n";
    for (const std::string& s : list) cpp << "    {HashKind::script, " << literal(s) << "},\n";
    cpp << "};\n";
  }
  cpp << "\n}  // namespace\n\nconst Table& embedded() {\n"
         "  static const Table table = [] {\n"
         "    std::span<const unsigned char> blob = embed::web_assets();\n"
         "    std::vector<Entry> entries;\n"
         "    for (const Packed& p : packed) entries.push_back({p.path, blob.subspan(p.offset, p.size)});\n"
         "    return Table(std::move(entries), {std::begin(scripts), std::end(scripts)}, {\n";
  n = 0;
  for (const auto& [page, list] : pages) {
    cpp << "        {" << literal(page) << ", ";
    if (list.empty()) {
      cpp << "{}},\n";
    } else {
      cpp << "page" << n++ << "},\n";
    }
  }
  cpp << "    });\n  }();\n  return table;\n}\n\n}  // namespace morva::assets\n";

  if (!write_file(argv[2], blob)) return fail(std::string("cannot write ") + argv[2]);
  if (!write_file(argv[3], cpp.str())) return fail(std::string("cannot write ") + argv[3]);
  return 0;
}
