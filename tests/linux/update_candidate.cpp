// A stand-in for a new release in the update tests. Asked for its version
// ("--version" alone), it does what the last line of its own file says, so
// that one build gives every kind of package by appending a line:
//   "morva-candidate: version 0.5.0"  prints 0.5.0 and exits 0
//   "morva-candidate: exit 127"       exits 127 (a missing library)
//   "morva-candidate: crash"          ends by SIGSEGV
//   "morva-candidate: hang"           never answers (ends by itself after
//                                     two minutes, so that a trial that
//                                     fails to end it leaves it not long)
//   "morva-candidate: chatter"        prints without end
//   "morva-candidate: leave HOW FILE LINE" first leaves a process behind
//     that holds its standard output, writes that process's id into FILE,
//     then does what LINE says. HOW is "group" (a child in the program's
//     process group), "session" (a child that starts a session of its own)
//     or "daemon" (a child that starts a session and forks again: the
//     grandchild stays, its parent gone)
// Anything else, or other arguments, exits 64.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Leaves a process behind as `how` says; its id, or -1.
pid_t leave(const std::string& how) {
  int named[2];
  if (::pipe(named) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(named[0]);
    if (how != "group") ::setsid();
    if (how == "daemon" && ::fork() != 0) ::_exit(0);
    // It names itself once it is out of the group, so that the program goes
    // on only then.
    const pid_t self = ::getpid();
    (void)!::write(named[1], &self, sizeof self);
    ::close(named[1]);
    // Ends by itself after a while, so that a trial that fails to end it
    // leaves nothing behind for long.
    ::alarm(120);
    for (;;) ::pause();
  }
  ::close(named[1]);
  pid_t stays = -1;
  if (::read(named[0], &stays, sizeof stays) != sizeof stays) stays = -1;
  ::close(named[0]);
  return stays;
}

int act(const std::string& line) {
  if (line.rfind("leave ", 0) == 0) {
    const size_t file_at = line.find(' ', 6) + 1, then_at = line.find(' ', file_at) + 1;
    if (file_at == 0 || then_at == 0) return 64;
    const pid_t stays = leave(line.substr(6, file_at - 7));
    if (stays < 0) return 64;
    std::FILE* out = std::fopen(line.substr(file_at, then_at - file_at - 1).c_str(), "w");
    if (!out) return 64;
    std::fprintf(out, "%d\n", static_cast<int>(stays));
    std::fclose(out);
    return act(line.substr(then_at));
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
    ::alarm(120);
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
