// A listener whose process is stopped, against the example server as a program: other
// clients' calls still return, other listeners still get every callback, and the stopped
// one is dropped once its callback has been stuck past the server's deadline.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "Programs.h"
#include "Text.h"

namespace cfgsvr_test {
namespace {

class AStoppedListener : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const { return {{"BINDER_SERVICE_DIR", dir.path()}}; }
  std::string dump() { return run({CFGSVR_TOOL, "dump", "default", "listeners"}, env()).output; }
  void startWatch(Program& watcher) {
    watcher.start();
    ASSERT_TRUE(watcher.waitForError("watching")) << watcher.error();
  }

  PrivateServiceDirectory dir;
  // A short deadline, so that the drop comes within the test.
  Program server{{CFGSVR_EXAMPLE_SERVER},
                 {{"BINDER_SERVICE_DIR", dir.path()}, {"CFGSVR_LISTENER_DEADLINE_MS", "300"}}};
  Program stopped{{CFGSVR_TOOL, "watch", "default"}, env()};
  Program healthy{{CFGSVR_TOOL, "watch", "default"}, env()};
};

TEST_F(AStoppedListener, HoldsUpNoOtherClientAndIsDroppedAfterTheDeadline) {
  server.start();
  ASSERT_TRUE(server.waitForOutput("serving")) << server.error();
  startWatch(stopped);
  startWatch(healthy);
  ASSERT_NE(std::string::npos, dump().find("listeners: 2\n")) << dump();

  stopped.signal(SIGSTOP);
  constexpr int kCalls = 20;
  for (int i = 1; i <= kCalls; ++i) {
    SCOPED_TRACE(i);
    // Each call is a client process of its own; a call that waited on the stopped
    // listener would run into run()'s bound and fail here.
    Ran called =
        run({CFGSVR_TOOL, "call", "default", "sendCommand", "1000", "0", std::to_string(i)}, env(),
            std::chrono::seconds(20));
    ASSERT_EQ(0, called.exitCode) << called.output << called.error;
    EXPECT_NE(std::string::npos, called.output.find("result: " + std::to_string(1000 + i)));
  }
  for (int i = 1; i <= kCalls; ++i) {
    EXPECT_TRUE(healthy.waitForOutput(
        "onUpdateSpoolingCaptureRunningStatusCb(status=" + std::to_string(1000 + i) + ")"))
        << i << "\n"
        << healthy.output();
  }
  EXPECT_EQ(static_cast<size_t>(kCalls),
            occurrences(healthy.output(), "onUpdateSpoolingCaptureRunningStatusCb("))
      << "each exactly once\n"
      << healthy.output();

  EXPECT_TRUE(eventually([&] {
    const std::string state = dump();
    return state.find("\nlisteners: 1\n") != std::string::npos &&
           state.find("stuck callback or a full backlog: 1\n") != std::string::npos;
  })) << dump();

  // Let go, the stopped watcher finds its listener gone and stops as it would anyway.
  stopped.signal(SIGCONT);
  stopped.signal(SIGINT);
  EXPECT_NE(-1, stopped.wait()) << "it ends";
  healthy.signal(SIGINT);
  EXPECT_EQ(0, healthy.wait()) << healthy.error();
  EXPECT_TRUE(eventually([&] { return dump().find("\nlisteners: 0\n") != std::string::npos; }))
      << dump();
  Ran again = run({CFGSVR_TOOL, "call", "default", "sendCommand", "1", "2", "3"}, env());
  EXPECT_EQ(0, again.exitCode) << "the server serves on\n" << again.error << server.error();
  if (again.exitCode != 0)
    ADD_FAILURE() << "server ended with " << server.wait(std::chrono::seconds(1));
}

}  // namespace
}  // namespace cfgsvr_test
