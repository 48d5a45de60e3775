/*
 * Exercises the Linux updater through check, download, trial start, replacement and restart, with
 * real files in temporary directories and a fake service on the other end. Most tests set up an
 * installed program, let the service offer a signed package, run some or all of those steps, and
 * then look at the bytes, mode and number of files left beside the program. Options and offers
 * have to be set before the updater or the application is built from them. The outermost restart
 * is replaced by a recorder or a failing stub, while trial starts run real processes. Steps that
 * would change the test process for good, such as mounts, system-call filters and exec, run in
 * forked children that report back by pipe or exit status.
 */
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <elf.h>
#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fixtures.h"
#include "fakes/platform_fakes.h"
#include "fakes/service.h"
#include "fakes/shell_fake.h"
#include "fakes/signing.h"
#include "platform/linux/updater_linux.h"
#include "app/app.h"
#include "minisign.h"
#include "release.h"
#include "app/self_update.h"

using morva::platform::Release;
using morva::platform::desktop::LinuxUpdaterFactory;
using morva::platform::desktop::UpdaterOptions;
using morva::testing::json_answer;
using morva::testing::machine_arch;
using morva::testing::SigningKey;
using morva::testing::TempDir;
using morva::testing::text_answer;
using nlohmann::json;

namespace {

// The running test program's ELF header: packages that start with it are
// programs for this machine.
std::string own_header() {
  // The string has its full size before the read, so the result is as long as an Elf64_Ehdr, 64
  // bytes, whatever the read delivers.
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(sizeof(Elf64_Ehdr), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return head;
}
// The body is plain text behind a real header: enough for contents that are compared or checked by
// header, not for a package that has to pass a trial start.
std::string program(const std::string& body) { return own_header() + body; }

// A program for this machine that does what `line` says when asked for its
// version (tests/linux/update_candidate.cpp).
std::string candidate(const std::string& line) {
  // The leading newline belongs to the mark the candidate searches for, and it takes the last
  // match in its file, so the appended line wins over the mark's own text inside the binary. The
  // closing newline ends the line it reads.
  return morva::testing::read_file(MORVA_UPDATE_CANDIDATE).value_or("") + "\nmorva-candidate: " + line + "\n";
}

// The installed program is only compared, never started, so a header with text will do. The new
// one must be a complete program, because an installation runs it and asks for its version before
// it replaces anything.
const std::string kOld = program("the running program 0.4.0");
const std::string kNew = candidate("version 0.5.0");

// This is the bare text of the install error. The command puts "Morva Timer couldn't update: "
// before it, so tests that go through the command add that prefix and tests that call the updater
// directly do not.
const std::string kReplacedOnDiskText =
    "the program's file was replaced on disk since it started, perhaps by another installation. Quit Morva Timer and "
    "open it again.";

// The public half of this key goes into the updater's settings, so only its signatures are
// accepted. The second key makes signatures that are well formed but not by the expected signer.
const SigningKey& key() { return SigningKey::first(); }
const SigningKey& other_key() { return SigningKey::second(); }

// An installed program 0.4.0 in a directory of its own, the fake service's
// update endpoint, and a restart that only records what it would execute.
struct Installed {
  // The file must exist before its mode is set and before the hard link is made. The mode 0750 is
  // an uncommon one on purpose of the checks: a replacement that got a default mode instead of the
  // old program's would show.
  Installed() {
    dir.write("morva-timer", kOld);
    std::filesystem::permissions(exe(), std::filesystem::perms(0750));
    options.executable = exe();
    // The file the program "runs from": the one at the path when it started.
    std::filesystem::create_hard_link(exe(), image.path / "running");
    // A hard link shares the inode, so it goes on naming the original file when something else is
    // renamed over the program's path; comparing the two tells whether the program was replaced.
    // It lives in a second directory so that it does not count in files(), and both directories
    // must be on one file system for the link to work.
    options.running_image = image.path / "running";
    options.args = {"morva-timer", "--autostart"};
    options.version = "0.4.0";
    options.arch = machine_arch();
    options.check_timeout = std::chrono::seconds(5);
    options.download_timeout = std::chrono::seconds(5);
    options.trial_timeout = std::chrono::seconds(60);  // a busy machine starts programs slowly
    // Unlike a real exec this returns, so a test can go on and look at what was recorded. The
    // lambda holds this object's address; the mutex member keeps Installed from being copied or
    // moved, so that address stays right while the object lives.
    options.exec = [this](const std::filesystem::path& program, const std::vector<std::string>& args) {
      std::lock_guard g(m);
      restarted.emplace_back(program, args);
      return morva::Status(morva::ok());
    };
  }

  std::filesystem::path exe() const { return dir.path / "morva-timer"; }
  std::string installed() const { return dir.read("morva-timer").value_or(""); }
  // The placeholders in double braces are left for the updater to fill. On an x86-64 machine, for
  // example, the query should end up naming target linux, that architecture and version 0.4.0. The
  // key is a parameter so that a test can pass one that does not parse.
  json settings(const std::string& pubkey) const {
    return {{"endpoints", {svc.base_url() + "/api/v1/timer/update?target={{target}}&arch={{arch}}&version={{current_version}}"}},
            {"pubkey", pubkey}};
  }
  // Builds a new updater from the options as they are at this call, so changes to the options must
  // come first. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::unique_ptr<morva::platform::Updater> updater() {
    auto made = LinuxUpdaterFactory(options).make(settings(key().public_base64()));
    EXPECT_TRUE(made.ok()) << made.error();
    return std::move(made).value();
  }
  // Offers `bytes` signed as `signed_version` (by `by`), described as
  // `offered_version`; `edit` may change the lines of the signature file.
  void offer(const std::string& bytes, const std::string& signed_version, const std::string& offered_version,
             const SigningKey& by = key(), const std::string& target = "linux",
             const std::function<void(std::vector<std::string>&)>& edit = {}) {
    // The address carries the signed version, not the offered one. A test that replaces the answer
    // for a package must therefore use the signed version in the path.
    const std::string url = svc.base_url() + "/packages/morva-timer-" + signed_version;
    auto s = by.sign(bytes, signed_version, url, target, machine_arch());
    // Only the description is changed here, after signing. Signing as 0.3.0 and offering as 0.5.0
    // thus gives a valid signature over a trusted comment that contradicts the description.
    s.release["version"] = offered_version;
    if (edit) {
      std::vector<std::string> lines;
      std::istringstream in(s.signature);
      // The signature file is taken apart into lines so that `edit` can change one: index 1 holds
      // the encoded key id and signature, index 2 the trusted comment. The lines are joined again
      // with a newline after each and encoded as the description wants them.
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      edit(lines);
      std::string file;
      for (const auto& l : lines) file += l + "\n";
      s.release["signature"] = morva::testing::base64(file);
    }
    svc.set_release(s.release);
    svc.serve_file("/packages/morva-timer-" + signed_version, bytes);
  }
  // An updater that has found and downloaded the offered 0.5.0.
  struct Fetched {
    std::unique_ptr<morva::platform::Updater> updater;
    morva::platform::VerifiedPackage package;
  };
  // A failure is recorded but does not end the test, since this returns a value. The package then
  // stays empty, so callers that depend on it check its bytes before they go on.
  Fetched fetch_new() {
    offer(kNew, "0.5.0", "0.5.0");
    Fetched f{updater(), {}};
    auto offered = f.updater->check({});
    EXPECT_TRUE(offered.ok() && *offered);
    if (!offered.ok() || !*offered) return f;
    auto package = f.updater->download(**offered, {});
    EXPECT_TRUE(package.ok()) << package.error();
    if (package.ok()) f.package = *package;
    return f;
  }
  // The contents of the hidden files beside the program.
  std::vector<std::string> hidden() const {
    // Directory order is not defined, so comparing the result with a list is reliable only while
    // at most one hidden file is expected.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
      if (e.path().filename().string().starts_with(".")) out.push_back(dir.read(e.path().filename().string()).value_or(""));
    }
    return out;
  }
  // Counts every entry directly in the program's directory, hidden ones too. One means the program
  // alone, with no leftover; two after an installation means the new program and the kept old one.
  size_t files() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path), {}));
  }

  TempDir dir, image;
  morva::testing::FakeService svc;
  UpdaterOptions options;
  std::mutex m;
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> restarted;
};

