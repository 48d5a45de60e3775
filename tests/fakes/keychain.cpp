/*
 * Answers keychain calls from a map keyed by service and account, with all state under one mutex.
 * Read, write, remove and unlock share one order: record the call, wait while the test holds that
 * kind, then fail with the set text or do the work. A held call is therefore already in calls(),
 * and the error that counts is the one set when it is let go. The remaining functions are the
 * test's side: they set holds and failures, or reach the items directly without recording.
 */
#include "fakes/keychain.h"

namespace morva::testing {

// A missing item is a success with an empty optional, not a failure. Hidden times show again even
// then, but not after a failed read.
Result<std::optional<std::string>> FakeKeychain::read(std::string_view service, std::string_view account) {
  std::unique_lock g(m_);
  calls_.push_back({"read", std::string(service), std::string(account), {}});
  // The wait lets go of the mutex, so other calls and the test's own go on meanwhile.
  wait_while_held(g, held_, waiting_);
  if (read_error_) return fail(*read_error_);
  times_hidden_ = false;
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second.value);
}

// Leaves times_hidden_ alone, so an item written while times are hidden has no visible time yet.
Status FakeKeychain::write(std::string_view service, std::string_view account, std::string_view value) {
  std::unique_lock g(m_);
  calls_.push_back({"write", std::string(service), std::string(account), std::string(value)});
  wait_while_held(g, writes_held_, writes_waiting_);
  if (write_error_) return fail(*write_error_);
  items_[{std::string(service), std::string(account)}] = {std::string(value), std::chrono::system_clock::now()};
  return ok();
}

// Removing an item that is not there succeeds too.
Status FakeKeychain::remove(std::string_view service, std::string_view account) {
  std::unique_lock g(m_);
  calls_.push_back({"remove", std::string(service), std::string(account), {}});
  wait_while_held(g, writes_held_, writes_waiting_);
  if (remove_error_) return fail(*remove_error_);
  times_hidden_ = false;
  items_.erase({std::string(service), std::string(account)});
  return ok();
}

Status FakeKeychain::unlock(std::string_view service, std::string_view account) {
  std::unique_lock g(m_);
  calls_.push_back({"unlock", std::string(service), std::string(account), {}});
  wait_while_held(g, writes_held_, writes_waiting_);
  if (unlock_error_) return fail(*unlock_error_);
  times_hidden_ = false;
  return ok();
}

// No time means either no such item or hidden times; the caller cannot tell which. Neither hold
// delays this call.
Result<std::optional<std::chrono::system_clock::time_point>> FakeKeychain::written_at(std::string_view service,
                                                                                      std::string_view account) {
  using Moment = std::optional<std::chrono::system_clock::time_point>;
  std::lock_guard g(m_);
  calls_.push_back({"written_at", std::string(service), std::string(account), {}});
  if (written_at_error_) return fail(*written_at_error_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end() || times_hidden_) return Moment();
  return Moment(it->second.written);
}

// The count goes up even when nothing is held, but nobody sees that: count() needs the mutex,
// which is free only during the wait. `held` is a reference so that the condition reads the flag's
// present value.
void FakeKeychain::wait_while_held(std::unique_lock<std::mutex>& lock, const bool& held, size_t& waiting) {
  ++waiting;
  released_.wait(lock, [&] { return !held; });
  --waiting;
}

// The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
// Reads and writes share the condition variable; all wake and check their own flag.
void FakeKeychain::hold(bool& which, bool held) {
  {
    std::lock_guard g(m_);
    which = held;
  }
  released_.notify_all();
}

// Takes a reference so that the member is read after the lock is taken, not by the caller before
// it.
size_t FakeKeychain::count(const size_t& waiting) const {
  std::lock_guard g(m_);
  return waiting;
}

void FakeKeychain::hold_reads(bool held) { hold(held_, held); }
size_t FakeKeychain::reads_waiting() const { return count(waiting_); }
void FakeKeychain::hold_writes(bool held) { hold(writes_held_, held); }
size_t FakeKeychain::writes_waiting() const { return count(writes_waiting_); }

// Also reaches a read that is already waiting, as the error is looked at after the wait.
void FakeKeychain::fail_reads(std::optional<std::string> text) {
  std::lock_guard g(m_);
  read_error_ = std::move(text);
}

void FakeKeychain::fail_writes(std::optional<std::string> text) {
  std::lock_guard g(m_);
  write_error_ = std::move(text);
}

void FakeKeychain::fail_removes(std::optional<std::string> text) {
  std::lock_guard g(m_);
  remove_error_ = std::move(text);
}

void FakeKeychain::fail_unlocks(std::optional<std::string> text) {
  std::lock_guard g(m_);
  unlock_error_ = std::move(text);
}

void FakeKeychain::fail_written_at(std::optional<std::string> text) {
  std::lock_guard g(m_);
  written_at_error_ = std::move(text);
}

void FakeKeychain::hide_times(bool hidden) {
  std::lock_guard g(m_);
  times_hidden_ = hidden;
}

// Replaces an existing item together with its time.
void FakeKeychain::put(const std::string& service, const std::string& account, std::string value,
                       std::optional<std::chrono::system_clock::time_point> at) {
  std::lock_guard g(m_);
  items_[{service, account}] = {std::move(value), at.value_or(std::chrono::system_clock::now())};
}

std::optional<std::string> FakeKeychain::item(const std::string& service, const std::string& account) const {
  std::lock_guard g(m_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second.value;
}

size_t FakeKeychain::size() const {
  std::lock_guard g(m_);
  return items_.size();
}

std::vector<FakeKeychain::Call> FakeKeychain::calls() const {
  std::lock_guard g(m_);
  return calls_;
}

}  // namespace morva::testing
