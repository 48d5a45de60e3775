// A stand-in for a new release in the update tests. Asked for its version
// ("--version" alone), it does what the last line of its own file says, so
// that one build gives every kind of package by appending a line:
//   "morva-candidate: version 0.5.0"  prints 0.5.0 and exits 0
//   "morva-candidate: exit 127"       exits 127 (a missing library)
//   "morva-candidate: crash"          ends by SIGSEGV
//   "morva-candidate: hang"           never answers
//   "morva-candidate: chatter"        prints without end
// Anything else, or other arguments, exits 64.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "--version") return 64;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  const std::string mark = "\nmorva-candidate: ";
  const size_t at = file.rfind(mark);
  if (at == std::string::npos) return 64;
  std::string line = file.substr(at + mark.size());
  line = line.substr(0, line.find('\n'));
  if (line.rfind("version ", 0) == 0) {
    std::printf("%s\n", line.substr(8).c_str());
    return 0;
  }
  if (line.rfind("exit ", 0) == 0) return std::atoi(line.substr(5).c_str());
  if (line == "crash") {
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  }
  if (line == "hang") {
    for (;;) ::pause();
  }
  if (line == "chatter") {
    for (;;) std::printf("0.5.0\n");
  }
  return 64;
}
