// Load: sixteen client processes of four threads each call the example server at once;
// every request of theirs makes the server call every registered listener back, on the
// listeners' pools from the server's delivery threads. Every result
// and every callback of a client's own calls is checked in the client; nothing may be
// lost and nothing may deadlock, within bounded calls and time.
#include <cstdio>

#include "ExampleServerFixture.h"

namespace cfgsvr_robustness_test {
namespace {

class AnExampleServerUnderLoad : public ExampleServerTest {
 protected:
  void SetUp() override {
    // Sixty-four callers outrun the server's delivery of sixteen callbacks per call by
    // design here; the backlog is set to hold all of it, since every callback is checked.
    startServer({"CFGSVR_LISTENER_BACKLOG=1000000"});
  }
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