// The application with this updater, its watcher 20 seconds on: the offered
// update has been downloaded and waits.
struct Watched {
  // The factory is built from the options here, so a test must set timeouts, hooks and its exec
  // stub before it creates this. The offer must be in place too, because moving the clock starts
  // the check.
  explicit Watched(const Installed& i) : factory(i.options), app(shell, clock) {
    app.updater = &factory;
    app.plugins = json{{"updater", i.settings(key().public_base64())}};
    morva::updater::watch(app, [this](const std::string& v) { ready.set_value(v); });
    // The watcher sleeps on the manual clock in another thread. Waiting until it is registered
    // there makes sure that the advance reaches it; the 20 seconds pass without any real delay.
    if (clock.wait_for_waiters(1)) clock.advance(std::chrono::seconds(20));
  }
  // The version the watcher made ready; empty when none came in time.
  std::string version() {
    // A promise hands out its future only once, so call this once for each Watched. The ten
    // seconds are real time, for the check and the download from the fake service.
    auto f = ready.get_future();
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : "";
  }

  // Members are destroyed in reverse order, so the application, declared last, goes before the
  // shell, clock, promise and factory that it or its watcher refers to. Keep `app` at the end.
  morva::testing::ShellFake shell;
  morva::runtime::ManualClock clock;
  std::promise<std::string> ready;
  LinuxUpdaterFactory factory;
  morva::app::App app;
};

// An installation run in a child process once `confine` has set the child
// up (a mount of its own, a system-call filter); when it cannot, the test
// skips.
struct InstalledInChild {
  // While this is false `failed` says nothing, and an empty `failed` must not be read as a
  // successful installation.
  bool confined = false;
  std::optional<morva::platform::InstallError> failed;
};
// A private mount namespace and a system-call filter cannot simply be taken back, so they are
// confined to a forked child, which works on a copy of the updater and the package. Changes to
// files are seen by the parent; changes to the updater's own state are not. The outcome comes back
// through a pipe.
InstalledInChild install_in_child(morva::platform::Updater& updater, const morva::platform::VerifiedPackage& package,
                                  const std::function<bool()>& confine) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // Status 77 is set apart for a failed set-up, so that the parent can tell it from an
    // installation that was refused. _exit skips the destructors and exit handlers the child
    // shares with the test program, which would otherwise remove the parent's temporary
    // directories.
    if (!confine()) ::_exit(77);
    const auto failed = updater.install(package);
    // The report is two ints followed by the text without a length, as the end of the pipe marks
    // its end. A read-only directory, for example, sends 1 and EROFS (30) and then the message;
    // success sends 0 and 0 and no text.
    const int head[2] = {failed ? 1 : 0, failed ? failed->os_error : 0};
    const std::string text = failed ? failed->text : "";
    (void)!::write(report[1], head, sizeof head);
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[512];
  // Reading to the end before waiting keeps a child with a long message from blocking on a full
  // pipe. The end is only seen because the parent has closed its own writing side. After a failed
  // fork nothing is read.
  for (ssize_t n; child > 0 && (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  InstalledInChild out;
  int head[2];
  // A child that ended before it could send both ints also counts as not confined, so the copy out
  // of `said` below stays within what was received.
  out.confined = child > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 77) && said.size() >= sizeof head;
  if (!out.confined) return out;
  std::memcpy(head, said.data(), sizeof head);
  if (head[0]) out.failed = morva::platform::InstallError{said.substr(sizeof head), head[1]};
  return out;
}

