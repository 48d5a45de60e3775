#include "platform/linux/updater_linux.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "context.h"
#include "http/client.h"
#include "minisign.h"
#include "platform/linux/scheme_links.h"
#include "release.h"
#include "url/url.h"

namespace morva::platform::desktop {

namespace {

std::string os_text(int error) { return std::strerror(error); }

InstallError os_failure(std::string what, int error) { return InstallError{what + ": " + os_text(error), error}; }

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes every byte, flushes it to the disk and closes; the error number of
// the first step that failed, or 0.
int write_through(Fd& file, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(file.fd, bytes.data() + at, bytes.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += static_cast<size_t>(n);
  }
  if (::fsync(file.fd) != 0) return errno;
  const int fd = std::exchange(file.fd, -1);
  return ::close(fd) != 0 ? errno : 0;
}

constexpr const char* kNotHere = "the package is not a program for this machine";

// The first bytes of the running program: its ELF header.
std::string own_header() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(sizeof(Elf64_Ehdr), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

Status fits_here(std::string_view package) {
  if (!runs_here(package, own_header())) return fail(kNotHere);
  return ok();
}

// The hidden names an installation writes beside the executable; mkostemp
// fills in the six X.
std::string hidden_name(const std::filesystem::path& executable, std::string_view kind) {
  std::string name(1, '.');
  name.append(executable.filename().string()).append(1, '.').append(kind).append(1, '-');
  return name;
}
constexpr std::string_view kPartial = "update";
constexpr std::string_view kKept = "previous";
constexpr size_t kUniqueChars = 6;

void sync_directory(const std::filesystem::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) (void)::fsync(d.fd);
}

// Whether both paths name one file (device and inode, links followed).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

constexpr const char* kReplacedOnDisk =
    "the program's file was replaced on disk since it started, perhaps by another installation. Quit Morva Timer "
    "and open it again.";

// What a program's version flag may print; more is no version.
constexpr size_t kMaxVersionAnswer = 4096;

// A trial run is watched over by a keeper: a process of its own, forked for
// the trial, that starts the new program in a process group of its own and
// is the child subreaper of all it starts, so that whatever leaves the group
// or loses its parent (a session of its own, a daemon) still comes to it.
// When the program has ended, or the trial is over (SIGTERM: the updater asks,
// or the kernel sends it when the updater's thread is gone), the keeper kills
// the group, reaps the program, reports, then kills every process left under
// it until none is. Only the keeper is a subreaper, not this program, whose
// web engine and browsers leave orphans of their own. It is forked from a
// program with many threads: from the fork to the exec or _exit it makes
// system calls only, no allocation and no lock.

// What the keeper reports once the program is reaped: why it could not be
// started (an error number), else its wait status.
struct TrialReport {
  int start_error = 0;
  int status = 0;
};

// Everything the keeper needs, made before the fork.
struct TrialPlan {
  const char* program;
  char* const* argv;
  int in, out, report;  // its standard input and output; the report's pipe
  pid_t parent;
  sigset_t mask;  // the updater's thread's, for the program
};

// The keeper's report descriptor, right above the standard ones.
constexpr int kReportFd = STDERR_FILENO + 1;

[[noreturn]] void give_up_trial(int report, int error) {
  const TrialReport r{error, 0};
  (void)!::write(report, &r, sizeof r);
  ::_exit(0);
}

[[noreturn]] void run_candidate(const TrialPlan& plan, int started) {
  int e = ::setpgid(0, 0) == 0 ? 0 : errno;
  if (e == 0) ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  // A file just written may still be open for writing in a child another
  // thread forked a moment ago (busy text): that passes.
  for (int attempt = 0; e == 0; ++attempt) {
    ::execve(plan.program, plan.argv, environ);
    e = errno;
    if (e != ETXTBSY || attempt == 4) break;
    e = 0;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  (void)!::write(started, &e, sizeof e);
  ::_exit(127);
}

// Waits until `candidate` has ended, or the trial is over. It stays
// unreaped, so that its id still names its group.
void wait_for_end(pid_t candidate) {
  sigset_t waited;
  ::sigemptyset(&waited);
  ::sigaddset(&waited, SIGCHLD);
  ::sigaddset(&waited, SIGTERM);
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(candidate), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == candidate) {
      return;
    }
    if (::sigwaitinfo(&waited, &info) == SIGTERM) return;
  }
}

// Sends SIGKILL to every child of the keeper; false when the kernel does not
// list them.
bool kill_children() {
  const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (list < 0) return false;
  char text[1024];
  pid_t pid = 0;
  for (ssize_t n; (n = ::read(list, text, sizeof text)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        pid = pid * 10 + (text[i] - '0');
        continue;
      }
      if (pid > 0) ::kill(pid, SIGKILL);
      pid = 0;
    }
  }
  if (pid > 0) ::kill(pid, SIGKILL);
  ::close(list);
  return true;
}

