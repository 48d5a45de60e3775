// Links of the program's own scheme: those among the arguments it started
// with, and those that a later launch hands over (through the single
// instance), delivered on the main thread as a JSON list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/links.h"

namespace morva::platform::desktop {

class SchemeLinks final : public Links {
 public:
  // `argv`: this launch's arguments, the program's path first.
  explicit SchemeLinks(const std::vector<std::string>& argv, std::string scheme = "morva");
  ~SchemeLinks() override;

  Result<std::vector<std::string>> current() override;
  void on_open(std::function<void(std::string urls_json)> handler) override;

  // A later launch's arguments: its links go to the handler from the main
  // loop, and become the current ones then. Before a handler is given they
  // are held (the links the program started with stay current) and go to it
  // once it is, again from the loop, never within `on_open`. Callable from
  // any thread.
  void arrived(const std::vector<std::string>& argv);
  // The same as a function that stays safe to call after this object ends
  // (for BusSingleInstance's LaunchArgs).
  std::function<void(const std::vector<std::string>&)> receiver();

  // Shared with the deliveries waiting for the main thread.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The arguments after the program's path that are URLs of `scheme`.
std::vector<std::string> links_among(const std::vector<std::string>& argv, std::string_view scheme);

}  // namespace morva::platform::desktop
