// Load: sixteen client processes of four threads each call the example server at once;
// every request of theirs makes the server call every registered listener back, on the
// listeners' pools from the server's delivery threads. Every result
// and every callback of a client's own calls is checked in the client; nothing may be
// lost and nothing may deadlock, within bounded calls and time.
#include <fcntl.h>

#include <cstdio>

#include "RobustnessFixture.h"

namespace cfgsvr_robustness_test {
namespace {

class AnExampleServerUnderLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = cfgsvr_transport_test::uniqueInstance();
    // Sixty-four callers outrun the server's delivery of sixteen callbacks per call by
    // design here; the backlog is set to hold all of it, since every callback is checked.
    ASSERT_TRUE(
        server_.start(CFGSVR_EXAMPLE_SERVER, {name_}, {"CFGSVR_LISTENER_BACKLOG=1000000"}, ""));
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

TEST_F(AnExampleServerUnderLoad, AnswersSixteenClientsOfFourThreadsWithEveryResultAndCallback) {
  constexpr int kClients = 16;
  constexpr int kThreads = 4;
  const int calls = stressCount(1000, 25);
  ASSERT_EQ(AIBinder_ping(binder_.get()), STATUS_OK);
  const int descriptors = descriptorsOf(server_.pid());
  std::vector<Child> clients(kClients);
  for (int id = 1; id <= kClients; ++id) {
    ASSERT_TRUE(clients[static_cast<size_t>(id - 1)].start(
        CFGSVR_ROBUSTNESS_PEER,
        {"load", name_, std::to_string(id), std::to_string(kThreads), std::to_string(calls)}));
  }
  // All register, then all call; none unregisters until all have called, so every
  // listener must see every callback.
  for (Child& c : clients) ASSERT_EQ(c.readLine(), "registered");
  for (Child& c : clients) ASSERT_TRUE(c.writeLine("go"));
  for (Child& c : clients) ASSERT_EQ(c.readLine(std::chrono::seconds(900)), "finished");
  for (Child& c : clients) ASSERT_TRUE(c.writeLine("go"));
  int commands = 0;  // of one thread: every tenth call is sendBlockParam
  for (int i = 0; i < calls; ++i) commands += i % 10 != 9;
  const unsigned long long allCommands = 1ull * kClients * kThreads * commands;
  const unsigned long long allBlocks = 1ull * kClients * kThreads * (calls - commands);
  for (Child& c : clients) {
    const std::string line = c.readLine();
    int done = -1, wrong = -1;
    unsigned long long callbacks = 0, streams = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "calls %d callbacks %llu streams %llu wrong %d", &done,
                          &callbacks, &streams, &wrong),
              4)
        << "client said: " << line;
    EXPECT_EQ(done, kThreads * calls);
    EXPECT_EQ(wrong, 0);
    // A callback for every sendCommand and every sendBlockParam of every client.
    EXPECT_EQ(callbacks, allCommands);
    EXPECT_EQ(streams, allBlocks);
    EXPECT_EQ(c.wait(std::chrono::seconds(60)), 0);
  }
  EXPECT_EQ(AIBinder_ping(binder_.get()), STATUS_OK);
  EXPECT_TRUE(eventually([&] {
    return listenerSection().find("\nlisteners: 0\n") != std::string::npos;
  })) << listenerSection();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(server_.pid()) == descriptors; }))
      << descriptorsOf(server_.pid()) << " descriptors in the server, " << descriptors << " before";
}

}  // namespace
}  // namespace cfgsvr_robustness_test