// Makes every later renameat2 that would swap two files fail as it does on
// a file system that cannot (NFS): with EINVAL.
bool refuse_swaps() {
  // The flags are renameat2's fifth argument, index 4, and each argument takes 8 bytes while the
  // filter loads 4 at a time. The arguments start at byte 16, so the low half lies at 16 + 32 = 48
  // on a little-endian machine and at 52 on a big-endian one.
  constexpr uint32_t flags = offsetof(seccomp_data, args) + 4 * sizeof(uint64_t) +
                             (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : sizeof(uint32_t));
  // The jump counts skip instructions from the next one. Another system call skips three and lands
  // on the final allow; a renameat2 without RENAME_EXCHANGE skips one and lands there too. Only a
  // swap falls through to the error, so plain renames still work. Adding an instruction means
  // recounting the jumps.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // The first call must come first: without it the kernel refuses a filter from a process that has
  // no special rights. Neither setting can be undone, so this belongs in a child process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

TEST(LinuxUpdater, NoUpdateWhenTheEndpointAnswers204) {
  Installed i;
  // The result has three outcomes: an error, success with nothing inside, and success with a
  // release. That is why tests check ok() first and then the value within; here success must hold
  // nothing.
  auto offered = i.updater()->check({});
  ASSERT_TRUE(offered.ok()) << offered.error();
  EXPECT_FALSE(*offered);
  const auto asked = i.svc.requests_to("/api/v1/timer/update");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].query, "target=linux&arch=" + machine_arch() + "&version=0.4.0");
  // The query goes out without the account's credentials.
  EXPECT_FALSE(asked[0].header("authorization"));
}

TEST(LinuxUpdater, InstallsANewerSignedPackageOverTheProgramAndRestartsIt) {
  Installed i;
  i.offer(kNew, "0.5.0", "0.5.0");
  auto updater = i.updater();
  auto offered = updater->check({});
  ASSERT_TRUE(offered.ok()) << offered.error();
  ASSERT_TRUE(*offered);
  EXPECT_EQ((*offered)->version, "0.5.0");
  auto package = updater->download(**offered, {});
  ASSERT_TRUE(package.ok()) << package.error();
  EXPECT_EQ(i.installed(), kOld);  // nothing is written before the installation

  // install returns an optional error, so an empty result is success and EXPECT_FALSE is the check
  // for it.
  EXPECT_FALSE(updater->install(*package));
  EXPECT_EQ(i.installed(), kNew);
  EXPECT_EQ(std::filesystem::status(i.exe()).permissions(), std::filesystem::perms(0750));
  // The old program is kept under a hidden name until the new one has started.
  ASSERT_EQ(i.files(), 2u);
  // The package comes as bytes without a mode, so the 0750 seen above must have been carried over
  // from the old program.
  EXPECT_EQ(i.hidden(), (std::vector<std::string>{kOld}));

  ASSERT_TRUE(updater->restart().ok());
  ASSERT_EQ(i.restarted.size(), 1u);
  EXPECT_EQ(i.restarted[0].first, i.exe());
  // The marker goes right after the program's name and the other arguments follow in their order.
  EXPECT_EQ(i.restarted[0].second, (std::vector<std::string>{"morva-timer", "--restarted", "--autostart"}));

  // The new program's start removes the kept one.
  LinuxUpdaterFactory(i.options).remove_leftovers();
  EXPECT_EQ(i.files(), 1u);
  EXPECT_EQ(i.installed(), kNew);
}

TEST(LinuxUpdater, AProgramThatCannotStartIsReplacedByTheOldOneAgain) {
  Installed i;
  i.offer(kNew, "0.5.0", "0.5.0");
  i.options.exec = [](const std::filesystem::path& p, const std::vector<std::string>&) {
    // The new program passes its trial and takes the old one's place before this is called, so the
    // failure comes at the last step and the replacement has to be taken back.
    return morva::Status(morva::fail("can't start " + p.string() + ": Exec format error"));
  };
  Watched w(i);
  ASSERT_EQ(w.version(), "0.5.0");
  morva::app::App& app = w.app;

  // The second round shows that the update is still waiting after a failure and that the first one
  // left the directory as it was: old bytes, old mode, a single file.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto failed = morva::updater::install(app);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Morva Timer couldn't update: can't start " + i.exe().string() + ": Exec format error");
    EXPECT_EQ(i.installed(), kOld);
    EXPECT_EQ(std::filesystem::status(i.exe()).permissions(), std::filesystem::perms(0750));
    EXPECT_EQ(i.files(), 1u);
  }
}