// Kills and reaps every child until there is none; a killed process's
// children become the keeper's and go in the next round. A round ends at a
// child's end, or after a while for one that came from deeper down.
void end_all() {
  sigset_t child_ended;
  ::sigemptyset(&child_ended);
  ::sigaddset(&child_ended, SIGCHLD);
  for (;;) {
    const bool listed = kill_children();
    pid_t reaped;
    while ((reaped = ::waitpid(-1, nullptr, WNOHANG | __WALL)) > 0) {
    }
    if (reaped < 0 || !listed) return;
    const timespec round{0, 10'000'000};
    (void)::sigtimedwait(&child_ended, nullptr, &round);
  }
}

[[noreturn]] void keep_trial(const TrialPlan& plan) {
  // Every signal is blocked from before the fork: none of the updater's
  // handlers may run here, and the keeper takes its signals by waiting.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
    give_up_trial(plan.report, errno);
  }
  // The updater may have gone before the keeper asked to hear of it.
  if (::getppid() != plan.parent) ::kill(::getpid(), SIGTERM);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction now {};
    // What is ignored stays so for the program; a child's end is waited for.
    if (::sigaction(sig, nullptr, &now) == 0 && (now.sa_handler != SIG_IGN || sig == SIGCHLD)) {
      ::sigaction(sig, &default_action, nullptr);
    }
  }
  // Moved above the standard ones first, so that none is overwritten.
  int fds[] = {plan.in, plan.out, plan.report};
  for (int& fd : fds) {
    if ((fd = ::fcntl(fd, F_DUPFD_CLOEXEC, kReportFd + 1)) < 0) give_up_trial(plan.report, errno);
  }
  if (::dup2(fds[0], STDIN_FILENO) < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0 ||
      ::dup3(fds[2], kReportFd, O_CLOEXEC) < 0) {
    give_up_trial(fds[2], errno);
  }
  // Standard error stays the program's own log; nothing else goes across.
  ::closefrom(kReportFd + 1);
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) give_up_trial(kReportFd, errno);
  const pid_t candidate = ::_Fork();
  if (candidate == 0) run_candidate(plan, started[1]);
  if (candidate < 0) give_up_trial(kReportFd, errno);
  ::close(started[1]);
  ::close(STDOUT_FILENO);
  // Nothing comes when the exec succeeds: the pipe closes with it.
  int exec_error = 0;
  if (::read(started[0], &exec_error, sizeof exec_error) != sizeof exec_error) exec_error = 0;
  if (exec_error == 0) wait_for_end(candidate);
  ::kill(-candidate, SIGKILL);
  TrialReport report{exec_error, 0};
  ::waitpid(candidate, &report.status, 0);
  (void)!::write(kReportFd, &report, sizeof report);
  end_all();
  ::_exit(0);
}

// The keeper of a running trial, ended when it goes out of scope.
struct Trial {
  pid_t keeper = -1;
  ~Trial() { (void)end(); }
  // Ends the trial if it still runs and waits until nothing of it is left:
  // the keeper's wait status.
  int end() {
    if (keeper <= 0) return 0;
    ::kill(keeper, SIGTERM);
    int status = 0;
    while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
    }
    keeper = -1;
    return status;
  }
};

// Starts the keeper of a trial of `program` with the version flag, its
// standard output into `out`, its report into `report`; the error number of
// the start.
int start_trial(const std::string& program, int out, int report, Trial& trial) {
  const std::string flag(kVersionArgument);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(flag.c_str()), nullptr};
  Fd in{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return errno;
  TrialPlan plan{program.c_str(), argv, in.fd, out, report, ::getpid(), {}};
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &plan.mask);
  // _Fork runs no fork handlers: nothing in the keeper needs them.
  trial.keeper = ::_Fork();
  if (trial.keeper == 0) keep_trial(plan);
  const int e = trial.keeper < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
  return e;
}

class LinuxUpdater final : public Updater {
 public:
  LinuxUpdater(const UpdaterOptions& options, minisign::PublicKey key, std::string endpoint,
               std::shared_ptr<http::Client> client)
      : options_(options), key_(key), endpoint_(std::move(endpoint)), client_(std::move(client)) {}

