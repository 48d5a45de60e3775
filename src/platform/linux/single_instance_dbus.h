// One running program per user over the session bus: the first launch owns
// a well-known name and offers a method that later launches call with their
// arguments and working directory.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/single_instance.h"

typedef struct _GDBusConnection GDBusConnection;

namespace morva::platform::desktop {

class BusSingleInstance final : public SingleInstance {
 public:
  // Sees each later launch's arguments before the handler does (the links
  // facility takes the program's links from them).
  using LaunchArgs = std::function<void(const std::vector<std::string>& args)>;

  // `bus` null: the session bus. `name` is the well-known name to own.
  // `answer_wait`: how long a later launch waits for the running program to
  // take its arguments before it gives up.
  explicit BusSingleInstance(GDBusConnection* bus = nullptr, std::string name = "app.morva.timer",
                             LaunchArgs also = {}, std::chrono::milliseconds answer_wait = std::chrono::seconds(10));
  ~BusSingleInstance() override;

  Result<InstanceRole> claim(std::vector<std::string> args, std::string cwd, SecondLaunch on_second_launch) override;

 private:
  struct Listener;
  GDBusConnection* given_;
  std::string name_;
  LaunchArgs also_;
  std::chrono::milliseconds answer_wait_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace morva::platform::desktop