// The library a package needs is missing, the package is half a program or
// a library, it hangs: it passes every check before it runs, so it is run
// from its hidden file first and replaces nothing when it does not answer
// its version; the update keeps waiting.
TEST(LinuxUpdater, ANewProgramThatDoesNotStartHereReplacesNothing) {
  std::string library;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line) && library.empty();) {
    // A line of the maps file ends in the mapped file's path, so everything from the first slash
    // is the path. The library is a real ELF file for this machine, which gets it past the header
    // check and leaves the refusal to the trial.
    if (const size_t at = line.find('/'); at != std::string::npos && line.find("/libcurl.so.4") != std::string::npos) {
      library = morva::testing::read_file(line.substr(at)).value_or("");
    }
  }
  ASSERT_FALSE(library.empty()) << "libcurl.so.4 is not mapped";
  const std::string could_not = "Morva Timer couldn't update: the new version couldn't start on this computer: ";
  struct Case {
    const char* name;
    std::string package;
    std::string error;  // the start of the command's error
    // Only the program that hangs has to wait its limit out, so it alone gets a short one. For the
    // others 60 seconds is just a bound for a slow machine.
    std::chrono::milliseconds limit = std::chrono::seconds(60);
  };
  const Case cases[] = {
      {"a library it needs is missing", candidate("exit 127"), could_not + "it ended with status 127"},
      {"it crashes", candidate("crash"), could_not + "it was ended by SIGSEGV"},
      {"it hangs", candidate("hang"), could_not + "it did not answer in time", std::chrono::milliseconds(300)},
      {"it prints without end", candidate("chatter"), could_not + "it printed more than its version"},
      {"it is another version", candidate("version 0.6.0"),
       "Morva Timer couldn't update: the new program says it is version 0.6.0, not 0.5.0"},
      {"it prints no version", candidate("version (none)"), could_not + "it did not print its version"},
      {"half of the program", kNew.substr(0, kNew.size() / 2), could_not},
      {"a shared library", library, could_not},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed i;
    // This must be set before Watched copies the program through its set-up: the factory below is
    // made from the options as they stand then.
    i.options.trial_timeout = c.limit;
    i.offer(c.package, "0.5.0", "0.5.0");
    Watched w(i);
    ASSERT_EQ(w.version(), "0.5.0");
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto failed = morva::updater::install(w.app);
      ASSERT_FALSE(failed.ok());
      // rfind with position 0 tests for a prefix. For the half program and the library only the
      // common start is fixed, since the way they end is up to the system.
      EXPECT_EQ(failed.error().rfind(c.error, 0), 0u) << failed.error();
      EXPECT_EQ(i.installed(), kOld);
      EXPECT_EQ(i.files(), 1u);
      EXPECT_TRUE(i.restarted.empty());
    }
  }
}

// Whether the process has ended: gone, or a zombie nobody has reaped yet.
bool process_ended(pid_t pid) {
  // The line reads like "4211 (candidate) Z 1 ...". A name may itself contain spaces and brackets,
  // so the last closing bracket is the one that counts: here it is at index 15 and the state
  // letter two further, at 17. A line too short to hold a state counts as ended.
  const auto stat = morva::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const size_t name_end = stat->rfind(')');
  return name_end == std::string::npos || stat->size() < name_end + 3 || (*stat)[name_end + 2] == 'Z' ||
         (*stat)[name_end + 2] == 'X';
}

// A new program in `dir` that leaves a process behind as `how` says, names
// it in the file "stays" there, then does what `then` says.
std::filesystem::path leaving(const TempDir& dir, const std::string& how, const std::string& then) {
  // The candidate splits this line at spaces, so the directory's path must contain none. In "leave
  // group /t/stays hang" the file starts at 12 and the rest at 21, which gives "group", "/t/stays"
  // and "hang".
  dir.write("candidate", candidate("leave " + how + " " + (dir.path / "stays").string() + " " + then));
  std::filesystem::permissions(dir.path / "candidate", std::filesystem::perms(0755));
  return dir.path / "candidate";
}

// A new program that leaves a process behind holding its standard output,
// in its process group or out of it (a session of its own, a daemon whose
// parent is gone): the trial goes by the program itself, and nothing it
// started is left when the trial is over, whatever the outcome.
TEST(LinuxUpdater, NothingStartedByATrialOutlivesIt) {
  const std::string could_not = "the new version couldn't start on this computer: ";
  struct Case {
    const char* name;
    std::string then;   // what the program does once the process stays
    std::string error;  // empty: it passes
    std::chrono::milliseconds limit = std::chrono::seconds(60);
  };
  const Case cases[] = {
      {"it answers", "version 0.5.0", ""},
      {"it fails", "exit 127", could_not + "it ended with status 127"},
      // Long enough for the process to be started and named on a busy machine.
      {"it hangs", "hang", could_not + "it did not answer in time", std::chrono::seconds(2)},
  };
  for (const std::string how : {"group", "session", "daemon"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(how + ": " + c.name);
      TempDir dir;
      // This calls the trial directly, with no installation around it, so the errors come without
      // the command's prefix and can be compared whole.
      const auto tried = morva::platform::desktop::starts_as(leaving(dir, how, c.then), "0.5.0", c.limit);
      if (c.error.empty()) {
        EXPECT_TRUE(tried.ok()) << tried.error();
      } else {
        ASSERT_FALSE(tried.ok());
        EXPECT_EQ(tried.error(), c.error);
      }
      // The file proves that there was a process to end; without this check the test would also
      // pass if the candidate had never started one.
      const auto named = dir.read("stays");
      ASSERT_TRUE(named) << "the program left nothing behind";
      const pid_t stays = std::stoi(*named);
      // Gone by the time the trial's outcome is known.
      EXPECT_TRUE(process_ended(stays)) << "the process outlived the trial";
      // Cleans up after a failed check, so that the process does not linger until its own alarm.
      if (!process_ended(stays)) ::kill(stays, SIGKILL);
    }
  }
}

// The updater ended in the middle of a trial (it crashed, it was killed):
// the trial ends with it, and what the new program left behind goes too.
TEST(LinuxUpdater, ATrialEndsWithTheUpdater) {
  TempDir dir;
  // The program hangs so that the trial is still going on when the updater is killed; one that
  // answered would let the trial finish by itself.
  const std::filesystem::path program = leaving(dir, "daemon", "hang");
  const pid_t updater = ::fork();
  ASSERT_GE(updater, 0);
  if (updater == 0) {
    (void)morva::platform::desktop::starts_as(program, "0.5.0", std::chrono::seconds(60));
    ::_exit(0);
  }
  // The file exists, empty, before the id is written. Waiting for the final newline makes sure
  // that the whole number is there, not only its first digits.
  const bool named = morva::testing::wait_until([&] { return dir.read("stays").value_or("").ends_with('\n'); });
  ::kill(updater, SIGKILL);
  ::waitpid(updater, nullptr, 0);
  ASSERT_TRUE(named) << "the program left nothing behind";
  const pid_t stays = std::stoi(*dir.read("stays"));
  // The killed updater can no longer report that the trial is over, so this polls, where the
  // previous test may look at once.
  EXPECT_TRUE(morva::testing::wait_until([&] { return process_ended(stays); })) << "the process outlived the trial";
  if (!process_ended(stays)) ::kill(stays, SIGKILL);
}

