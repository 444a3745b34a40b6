// The example server (examples/) as a process of its own in the private service directory,
// started with the given settings, and what the tests read of it: its binder and the
// "listeners" section of its dump.
#pragma once

#include <android/binder_host.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "RobustnessFixture.h"

namespace cfgsvr_robustness_test {

class ExampleServerTest : public ::testing::Test {
 protected:
  // Starts the server with "NAME=value" settings and waits until its binder is found.
  void startServer(std::vector<std::string> settings) {
    name_ = cfgsvr_transport_test::uniqueInstance();
    ASSERT_TRUE(server_.start(CFGSVR_EXAMPLE_SERVER, {name_}, std::move(settings), ""));
    ASSERT_NE(server_.readLine().find("serving"), std::string::npos);
    binder_ = ndk::SpAIBinder(ABinderHost_waitForService(name_.c_str(), 10000));
    ASSERT_NE(binder_.get(), nullptr) << "the example server never appeared";
  }
  void TearDown() override {
    binder_ = ndk::SpAIBinder();
    server_.kill();
  }

  // The server's own account of its listeners: the "listeners" section of its dump.
  std::string listenerSection() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "";
    const char* args[] = {"listeners"};
    const binder_status_t s = AIBinder_dump(binder_.get(), fds[1], args, 1);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (s == STATUS_OK && (n = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    return text;
  }

  std::string name_;
  Child server_;
  ndk::SpAIBinder binder_;
};

}  // namespace cfgsvr_robustness_test