  Result<std::optional<Release>> check(std::stop_token stop) override {
    auto answer = get(endpoint_, options_.check_timeout, options_.max_description, stop);
    if (!answer) return std::move(answer).take_error();
    if (answer->status == 204) return std::optional<Release>();
    if (answer->status != 200) return fail("the update endpoint answered " + std::to_string(answer->status));
    auto offered = release::read_release(answer->body);
    if (!offered) return std::move(offered).take_error();
    auto address = url::parse(offered->url);
    if (!address || (address->protocol() != "https:" && address->protocol() != "http:")) {
      return fail("the package's address is not an http or https URL");
    }
    if (!release::newer(offered->version, options_.version)) return std::optional<Release>();
    return std::optional<Release>(std::move(offered).value());
  }

  Result<VerifiedPackage> download(const Release& offered, std::stop_token stop) override {
    auto answer = get(offered.url, options_.download_timeout, options_.max_package, stop);
    if (!answer) return std::move(answer).take_error();
    if (answer->status != 200) return fail("the package's address answered " + std::to_string(answer->status));
    if (auto st = release::check_package(key_, offered, answer->body, running()); !st) {
      return std::move(st).take_error();
    }
    if (auto st = fits_here(answer->body); !st) return std::move(st).take_error();
    return VerifiedPackage{offered, std::vector<uint8_t>(answer->body.begin(), answer->body.end())};
  }

  std::optional<InstallError> install(const VerifiedPackage& package) override {
    const std::string_view bytes(reinterpret_cast<const char*>(package.bytes.data()), package.bytes.size());
    // Checked once more here, so that nothing but bytes that carry a valid
    // signature ever replaces the program, whoever built the package.
    if (auto st = release::check_package(key_, package.release, bytes, running()); !st) {
      return InstallError{st.error(), 0};
    }
    // A package that no kernel here can start would leave nothing to run.
    if (auto st = fits_here(bytes); !st) return InstallError{st.error(), 0};
    const std::filesystem::path& target = options_.executable;
    if (!same_file(target, options_.running_image)) return InstallError{kReplacedOnDisk, 0};
    const std::filesystem::path dir = target.parent_path();
    std::string temp = (dir / (hidden_name(target, kPartial) + "XXXXXX")).string();
    Fd file{::mkostemp(temp.data(), O_CLOEXEC)};
    if (file.fd < 0) return os_failure("can't write in " + dir.string(), errno);
    auto discard = [&](InstallError e) {
      ::unlink(temp.c_str());
      return e;
    };
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    if (::fchmod(file.fd, mode) != 0) return discard(os_failure("can't write in " + dir.string(), errno));
    if (int e = write_through(file, package.bytes); e != 0) return discard(os_failure("can't write in " + dir.string(), e));
    // A program that passes every check may still not start here (a library
    // it needs is missing, it is cut short): it is tried where it lies before
    // it can take the running one's place.
    if (auto tried = starts_as(temp, package.release.version, options_.trial_timeout); !tried) {
      return discard(InstallError{tried.error(), 0});
    }
    if (options_.before_replace) options_.before_replace();
    std::string kept = temp;
    // One step swaps the two files: the package takes the executable's place
    // and whatever was there takes the package's hidden name.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      // What came out must be the running program; anything else (a package
      // manager's upgrade renamed there a moment ago) goes back in its place.
      if (!same_file(temp, options_.running_image)) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
          const int e = errno;
          return os_failure("can't put " + temp + " back as " + target.string(), e);
        }
        return discard(InstallError{kReplacedOnDisk, 0});
      }
    } else if (const int e = errno; e != EINVAL) {
      return discard(os_failure("can't replace " + target.string(), e));
    } else if (auto failed = rename_over(temp, target, kept)) {
      return discard(std::move(*failed));
    }
    // The swap itself reaches the disk with the directory.
    sync_directory(dir);
    kept_ = std::move(kept);
    return std::nullopt;
  }

  Status restart() override {
    auto exec = options_.exec ? options_.exec : exec_in_place;
    auto started = exec(options_.executable, restart_args(options_.args));
    if (started || kept_.empty()) return started;
    // The new program could not start: the old one goes back in its place.
    const std::string kept = std::exchange(kept_, std::string());
    if (::rename(kept.c_str(), options_.executable.c_str()) != 0) {
      return fail(started.error() + "; the previous program is kept as " + kept + ": " + os_text(errno));
    }
    sync_directory(options_.executable.parent_path());
    return started;
  }

 private:
  release::Running running() const { return {options_.version, options_.target, options_.arch}; }

  Result<http::Response> get(const std::string& address, std::chrono::milliseconds timeout, size_t max_body,
                             std::stop_token stop) {
    http::Request request;
    request.url = address;
    request.timeout = timeout;
    request.max_body = max_body;
    auto outcome = client_->send(request, stop);
    if (auto* failure = std::get_if<http::Failure>(&outcome)) return fail(failure->text);
    auto& response = std::get<http::Response>(outcome);
    if (response.body_error) return fail(*response.body_error);
    return std::move(response);
  }

  // Where the file system cannot swap two files (NFS): the running program
  // gets a second name, the path is checked once more and the package is
  // renamed over it, which leaves a moment in which an upgrade moved there
  // would be overwritten. `kept` is that second name.
  std::optional<InstallError> rename_over(const std::string& temp, const std::filesystem::path& target,
                                          std::string& kept) {
    if (auto e = keep_old(target, kept)) return e;
    std::optional<InstallError> failed;
    if (!same_file(target, options_.running_image)) {
      failed = InstallError{kReplacedOnDisk, 0};
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int e = errno;
      failed = os_failure("can't replace " + target.string(), e);
    }
    if (failed) ::unlink(kept.c_str());
    return failed;
  }

  // A hidden second name for the running program's file, so that it stays
  // whole when the package is renamed over it: a hard link, or a copy where
  // the file system has none.
  std::optional<InstallError> keep_old(const std::filesystem::path& target, std::string& kept) {
    const std::filesystem::path dir = target.parent_path();
    kept = (dir / (hidden_name(target, kKept) + "XXXXXX")).string();
    Fd placeholder{::mkostemp(kept.data(), O_CLOEXEC)};
    if (placeholder.fd < 0) return os_failure("can't write in " + dir.string(), errno);
    ::unlink(kept.c_str());
    if (::link(target.c_str(), kept.c_str()) == 0) return std::nullopt;
    std::error_code ec;
    std::filesystem::copy_file(target, kept, ec);
    if (!ec) return std::nullopt;
    ::unlink(kept.c_str());
    return os_failure("can't keep " + target.string(), ec.value());
  }

  UpdaterOptions options_;
  // The old program's hidden name between the installation and the restart.
  std::string kept_;
  minisign::PublicKey key_;
  std::string endpoint_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace

void mark_close_on_exec(bool use_close_range) {
  if (use_close_range && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Older kernels: every open descriptor is listed under /proc/self/fd.
  DIR* list = ::opendir("/proc/self/fd");
  if (!list) return;
  const int own = ::dirfd(list);
  while (const dirent* entry = ::readdir(list)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) (void)::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(list);
}

Status exec_in_place(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Libraries open files without close-on-exec (/proc/meminfo, cgroup
  // files, /dev/urandom); none of them may reach the new image.
  mark_close_on_exec();
  ::execv(program.c_str(), argv.data());
  return fail("can't start " + program.string() + ": " + os_text(errno));
}

Status starts_as(const std::filesystem::path& program, std::string_view version, std::chrono::milliseconds timeout) {
  const std::string could_not = "the new version couldn't start on this computer: ";
  int out[2], report[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(could_not + os_text(errno));
  Fd read_end{out[0]};
  // Only this end: the other is the program's standard output.
  (void)::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);
  Fd write_end{out[1]};
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(could_not + os_text(errno));
  Fd reported{report[0]};
  Trial trial;
  {
    Fd report_end{report[1]};
    if (int e = start_trial(program.string(), write_end.fd, report_end.fd, trial); e != 0) {
      return fail(could_not + os_text(e));
    }
    ::close(std::exchange(write_end.fd, -1));
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string answer;
  bool ended = false, closed = false;
  for (;;) {
    // The keeper reports once the program has ended, so what it printed is
    // all in the pipe by then; a process it left behind may hold the pipe
    // open, so its end is the program's own, not the pipe's.
    pollfd report_ready{reported.fd, POLLIN, 0};
    ended = ::poll(&report_ready, 1, 0) > 0;
    while (!closed && answer.size() <= kMaxVersionAnswer) {
      char buffer[512];
      const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        closed = n == 0 || errno != EAGAIN;
        break;
      }
      answer.append(buffer, static_cast<size_t>(n));
    }
    if (ended || answer.size() > kMaxVersionAnswer) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wakes[] = {report_ready, {closed ? -1 : read_end.fd, POLLIN, 0}};
    if (::poll(wakes, 2, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX))) < 0 && errno != EINTR) break;
  }
  if (answer.size() > kMaxVersionAnswer) return fail(could_not + "it printed more than its version");
  if (!ended) return fail(could_not + "it did not answer in time");
  TrialReport said_by_keeper;
  const bool has_report = ::read(reported.fd, &said_by_keeper, sizeof said_by_keeper) == sizeof said_by_keeper;
  const int keeper_status = trial.end();
  if (has_report && said_by_keeper.start_error != 0) return fail(could_not + os_text(said_by_keeper.start_error));
  // Without a report the keeper itself was ended, and the trial with it.
  const int status = has_report ? said_by_keeper.status : keeper_status;
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    return fail(could_not + "it was ended by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(WTERMSIG(status))));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return fail(could_not + "it ended with status " + std::to_string(WEXITSTATUS(status)));
  }
  std::string_view said = answer;
  if (said.ends_with('\n')) said.remove_suffix(1);
  if (said == version) return ok();
  if (release::parse_version(said)) {
    return fail("the new program says it is version " + std::string(said) + ", not " + std::string(version));
  }
  return fail(could_not + "it did not print its version");
}

