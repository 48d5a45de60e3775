// The release step's checks by the program's own rules, for tools/sign-release:
//
//   morva-release-check version TEXT   a version the updater accepts
//   morva-release-check program FILE   a whole ELF program: not a library,
//                                      nothing it loads past the file's end
//
// Exits 0 when it holds; otherwise prints why on standard output and exits 1
// (2 when called wrongly). The program checks are the ones that hold on any
// machine, whatever the architecture the file is for.

#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "release.h"

namespace {

// Unsigned fields of a file in its own byte order; none past its end.
struct Bytes {
  std::string_view b;
  bool big_endian = false;
  std::optional<uint64_t> get(uint64_t at, size_t n) const {
    if (at > b.size() || n > b.size() - at) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + (big_endian ? i : n - 1 - i)]);
    return v;
  }
};

// Where the fields sit in the two classes of ELF file.
struct Layout {
  size_t word;  // an address or offset
  uint64_t phoff, phentsize, phnum;
  uint64_t p_offset, p_filesz;
  size_t phdr_size;
};
constexpr Layout k64{8, 32, 54, 56, 8, 32, sizeof(Elf64_Phdr)};
constexpr Layout k32{4, 28, 42, 44, 4, 16, sizeof(Elf32_Phdr)};

constexpr const char* kNotElf = "is not an ELF executable";
constexpr const char* kCutShort = "is cut short: what it loads lies past the end of the file";

// Why `file` is no program that a kernel can start whole; none when it is.
std::optional<std::string> program_problem(std::string_view file) {
  if (file.size() < EI_NIDENT || file.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG)) return kNotElf;
  const auto cls = static_cast<unsigned char>(file[EI_CLASS]), data = static_cast<unsigned char>(file[EI_DATA]);
  if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB)) return kNotElf;
  const Layout& l = cls == ELFCLASS64 ? k64 : k32;
  const Bytes f{file, data == ELFDATA2MSB};
  const auto type = f.get(EI_NIDENT, 2);
  if (!type) return kCutShort;
  if (*type != ET_EXEC && *type != ET_DYN) return kNotElf;
  const auto phoff = f.get(l.phoff, l.word), entsize = f.get(l.phentsize, 2), count = f.get(l.phnum, 2);
  if (!phoff || !entsize || !count) return kCutShort;
  if (*count == 0 || *entsize < l.phdr_size) return kNotElf;
  if (*phoff > file.size()) return kCutShort;
  bool interpreter = false, pie = false;
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t at = *phoff + i * *entsize;
    const auto p_type = f.get(at, 4), offset = f.get(at + l.p_offset, l.word), size = f.get(at + l.p_filesz, l.word);
    if (!p_type || !offset || !size) return kCutShort;
    if (*p_type != PT_LOAD && *p_type != PT_INTERP && *p_type != PT_DYNAMIC) continue;
    if (*offset > file.size() || *size > file.size() - *offset) return kCutShort;
    if (*p_type == PT_INTERP) interpreter = true;
    if (*p_type != PT_DYNAMIC) continue;
    // A position-independent program says so among its dynamic entries.
    for (uint64_t e = *offset; e + 2 * l.word <= *offset + *size; e += 2 * l.word) {
      const auto tag = f.get(e, l.word), value = f.get(e + l.word, l.word);
      if (!tag || !value || *tag == DT_NULL) break;
      if (*tag == DT_FLAGS_1 && (*value & DF_1_PIE)) pie = true;
    }
  }
  // A shared library is ET_DYN too, but nothing loads it as a program.
  if (*type == ET_DYN && !interpreter && !pie) return "is a shared library, not a program";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morva-release-check version TEXT | program FILE\n");
    return 2;
  }
  const std::string_view what = argv[1];
  if (what == "version") {
    if (morva::release::parse_version(argv[2])) return 0;
    std::printf("is not a version the program accepts\n");
    return 1;
  }
  if (what == "program") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::printf("can't be read\n");
      return 1;
    }
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto problem = program_problem(file)) {
      std::printf("%s\n", problem->c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: morva-release-check version TEXT | program FILE\n");
  return 2;
}
