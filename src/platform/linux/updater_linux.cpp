#include "platform/linux/updater_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "context.h"
#include "http/client.h"
#include "minisign.h"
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

Status execv_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return fail("can't start " + program.string() + ": " + os_text(errno));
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
    return VerifiedPackage{offered, std::vector<uint8_t>(answer->body.begin(), answer->body.end())};
  }

  std::optional<InstallError> install(const VerifiedPackage& package) override {
    const std::string_view bytes(reinterpret_cast<const char*>(package.bytes.data()), package.bytes.size());
    // Checked once more here, so that nothing but bytes that carry a valid
    // signature ever replaces the program, whoever built the package.
    if (auto st = release::check_package(key_, package.release, bytes, running()); !st) {
      return InstallError{st.error(), 0};
    }
    const std::filesystem::path& target = options_.executable;
    const std::filesystem::path dir = target.parent_path();
    std::string name = target.filename().string();
    name.insert(0, 1, '.');
    name.append(".update-XXXXXX");
    std::string temp = (dir / name).string();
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
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      return discard(os_failure("can't replace " + target.string(), errno));
    }
    // The rename itself reaches the disk with the directory.
    Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) (void)::fsync(d.fd);
    return std::nullopt;
  }

  Status restart() override {
    auto exec = options_.exec ? options_.exec : execv_program;
    return exec(options_.executable, options_.args);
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

  UpdaterOptions options_;
  minisign::PublicKey key_;
  std::string endpoint_;
  std::shared_ptr<http::Client> client_;
};

}  // namespace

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

}  // namespace morva::platform::desktop
