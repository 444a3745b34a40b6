// Adaptive spinning across real processes, alone on the machine: what it measures is how
// often a thread sleeps, which other tests' load would change.
#include <cstdio>
#include <string>

#include "RuntimeFixture.h"

namespace cfgsvr_runtime_test {
namespace {

// Where waking a thread takes longer than a spin may last, a pair that both sleep each find
// the other slow, since every answer waits for a wake-up; yet with both spinning a call
// takes a few microseconds. Calls in a loop must still end up spinning: the client's thread
// sleeps on few of them, as with a bound long enough to span a wake-up. Where even that
// bound leaves it sleeping on many (a loaded machine), or a call takes so long that the
// short bound could not pay (a sanitizer's build), the comparison says nothing: skipped.
TEST(SpinningWithABoundShorterThanAWakeUp, StillTakesOverForCallsInALoop) {
  constexpr int kCalls = 2000;
  constexpr long kShortBoundUs = 25;
  struct Run {
    long slept = -1;
    long nsPerCall = -1;
  };
  auto loop = [&](long spinUs) {
    Run run;
    const std::string setting = "BINDER_SPIN_US=" + std::to_string(spinUs);
    RuntimeServer server;
    if (!server.start({}, {setting})) return run;
    Child client;
    if (!startPeer(&client, {"loop-sleeps", server.name(), "500", std::to_string(kCalls)},
                   nullptr, {setting})) {
      return run;
    }
    const std::string said = client.readLine(120s);
    int failed = -1;
    if (std::sscanf(said.c_str(), "slept %ld failed %d ns %ld", &run.slept, &failed,
                    &run.nsPerCall) != 3 ||
        failed != 0) {
      ADD_FAILURE() << setting << ": the client said \"" << said << "\"\n" << server.errors();
      run.slept = -1;
    }
    return run;
  };
  // A loaded machine can preempt either side long enough to end any spin: a few tries, and
  // one in which the short bound spins as the long one does is enough.
  std::string failures;
  std::string skipped;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Run spanning = loop(1000);
    ASSERT_GE(spanning.slept, 0);
    if (spanning.slept > kCalls / 20 || spanning.nsPerCall * 5 > kShortBoundUs * 1000) {
      skipped = "with a bound of 1000 µs a call took " + std::to_string(spanning.nsPerCall) +
                " ns and slept on " + std::to_string(spanning.slept) + " of " +
                std::to_string(kCalls);
      continue;
    }
    const Run shortBound = loop(kShortBoundUs);
    ASSERT_GE(shortBound.slept, 0);
    if (shortBound.slept < kCalls / 20) return;
    failures += "\nslept on " + std::to_string(shortBound.slept) + " of " +
                std::to_string(kCalls) + " calls with " + std::to_string(kShortBoundUs) +
                " µs, " + std::to_string(spanning.slept) + " with 1000 µs (" +
                std::to_string(spanning.nsPerCall) + " ns a call)";
  }
  if (failures.empty()) GTEST_SKIP() << skipped;
  ADD_FAILURE() << "calls in a loop kept sleeping:" << failures;
}

}  // namespace
}  // namespace cfgsvr_runtime_test
