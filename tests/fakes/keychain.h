// An in-memory keychain that records every call and can be told to fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keychain.h"

namespace morva::testing {

class FakeKeychain final : public platform::Keychain {
 public:
  struct Call {
    std::string op;  // "read", "write", "remove", "unlock", "written_at"
    std::string service;
    std::string account;
    std::string value;  // written value, empty otherwise
  };

  Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override;
  Status write(std::string_view service, std::string_view account, std::string_view value) override;
  Status remove(std::string_view service, std::string_view account) override;
  Status unlock(std::string_view service, std::string_view account) override;
  Result<std::optional<std::chrono::system_clock::time_point>> written_at(std::string_view service,
                                                                          std::string_view account) override;

  // While held, reads wait (as for an unlock prompt) until released.
  void hold_reads(bool held);
  // How many reads wait at the moment.
  size_t reads_waiting() const;
  // The same for writes, deletions and unlocks.
  void hold_writes(bool held);
  size_t writes_waiting() const;

  // The next calls of that kind fail with the text until cleared (none).
  void fail_reads(std::optional<std::string> text);
  void fail_writes(std::optional<std::string> text);
  void fail_removes(std::optional<std::string> text);
  void fail_unlocks(std::optional<std::string> text);
  void fail_written_at(std::optional<std::string> text);

  // While set, written_at cannot tell, as for a keyring locked since it was
  // loaded. A call that unlocks (a read, a deletion, an unlock) shows the
  // times again, but only to a later written_at, as libsecret's objects of
  // the unlocking search keep the time they had while locked.
  void hide_times(bool hidden);

  // Direct access to the stored items, without recording a call; a write
  // is stamped with the system clock unless `at` is given.
  void put(const std::string& service, const std::string& account, std::string value,
           std::optional<std::chrono::system_clock::time_point> at = std::nullopt);
  std::optional<std::string> item(const std::string& service, const std::string& account) const;
  size_t size() const;
  std::vector<Call> calls() const;

 private:
  mutable std::mutex m_;
  std::condition_variable_any released_;
  // Waits while `held` is set, counted in `waiting`.
  void wait_while_held(std::unique_lock<std::mutex>& lock, const bool& held, size_t& waiting);
  void hold(bool& which, bool held);
  size_t count(const size_t& waiting) const;

  bool held_ = false;
  size_t waiting_ = 0;
  bool writes_held_ = false;
  size_t writes_waiting_ = 0;
  struct Item {
    std::string value;
    std::chrono::system_clock::time_point written;
  };
  std::map<std::pair<std::string, std::string>, Item> items_;
  bool times_hidden_ = false;
  std::vector<Call> calls_;
  std::optional<std::string> read_error_, write_error_, remove_error_, unlock_error_, written_at_error_;
};

}  // namespace morva::testing