// A file the trial cannot start says why, as the system puts it.
TEST(LinuxUpdater, ATrialThatCannotStartTheProgramSaysWhy) {
  struct Case {
    const char* name;
    std::string file;
    std::filesystem::perms mode;
    int error;
  };
  // The first file is a complete program that lacks only its execute bits, which stops even root.
  // The second has the bits but a content that the kernel does not recognise.
  const Case cases[] = {
      {"not executable", kNew, std::filesystem::perms(0644), EACCES},
      {"not a program", "neither a program nor a script\n", std::filesystem::perms(0755), ENOEXEC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("candidate", c.file);
    std::filesystem::permissions(dir.path / "candidate", c.mode);
    const auto tried = morva::platform::desktop::starts_as(dir.path / "candidate", "0.5.0", std::chrono::seconds(60));
    ASSERT_FALSE(tried.ok());
    EXPECT_EQ(tried.error(), std::string("the new version couldn't start on this computer: ") + std::strerror(c.error));
  }
}

// Another build moved over the program's path while it ran (a package
// manager's upgrade, a newer version installed some other way) is not this
// program's to replace, whether it came before the installation or at the
// very moment the package was to take the program's place.
TEST(LinuxUpdater, AProgramReplacedOnDiskIsLeftAsItIs) {
  // It starts with a valid header for this machine, so it is refused for being another file and
  // not for being no program.
  const std::string other = program("another build 0.6.0");
  auto move_other_in = [&](Installed& i) {
    i.dir.write("other", other);
    // The rename puts a different inode at the program's path, while the hard link in the other
    // directory still names the one that was started.
    std::filesystem::rename(i.dir.path / "other", i.exe());
  };
  for (const bool at_the_moment : {false, true}) {
    SCOPED_TRACE(at_the_moment ? "just before the replacement" : "before the installation");
    Installed i;
    i.offer(kNew, "0.5.0", "0.5.0");
    bool moved = false;
    if (at_the_moment) {
      i.options.before_replace = [&] {
        // The hook may run on both attempts, but the other build is moved in only once. On the
        // second attempt it is already there from the start, so the loop covers the early
        // detection as well.
        if (!std::exchange(moved, true)) move_other_in(i);
      };
    }
    Watched w(i);
    ASSERT_EQ(w.version(), "0.5.0");
    if (!at_the_moment) move_other_in(i);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto failed = morva::updater::install(w.app);
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error(), "Morva Timer couldn't update: " + kReplacedOnDiskText);
      EXPECT_EQ(i.installed(), other);
      EXPECT_EQ(i.files(), 1u);
      EXPECT_TRUE(i.restarted.empty());
    }
  }
}

TEST(LinuxUpdater, OnlyAProgramForThisMachineReplacesTheRunningOne) {
  // Overwrites bytes in place and keeps the length, so each such package differs from the good one
  // in a single header field.
  auto with = [](size_t at, std::string bytes) {
    std::string p = kNew;
    p.replace(at, bytes.size(), bytes);
    return p;
  };
  auto half = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  uint16_t own_machine;
  // The header begins with EI_NIDENT = 16 identifying bytes, then the two-byte type at 16 and the
  // two-byte machine at 18. `half` gives its values in this machine's byte order, as the header
  // has them.
  std::memcpy(&own_machine, kNew.data() + EI_NIDENT + 2, sizeof own_machine);
  const std::string as_half_rel = half(ET_REL);
  // Takes whichever of the two is not this machine's: AArch64 on x86-64, and x86-64 everywhere
  // else.
  const std::string as_half_machine = half(own_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64);
  struct Case {
    const char* name;
    std::string package;
    bool runs;
  };
  // The running test's bare header passes, so runs_here goes by the header alone. Forty bytes are
  // fewer than the 64 of a header and must be refused without reading past the end.
  const Case cases[] = {
      {"this program", kNew, true},
      {"the running test itself", own_header(), true},
      {"signed random bytes", std::string("\x93\x11\x08random bytes that are no program at all ...........") + std::string(64, 'x'), false},
      {"a script", "#!/bin/sh\necho 0.5.0\n" + std::string(64, ' '), false},
      {"too short for a header", kNew.substr(0, 40), false},
      {"another machine", with(EI_NIDENT + 2, as_half_machine), false},
      {"another class", with(EI_CLASS, std::string(1, own_header()[EI_CLASS] == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64)), false},
      {"another byte order", with(EI_DATA, std::string(1, own_header()[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB)), false},
      {"an object file", with(EI_NIDENT, as_half_rel), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(morva::platform::desktop::runs_here(c.package, own_header()), c.runs);
    if (c.runs) continue;
    // Refused when downloaded, and when installed directly: nothing is written.
    Installed i;
    i.offer(c.package, "0.5.0", "0.5.0");
    auto updater = i.updater();
    auto offered = updater->check({});
    ASSERT_TRUE(offered.ok() && *offered);
    auto package = updater->download(**offered, {});
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error(), "the package is not a program for this machine");
    // Made by hand because the download has just refused it. The bytes are properly signed, so
    // install must look at the header itself and cannot lean on the download's check.
    const morva::platform::VerifiedPackage signed_bytes{**offered, std::vector<uint8_t>(c.package.begin(), c.package.end())};
    auto refused = updater->install(signed_bytes);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text, "the package is not a program for this machine");
    EXPECT_EQ(i.installed(), kOld);
    EXPECT_EQ(i.files(), 1u);
  }
}

