// Load: sixteen client processes of four threads each call one server at once, each
// call reported back by the server to every registered listener, the caller's during
// the call. Every result and every report of a client's own calls is checked in the
// client; nothing may be lost and nothing may deadlock, within bounded calls and time.
#include <cstdio>

#include "RobustnessFixture.h"

namespace cfgsvr_robustness_test {
namespace {

TEST_F(ARobustServer, AnswersSixteenClientsOfFourThreadsWithEveryResultAndReport) {
  constexpr int kClients = 16;
  constexpr int kThreads = 4;
  const int calls = stressCount(1000, 25);
  const int descriptors = serverDescriptors();
  std::vector<Child> clients(kClients);
  for (int id = 0; id < kClients; ++id) {
    ASSERT_TRUE(clients[static_cast<size_t>(id)].start(
        CFGSVR_ROBUSTNESS_PEER, {"load", name_, std::to_string(1000 + id), std::to_string(kThreads),
                                 std::to_string(calls)}));
  }
  for (Child& c : clients) {
    const std::string line = c.readLine(std::chrono::seconds(600));
    int done = -1, wrong = -1;
    unsigned long long reports = 0;
    EXPECT_EQ(std::sscanf(line.c_str(), "calls %d reports %llu wrong %d", &done, &reports, &wrong),
              3)
        << "client said: " << line;
    EXPECT_EQ(done, kThreads * calls);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(reports, static_cast<unsigned long long>(kThreads * calls));
    EXPECT_EQ(c.wait(std::chrono::seconds(60)), 0);
  }
  EXPECT_TRUE(stillServes());
  EXPECT_TRUE(eventually([&] { return serverListeners() == 0; }));
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == descriptors; }))
      << serverDescriptors() << " descriptors in the server, " << descriptors << " before";
}

}  // namespace
}  // namespace cfgsvr_robustness_test