bool runs_here(std::string_view package, std::string_view own_header) {
  auto at = [](std::string_view h, size_t i) { return static_cast<unsigned char>(h[i]); };
  // e_type and e_machine follow e_ident in both classes; the byte order is
  // the running program's, which the package must share.
  auto half = [](std::string_view h, size_t i) {
    uint16_t v;
    std::memcpy(&v, h.data() + i, sizeof v);
    return v;
  };
  auto header_size = [&](std::string_view h) -> size_t {
    if (h.size() < EI_NIDENT || h.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG)) return 0;
    if (at(h, EI_CLASS) == ELFCLASS64) return sizeof(Elf64_Ehdr);
    if (at(h, EI_CLASS) == ELFCLASS32) return sizeof(Elf32_Ehdr);
    return 0;
  };
  const size_t own = header_size(own_header);
  if (own == 0 || own_header.size() < own || header_size(package) != own || package.size() < own) return false;
  if (at(package, EI_CLASS) != at(own_header, EI_CLASS) || at(package, EI_DATA) != at(own_header, EI_DATA) ||
      at(package, EI_VERSION) != EV_CURRENT) {
    return false;
  }
  const size_t type = EI_NIDENT, machine = EI_NIDENT + 2;
  // A position-independent program is a shared object (ET_DYN).
  if (half(package, type) != ET_EXEC && half(package, type) != ET_DYN) return false;
  return half(package, machine) == half(own_header, machine);
}

std::vector<std::string> restart_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  if (args.empty()) return {std::string(kRestartArgument)};
  out.push_back(args[0]);
  out.emplace_back(kRestartArgument);
  const std::vector<std::string> links = links_among(args, std::string(context::kLinkScheme));
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kRestartArgument || std::find(links.begin(), links.end(), args[i]) != links.end()) continue;
    out.push_back(args[i]);
  }
  return out;
}

UpdaterOptions this_run(std::vector<std::string> argv) {
  UpdaterOptions o;
  std::error_code ec;
  o.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  o.args = std::move(argv);
  o.version = std::string(context::kVersion);
  utsname u{};
  if (::uname(&u) == 0) o.arch = u.machine;
  return o;
}

Result<std::unique_ptr<Updater>> LinuxUpdaterFactory::make(const json::Json& settings) {
  const json::Json* key_text = settings.is_object() && settings.contains("pubkey") ? &settings["pubkey"] : nullptr;
  if (!key_text || !key_text->is_string()) return fail("this build has no update key");
  auto key = minisign::read_public_key(key_text->get<std::string>());
  if (!key) return fail("the update key is not a minisign public key: " + key.error());
  const json::Json* endpoints = settings.contains("endpoints") ? &settings["endpoints"] : nullptr;
  if (!endpoints || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string()) {
    return fail("this build names no update endpoint");
  }
  if (options_.executable.empty()) return fail("the program's own file can't be found");
  const std::string endpoint =
      context::fill_endpoint((*endpoints)[0].get<std::string>(), options_.target, options_.arch, options_.version);
  http::Client::Options client_options;
  client_options.timeout = options_.download_timeout;
  auto client = http::Client::build(client_options);
  if (!client) return std::move(client).take_error();
  return std::unique_ptr<Updater>(std::make_unique<LinuxUpdater>(options_, *key, endpoint, std::move(client).value()));
}

void LinuxUpdaterFactory::remove_leftovers() {
  const std::filesystem::path& target = options_.executable;
  if (target.empty()) return;
  const std::string partial = hidden_name(target, kPartial), kept = hidden_name(target, kKept);
  std::error_code ec;
  std::filesystem::directory_iterator it(target.parent_path(), ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const bool ours = (name.starts_with(partial) && name.size() == partial.size() + kUniqueChars) ||
                      (name.starts_with(kept) && name.size() == kept.size() + kUniqueChars);
    std::error_code ignored;
    if (ours && entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace morva::platform::desktop