TEST(LinuxUpdater, TheRestartCarriesItsMarkerAndNoLink) {
  using morva::platform::desktop::restart_args;
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V args, restart;
  };
  // The marker comes once, right after the program's name, even if it was there before. Links with
  // the morva scheme are dropped in upper or lower case, so a restart does not open them again;
  // other arguments stay, an https address among them.
  const Case cases[] = {
      {"no arguments", {"morva-timer"}, {"morva-timer", "--restarted"}},
      {"at login", {"morva-timer", "--autostart"}, {"morva-timer", "--restarted", "--autostart"}},
      {"started by a link", {"/opt/morva-timer", "morva://open?path=/focus"}, {"/opt/morva-timer", "--restarted"}},
      {"links among other arguments",
       {"morva-timer", "morva://quick-bar", "--autostart", "MORVA://open?path=/x", "https://morva.example/"},
       {"morva-timer", "--restarted", "--autostart", "https://morva.example/"}},
      {"a restart restarted", {"morva-timer", "--restarted", "--autostart"}, {"morva-timer", "--restarted", "--autostart"}},
  };
  for (const auto& c : cases) EXPECT_EQ(restart_args(c.args), c.restart) << c.name;
}

TEST(LinuxUpdater, EveryDescriptorAboveStandardErrorIsMarkedCloseOnExec) {
  // The two rounds take the two ways of finding the open descriptors, so the one through /proc is
  // tested even where close_range exists.
  for (const bool use_close_range : {true, false}) {
    SCOPED_TRACE(use_close_range ? "close_range" : "/proc/self/fd");
    int p[2];
    ASSERT_EQ(::pipe(p), 0);  // no close-on-exec, as a library might open it
    // Noted before the call and compared after it, since the standard descriptors may carry any
    // flags when the test starts; what matters is that they keep them.
    const int std_flags[3] = {::fcntl(0, F_GETFD), ::fcntl(1, F_GETFD), ::fcntl(2, F_GETFD)};
    morva::platform::desktop::mark_close_on_exec(use_close_range);
    EXPECT_TRUE(::fcntl(p[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(p[1], F_GETFD) & FD_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(::fcntl(fd, F_GETFD), std_flags[fd]) << fd;
    ::close(p[0]);
    ::close(p[1]);
  }
}

TEST(LinuxUpdater, TheNewImageInheritsNoDescriptorButTheStandardOnes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    // The fixed number 50 lets the shell script look for this very descriptor, and a copy made by
    // dup2 does not have close-on-exec set. Status 4 means that the set-up or the exec failed, 3
    // that the descriptor leaked, 5 that standard error was lost.
    if (fd < 0 || ::dup2(fd, 50) != 50) ::_exit(4);
    (void)morva::platform::desktop::exec_in_place(
        "/bin/sh", {"sh", "-c", "[ -e /proc/self/fd/50 ] && exit 3; [ -e /proc/self/fd/2 ] || exit 5; exit 0"});
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a descriptor leaked into the new image";
}

TEST(LinuxUpdater, TheStartRemovesOnlyWhatAnInstallationLeftBehind) {
  Installed i;
  // A leftover is named with a dot, the program's name, "update" or "previous", and six
  // characters. The names to keep each miss one part: three or seven characters at the end,
  // another program's name, or no dot.
  const std::vector<std::string> stale = {".morva-timer.update-a1B2c3", ".morva-timer.previous-Zz9yX8"};
  const std::vector<std::string> kept = {"morva-timer", ".morva-timer.update-abc", ".morva-timer.update-abc1234",
                                         ".other.update-a1B2c3", "morva-timer.update-a1B2c3", "settings.json"};
  for (const auto& name : stale) i.dir.write(name, std::string(4096, 'p'));
  for (const auto& name : kept) {
    if (name != "morva-timer") i.dir.write(name, "x");
  }
  // The name fits the pattern with its six characters, so only its being a directory saves it.
  std::filesystem::create_directory(i.dir.path / ".morva-timer.update-dir123");
  LinuxUpdaterFactory(i.options).remove_leftovers();
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(i.dir.path / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(i.dir.path / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(i.dir.path / ".morva-timer.update-dir123"));
  EXPECT_EQ(i.installed(), kOld);
}

TEST(LinuxUpdater, TheWholeRoadFromTheWatcherToTheRestart) {
  Installed i;
  i.offer(kNew, "0.5.0", "0.5.0");
  // Nothing is replaced while the update waits; the installation and the single restart come from
  // the command below.
  Watched w(i);
  EXPECT_EQ(w.version(), "0.5.0");
  morva::app::App& app = w.app;
  EXPECT_TRUE(morva::updater::install(app).ok());
  EXPECT_EQ(i.installed(), kNew);
  EXPECT_EQ(i.restarted.size(), 1u);
}

TEST(LinuxUpdater, RefusesEveryPackageThatDoesNotHold) {
  struct Case {
    const char* name;
    // Runs before the updater is built, so a case may change the options as well as the offer.
    std::function<void(Installed&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"a bad signature",
       [](Installed& i) {
         i.offer(kNew, "0.5.0", "0.5.0");
         // The signature was made over the original bytes; serving longer ones afterwards leaves
         // the description and the signature intact and makes only the package wrong.
         i.svc.serve_file("/packages/morva-timer-0.5.0", kNew + " with something added");
       },
       "the package's signature does not match it"},
      {"another key", [](Installed& i) { i.offer(kNew, "0.5.0", "0.5.0", other_key()); },
       "the package was signed with the key"},
      {"a wrong key id",
       [](Installed& i) {
         i.offer(kNew, "0.5.0", "0.5.0", key(), "linux", [](std::vector<std::string>& lines) {
           // The decoded line holds two bytes for the algorithm, eight for the key id and then the
           // signature, so byte 5 is inside the key id. Changing one bit names another key and
           // leaves the signature itself as it was.
           std::string bytes = *morva::minisign::base64_decode(lines.at(1));
           bytes[5] = static_cast<char>(bytes[5] ^ 0x20);
           lines[1] = morva::testing::base64(bytes);
         });
       },
       "the package was signed with the key"},
      {"a changed trusted comment",
       [](Installed& i) {
         i.offer(kNew, "0.5.0", "0.5.0", key(), "linux", [](std::vector<std::string>& lines) {
           // The trusted comment is covered by a second signature, so an added note must be
           // noticed even though version, target and architecture still read correctly.
           lines.at(2) = "trusted comment: version:0.5.0 target:linux arch:" + machine_arch() + " note:x";
         });
       },
       "the signature's trusted comment has been changed"},
      {"an old signed package offered as newer", [](Installed& i) { i.offer(kOld, "0.3.0", "0.5.0"); },
       "the package is signed as 0.3.0, not as the offered 0.5.0"},
      {"the running version offered as newer", [](Installed& i) { i.offer(kOld, "0.4.0", "0.5.0"); },
       "the package is signed as 0.4.0, not as the offered 0.5.0"},
      {"a package for another system", [](Installed& i) { i.offer(kNew, "0.5.0", "0.5.0", key(), "windows"); },
       "the package is for windows"},
      {"a package that isn't there",
       [](Installed& i) {
         i.offer(kNew, "0.5.0", "0.5.0");
         i.svc.script("/packages/morva-timer-0.5.0", json_answer(404, {{"error", "not_found"}}));
       },
       "the package's address answered 404"},
      {"a package larger than the program takes",
       [](Installed& i) {
         // One byte less than the package, the tightest limit that must refuse it.
         i.options.max_package = kNew.size() - 1;
         i.offer(kNew, "0.5.0", "0.5.0");
       },
       "the answer is larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed i;
    c.arrange(i);
    auto updater = i.updater();
    auto offered = updater->check({});
    // The check succeeds in every case, because the description alone looks right; each fault must
    // come out in the download.
    ASSERT_TRUE(offered.ok()) << offered.error();
    ASSERT_TRUE(*offered);
    auto package = updater->download(**offered, {});
    ASSERT_FALSE(package.ok());
    EXPECT_EQ(package.error().rfind(c.error, 0), 0u) << package.error();
    EXPECT_EQ(i.installed(), kOld);
    EXPECT_EQ(i.files(), 1u);
  }
}

TEST(LinuxUpdater, NothingNewerOrNoUsableAnswerIsNoUpdate) {
  struct Case {
    const char* name;
    std::optional<morva::testing::Answer> answer;  // none: a signed offer of `offered`
    std::string offered;
    std::string error;  // empty: no update and no error
  };
  // The first four follow the precedence of semantic versions: a pre-release such as 0.4.0-rc.1
  // comes before 0.4.0, and build metadata does not count, so 0.4.0+1 equals it. The rest are
  // answers that must give an error and not pass as "no update".
  const Case cases[] = {
      {"the same version", {}, "0.4.0", ""},
      {"an older version", {}, "0.3.9", ""},
      {"a pre-release of the running version", {}, "0.4.0-rc.1", ""},
      {"build metadata only", {}, "0.4.0+1", ""},
      {"a 500", json_answer(500, {{"error", "oops"}}), "", "the update endpoint answered 500"},
      {"invalid JSON", text_answer(200, "{\"version\": "), "", "the release description is not JSON"},
      {"a description without a signature", json_answer(200, {{"version", "0.5.0"}, {"url", "http://x/p"}}), "",
       "the release description is incomplete"},
      {"a package address that is not http",
       json_answer(200, {{"version", "0.5.0"}, {"url", "file:///etc/passwd"}, {"signature", "c2ln"}}), "",
       "the package's address is not an http or https URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed i;
    if (c.answer) {
      i.svc.script("/api/v1/timer/update", *c.answer);
    } else {
      i.offer(kOld, c.offered, c.offered);
    }
    auto offered = i.updater()->check({});
    if (c.error.empty()) {
      ASSERT_TRUE(offered.ok()) << offered.error();
      EXPECT_FALSE(*offered);
    } else {
      ASSERT_FALSE(offered.ok());
      EXPECT_EQ(offered.error().rfind(c.error, 0), 0u) << offered.error();
    }
    // A check that offers nothing must not have fetched the package either.
    EXPECT_TRUE(i.svc.requests_to("/packages/morva-timer-" + c.offered).empty());
  }
}

TEST(LinuxUpdater, ASignedPackageThatIsNotNewerIsRefusedEvenWhenAskedForDirectly) {
  Installed i;
  for (const std::string version : {"0.4.0", "0.3.9", "0.4.0-rc.1"}) {
    const std::string url = i.svc.base_url() + "/packages/morva-timer-" + version;
    auto signed_release = key().sign(kOld, version, url);
    // The description is read directly, without a check, which would have held it back as not
    // newer. The download thus gets a release that is correctly signed and must compare the
    // versions itself.
    auto release = *morva::release::read_release(signed_release.release.dump());
    i.svc.serve_file("/packages/morva-timer-" + version, kOld);
    auto package = i.updater()->download(release, {});
    ASSERT_FALSE(package.ok()) << version;
    EXPECT_EQ(package.error(), "the package's version " + version + " is not newer than 0.4.0");
  }
  EXPECT_EQ(i.installed(), kOld);
}

TEST(LinuxUpdater, InstallsOnlyBytesThatCarryTheSignature) {
  Installed i;
  auto [updater, package] = i.fetch_new();
  ASSERT_TRUE(updater);
  package.bytes.push_back('!');
  // The download verified the package, but its bytes were changed in memory since. The
  // installation has to verify again what it is about to write.
  auto refused = updater->install(package);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->text, "the package's signature does not match it");
  EXPECT_EQ(i.installed(), kOld);
  EXPECT_EQ(i.files(), 1u);
}

TEST(LinuxUpdater, BuildingNeedsAKeyAnEndpointAndTheProgramsFile) {
  Installed i;
  struct Case {
    const char* name;
    json settings;
    std::string error;
  };
  // Each case spoils one setting. The errors come from make, before any request is sent.
  const Case cases[] = {
      {"no key", json{{"endpoints", {"http://x"}}}, "this build has no update key"},
      {"a key that is not one", i.settings("c2ln"), "the update key is not a minisign public key"},
      {"no endpoint", json{{"pubkey", key().public_base64()}}, "this build names no update endpoint"},
  };
  for (const auto& c : cases) {
    auto made = LinuxUpdaterFactory(i.options).make(c.settings);
    ASSERT_FALSE(made.ok()) << c.name;
    EXPECT_EQ(made.error().rfind(c.error, 0), 0u) << made.error();
  }
}

// A read-only file system needs a mount of its own: the installation runs
// in a child process with a private mount namespace in which the program's
// directory is mounted read-only. Without the rights for that, it skips.
TEST(LinuxUpdater, AReadOnlyLocationGivesTheTextThatAsksToMoveTheProgram) {
  Installed i;
  auto [updater, package] = i.fetch_new();
  ASSERT_TRUE(updater && !package.bytes.empty());

  const auto in_child = install_in_child(*updater, package, [&] {
    const std::string d = i.dir.path.string();
    // Root may make a mount namespace directly. Other users need a user namespace with it, in
    // which they have the right to mount; where that is not allowed the child reports 77 and the
    // test skips.
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : (CLONE_NEWUSER | CLONE_NEWNS);
    // The order matters. The mounts are made private first, so that nothing reaches the rest of
    // the system; the directory is then bound to itself to become a mount of its own, and only a
    // remount can make that bind read-only.
    return ::unshare(flags) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  });
  if (!in_child.confined) GTEST_SKIP() << "no private read-only mount here";
  ASSERT_TRUE(in_child.failed);
  const int code = in_child.failed->os_error;
  EXPECT_EQ(code, EROFS);
  EXPECT_EQ(i.installed(), kOld);

  // The same failure, as the command reports it.
  morva::testing::ShellFake shell;
  morva::runtime::ManualClock clock;
  morva::app::App app(shell, clock);
  // The command cannot be run over the child's result, so a scripted updater fails here with the
  // error code the child reported. The code, not the message, has to lead to the read-only text.
  auto script = std::make_shared<morva::testing::UpdaterScript>();
  script->fail_install = morva::platform::InstallError{"can't write in " + i.dir.path.string(), code};
  app.updates.put(morva::updater::Ready{std::make_shared<morva::testing::FakeUpdater>(script), package});
  EXPECT_EQ(morva::updater::install(app).error(), morva::updater::kReadOnlyText);
}

// Where two files cannot be swapped in one step, the package is renamed over
// the program after a last look at what is there; the old program is kept
// under a second name for the restart.
TEST(LinuxUpdater, WhereFilesCannotBeSwappedThePackageIsRenamedOverTheProgram) {
  const std::string other = program("another build 0.6.0");
  for (const bool moved_in : {false, true}) {
    SCOPED_TRACE(moved_in ? "another build moved in at the moment" : "nothing moved in");
    Installed i;
    if (moved_in) {
      // Runs at the last moment before the replacement. Without a swap the new file cannot be
      // compared after the fact, so the updater's last look must notice the other build.
      i.options.before_replace = [&] {
        i.dir.write("other", other);
        std::filesystem::rename(i.dir.path / "other", i.exe());
      };
    }
    auto [updater, package] = i.fetch_new();
    ASSERT_TRUE(updater && !package.bytes.empty());
    // The filter acts only in the child, so the parent's own file operations and the next round
    // are not affected by it.
    const auto in_child = install_in_child(*updater, package, refuse_swaps);
    if (!in_child.confined) GTEST_SKIP() << "no system-call filter here";
    if (moved_in) {
      ASSERT_TRUE(in_child.failed);
      EXPECT_EQ(in_child.failed->text, kReplacedOnDiskText);
      EXPECT_EQ(i.installed(), other);
      EXPECT_EQ(i.files(), 1u);
      continue;
    }
    EXPECT_FALSE(in_child.failed) << in_child.failed->text;
    EXPECT_EQ(i.installed(), kNew);
    ASSERT_EQ(i.files(), 2u);
    EXPECT_EQ(i.hidden(), (std::vector<std::string>{kOld}));
    // Under the second name, not the package's swapped one.
    bool kept = false;
    // With a swap the old program would end up under the package's hidden "update" name. The
    // "previous" name shows that the road without a swap was taken.
    for (const auto& e : std::filesystem::directory_iterator(i.dir.path)) {
      kept = kept || e.path().filename().string().starts_with(".morva-timer.previous-");
    }
    EXPECT_TRUE(kept);
  }
}

TEST(LinuxUpdater, ThisRunNamesTheRunningExecutable) {
  auto o = morva::platform::desktop::this_run({"updater_linux_test", "--autostart"});
  // This depends on the test binary's own file name, so renaming its build target means changing
  // it here too; the same goes for the version below when the build's version moves on.
  EXPECT_EQ(o.executable.filename(), "updater_linux_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(o.executable));
  EXPECT_EQ(o.args, (std::vector<std::string>{"updater_linux_test", "--autostart"}));
  EXPECT_EQ(o.version, "0.4.0");
  EXPECT_EQ(o.arch, machine_arch());
  EXPECT_EQ(o.target, "linux");
}
