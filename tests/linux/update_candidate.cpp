// A stand-in for a new release in the update tests. Asked for its version
// ("--version" alone), it does what the last line of its own file says, so
// that one build gives every kind of package by appending a line:
//   "morva-candidate: version 0.5.0"  prints 0.5.0 and exits 0
//   "morva-candidate: exit 127"       exits 127 (a missing library)
//   "morva-candidate: crash"          ends by SIGSEGV
//   "morva-candidate: hang"           never answers
//   "morva-candidate: chatter"        prints without end
//   "morva-candidate: leave FILE LINE" first starts a child that holds its
//                                      standard output and writes the child's
//                                      id into FILE, then does what LINE says
// Anything else, or other arguments, exits 64.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int act(const std::string& line) {
  if (line.rfind("leave ", 0) == 0) {
    const size_t space = line.find(' ', 6);
    if (space == std::string::npos) return 64;
    const pid_t child = ::fork();
    if (child < 0) return 64;
    if (child == 0) {
      // Ends by itself after a while, so that a trial that fails to end it
      // leaves nothing behind for long.
      ::alarm(120);
      for (;;) ::pause();
    }
    std::FILE* out = std::fopen(line.substr(6, space - 6).c_str(), "w");
    if (!out) return 64;
    std::fprintf(out, "%d\n", static_cast<int>(child));
    std::fclose(out);
    return act(line.substr(space + 1));
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "--version") return 64;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  const std::string mark = "\nmorva-candidate: ";
  const size_t at = file.rfind(mark);
  if (at == std::string::npos) return 64;
  std::string line = file.substr(at + mark.size());
  return act(line.substr(0, line.find('\n')));
}
