// Adaptive spinning across real processes, alone on the machine: what it measures is how
// often a thread sleeps, which other tests' load would change.
#include <cstdio>
#include <string>

#include "RuntimeFixture.h"

namespace cfgsvr_runtime_test {
namespace {

using cfgsvr_robustness_test::preemptionsOf;

// Where waking a thread takes longer than a spin may last, a pair that both sleep each find
// the other slow, since every answer waits for a wake-up; yet with both spinning a call
// takes a few microseconds. Calls in a loop must still end up spinning: the client's thread
// sleeps on few of them, as with a bound long enough to span a wake-up. Where even that
// bound leaves it sleeping on many (a loaded machine), or a call takes so long that the
// short bound could not pay (a sanitizer's build), the comparison says nothing: skipped.
// So too a run in which the client or the server was preempted: load that comes and goes
// can spare the long bound's run, a few milliseconds of calls, and fall on the short one's.
// A sanitizer's build is skipped outright: its calls can be just fast enough for the test
// to go on while their times vary too widely for the short bound.
TEST(SpinningWithABoundShorterThanAWakeUp, StillTakesOverForCallsInALoop) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "timed by a sanitizer's build";
#endif
  constexpr int kCalls = 2000;
  constexpr long kShortBoundUs = 25;
  constexpr long kPreemptionsOfAQuietRun = 2;
  struct Run {
    long slept = -1;
    long nsPerCall = -1;
    long preempted = 0;  // client and server, while the client called
  };
  auto loop = [&](long spinUs) {
    Run run;
    const std::string setting = "BINDER_SPIN_US=" + std::to_string(spinUs);
    RuntimeServer server;
    if (!server.start({}, {setting})) return run;
    Child client;
    const long serverBefore = preemptionsOf(server.pid());
    if (!startPeer(&client, {"loop-sleeps", server.name(), "500", std::to_string(kCalls)},
                   nullptr, {setting})) {
      return run;
    }
    const std::string said = client.readLine(120s);
    int failed = -1;
    long clientPreempted = 0;
    if (std::sscanf(said.c_str(), "slept %ld failed %d ns %ld preempted %ld", &run.slept, &failed,
                    &run.nsPerCall, &clientPreempted) != 4 ||
        failed != 0) {
      ADD_FAILURE() << setting << ": the client said \"" << said << "\"\n" << server.errors();
      run.slept = -1;
    }
    run.preempted = clientPreempted + preemptionsOf(server.pid()) - serverBefore;
    return run;
  };
  auto loaded = [&](const Run& run, long boundUs) {
    return "with a bound of " + std::to_string(boundUs) + " µs a call took " +
           std::to_string(run.nsPerCall) + " ns, slept on " + std::to_string(run.slept) +
           " of " + std::to_string(kCalls) + ", preempted " + std::to_string(run.preempted) +
           " times";
  };
  // A loaded machine can preempt either side long enough to end any spin: a few tries, and
  // one in which the short bound spins as the long one does is enough.
  std::string failures;
  std::string skipped;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Run spanning = loop(1000);
    ASSERT_GE(spanning.slept, 0);
    if (spanning.slept > kCalls / 20 || spanning.nsPerCall * 5 > kShortBoundUs * 1000 ||
        spanning.preempted > kPreemptionsOfAQuietRun) {
      skipped = loaded(spanning, 1000);
      continue;
    }
    const Run shortBound = loop(kShortBoundUs);
    ASSERT_GE(shortBound.slept, 0);
    if (shortBound.slept < kCalls / 20) return;
    if (shortBound.preempted > kPreemptionsOfAQuietRun) {
      skipped = loaded(shortBound, kShortBoundUs);
      continue;
    }
    failures += "\nslept on " + std::to_string(shortBound.slept) + " of " +
                std::to_string(kCalls) + " calls with " + std::to_string(kShortBoundUs) +
                " µs, " + std::to_string(spanning.slept) + " with 1000 µs (" +
                std::to_string(spanning.nsPerCall) + " ns a call), preempted " +
                std::to_string(shortBound.preempted) + " and " +
                std::to_string(spanning.preempted) + " times";
  }
  if (failures.empty()) GTEST_SKIP() << skipped;
  ADD_FAILURE() << "calls in a loop kept sleeping:" << failures;
}

}  // namespace
}  // namespace cfgsvr_runtime_test
