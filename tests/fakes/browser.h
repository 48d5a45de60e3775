// A browser for the tests: loads addresses and follows the fake service's
// redirect once, as the browser or the main window does when the service
// sends it back to the program's loopback listener.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "fakes/service.h"
#include "http/client.h"

namespace morva::testing {

class TestBrowser {
 public:
  TestBrowser(const FakeService& svc, std::shared_ptr<const http::Client> client)
      : svc_(svc), client_(std::move(client)) {}

  // The answer's status; 0 when none came.
  int get(const std::string& address) const {
    http::Request r;
    r.url = address;
    auto out = client_->send(r);
    return std::holds_alternative<http::Response>(out) ? std::get<http::Response>(out).status : 0;
  }
  // Loads a page of the service that redirects, then where it redirected to.
  int follow(const std::string& address) const {
    EXPECT_EQ(get(address), 302) << address;
    return get(svc_.last_redirect().value_or(""));
  }

 private:
  const FakeService& svc_;
  std::shared_ptr<const http::Client> client_;
};

}  // namespace morva::testing
