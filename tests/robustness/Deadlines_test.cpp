// Calls with deadlines, across real processes: a call that passes its deadline returns
// STATUS_TIMED_OUT at once whatever the server does, its late reply never reaches another
// call, what the reply carried is let go, the calls made while a thread waits inside a call
// have what is left of its deadline, and a one-way call that cannot be queued in time fails
// the same way. Then many threads with short deadlines at once, for the sanitizers.
#include <android/binder_host_config.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RuntimeFixture.h"

namespace cfgsvr_runtime_test {
namespace {

using Clock = std::chrono::steady_clock;

// This thread's calls have timeoutMs each while it lives.
class CallTimeout {
 public:
  explicit CallTimeout(int32_t timeoutMs) : before_(ABinderHost_setCallTimeout(timeoutMs)) {}
  ~CallTimeout() { ABinderHost_setCallTimeout(before_); }
  CallTimeout(const CallTimeout&) = delete;
  CallTimeout& operator=(const CallTimeout&) = delete;

 private:
  int32_t before_;
};

int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Well past any deadline here, even under the sanitizers: what "at once" allows.
constexpr int64_t kMarginMs = 1500;

// A stopped server (SIGSTOP) until the end of the scope.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  void resume() {
    if (pid_ > 0) ::kill(std::exchange(pid_, -1), SIGCONT);
  }

 private:
  pid_t pid_;
};

class CallsWithADeadline : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    binder_ = server_.connect();
    ASSERT_TRUE(echoes(binder_.get()));
    ASSERT_EQ(givenOut(binder_.get(), &baseline_), STATUS_OK);
  }
  // The session went on: nothing ended it on either side, and the binder answers calls of
  // its own, each with its own answer.
  void expectSessionGoesOn() {
    for (int32_t v = 1000; v < 1010; ++v) {
      int32_t result = 0;
      ASSERT_EQ(callInt(binder_.get(), kEcho, v, &result), STATUS_OK) << server_.errors();
      EXPECT_EQ(result, v + 1) << "an answer that was not this call's";
    }
    EXPECT_FALSE(server_.endedSessionWith(::getpid())) << server_.errors();
    int32_t sessions = 0;
    ASSERT_EQ(callInt(binder_.get(), kSessionCount, 0, &sessions), STATUS_OK);
    EXPECT_EQ(sessions, 1);
  }

  RuntimeServer server_;
  Binder binder_;
  int32_t baseline_ = 0;
};

TEST_F(CallsWithADeadline, ToAStoppedServerEndAtTheDeadlineAndItsLateReplyIsDiscarded) {
  Stopped stopped(server_.pid());
  std::this_thread::sleep_for(50ms);  // stopped for sure
  {
    CallTimeout timeout(200);
    const auto start = Clock::now();
    int32_t result = 0;
    EXPECT_EQ(callInt(binder_.get(), kEcho, 1, &result), STATUS_TIMED_OUT);
    const int64_t took = msSince(start);
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 200 + kMarginMs);
    // Another call while the first one's reply may still come: another connection, and
    // its own deadline.
    EXPECT_EQ(callInt(binder_.get(), kEcho, 2, &result), STATUS_TIMED_OUT);
  }
  stopped.resume();
  // The late replies (2 and 3) are read and discarded; the next calls get their own.
  expectSessionGoesOn();
}

TEST_F(CallsWithADeadline, GiveUpOnASlowMethodWhileOtherCallsGoOn) {
  std::atomic<bool> slowEnded{false};
  std::thread slow([&] {
    CallTimeout timeout(100);
    int32_t result = 0;
    const auto start = Clock::now();
    EXPECT_EQ(callInt(binder_.get(), kSleep, 700, &result), STATUS_TIMED_OUT);
    EXPECT_LT(msSince(start), 100 + kMarginMs);
    slowEnded = true;
  });
  slow.join();
  ASSERT_TRUE(slowEnded);
  // The server still sleeps in the method: calls on the same binder are answered now.
  const auto start = Clock::now();
  int32_t result = 0;
  ASSERT_EQ(callInt(binder_.get(), kEcho, 7, &result), STATUS_OK);
  EXPECT_EQ(result, 8);
  EXPECT_LT(msSince(start), 500) << "a call waited for the method that was given up on";
  std::this_thread::sleep_for(800ms);  // its late reply has come by now
  expectSessionGoesOn();
}

TEST_F(CallsWithADeadline, LetGoOfWhatALateReplyCarries) {
  {
    Stopped stopped(server_.pid());
    std::this_thread::sleep_for(50ms);
    CallTimeout timeout(150);
    EXPECT_EQ(callInt(binder_.get(), kHandOut, 500, nullptr), STATUS_TIMED_OUT);
  }
  // The reply came with 500 binders nobody asked for any more: each is released.
  int32_t out = -1;
  EXPECT_TRUE(eventually(
      [&] { return givenOut(binder_.get(), &out) == STATUS_OK && out == baseline_; }, 20s))
      << out << " binders still given out, " << baseline_ << " before";
  expectSessionGoesOn();
}

// The test process's listener for kNest: its kNestBack runs on the thread that waits for
// kNest, sleeps, then calls the server's kSleep and records what that call got, and when.
struct NestedCall {
  Clock::time_point outerStart;
  std::atomic<binder_status_t> status{STATUS_UNKNOWN_ERROR};
  std::atomic<int64_t> endedAtMs{-1};  // since outerStart
  AIBinder* server = nullptr;
};
NestedCall* gNested = nullptr;

AIBinder_Class* nestingListenerClass() {
  static AIBinder_Class* clazz = defineClass(
      kCallbackDescriptor, [](AIBinder*, transaction_code_t code, const AParcel*, AParcel* out) {
        if (code != kNestBack) return static_cast<binder_status_t>(STATUS_UNKNOWN_TRANSACTION);
        std::this_thread::sleep_for(150ms);
        int32_t result = 0;
        const binder_status_t s = callInt(gNested->server, kSleep, 600, &result);
        gNested->status = s;
        gNested->endedAtMs = msSince(gNested->outerStart);
        if (s != STATUS_OK) return s;
        return AParcel_writeInt32(out, 0);
      });
  return clazz;
}

TEST_F(CallsWithADeadline, LeaveTheCallsMadeWhileTheyWaitWhatIsLeftOfTheirDeadline) {
  NestedCall nested;
  nested.server = binder_.get();
  gNested = &nested;
  Binder listener(AIBinder_new(nestingListenerClass(), nullptr));
  {
    CallTimeout timeout(400);
    nested.outerStart = Clock::now();
    const binder_status_t s = call(binder_.get(), kNest, writeBinderAndInt(listener.get(), 1));
    EXPECT_EQ(s, STATUS_TIMED_OUT);
    EXPECT_LT(msSince(nested.outerStart), 400 + kMarginMs);
  }
  // With a timeout of its own the nested kSleep(600) would have ended at 150 + 400 ms; it
  // had what was left of the outer call's 400.
  EXPECT_EQ(nested.status.load(), STATUS_TIMED_OUT);
  EXPECT_GE(nested.endedAtMs.load(), 390);
  EXPECT_LT(nested.endedAtMs.load(), 540);
  std::this_thread::sleep_for(700ms);  // the server's late replies have come by now
  gNested = nullptr;
  expectSessionGoesOn();
}

TEST_F(CallsWithADeadline, FailAOneWayCallThatCannotBeQueuedInTime) {
  Stopped stopped(server_.pid());
  std::this_thread::sleep_for(50ms);
  CallTimeout timeout(100);
  // One-way echoes of 4 KiB each, short enough to go whole or not at all: the socket or
  // the ring is full after some dozens or hundreds.
  const std::vector<int32_t> filler(1024, 7);
  binder_status_t status = STATUS_OK;
  int sent = 0;
  const auto start = Clock::now();
  while (status == STATUS_OK && sent < 1000) {
    const auto before = Clock::now();
    status = call(
        binder_.get(), kEcho,
        [&](AParcel* in) {
          if (binder_status_t s = AParcel_writeInt32(in, sent); s != STATUS_OK) return s;
          return AParcel_writeInt32Array(in, filler.data(), static_cast<int32_t>(filler.size()));
        },
        nullptr, FLAG_ONEWAY);
    if (status == STATUS_OK) ++sent;
    if (status == STATUS_TIMED_OUT) {
      EXPECT_LT(msSince(before), 100 + kMarginMs);
    }
  }
  EXPECT_EQ(status, STATUS_TIMED_OUT) << "after " << sent << " one-way calls";
  EXPECT_GT(sent, 0);
  EXPECT_LT(msSince(start), 30000);
  stopped.resume();
  ABinderHost_setCallTimeout(0);
  expectSessionGoesOn();
}

// Sixteen threads call at once, each with a deadline shorter than some of its calls take:
// every call gets its own answer or STATUS_TIMED_OUT, never another call's, and the
// connections kept apart come back.
TEST_F(CallsWithADeadline, OfManyThreadsAtOnceNeverGetAnotherCallsAnswer) {
  constexpr int kThreads = 16;
  const int rounds = stressCount(200, 60);
  const int descriptors = descriptorsOf(::getpid());
  std::atomic<int> wrong{0};
  std::atomic<int> timedOut{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CallTimeout timeout(5 + t % 4 * 5);
      for (int i = 0; i < rounds; ++i) {
        int32_t result = 0;
        // Sleeps of 0 to 12 ms and echoes in turn: a late sleep's answer taken by an echo
        // (or the other way) would be a number that is not this call's.
        const bool sleep = (i + t) % 2 == 0;
        const int32_t argument = sleep ? (i * 7 + t) % 13 : t * 100000 + i;
        const binder_status_t s = callInt(binder_.get(), sleep ? kSleep : kEcho, argument, &result);
        if (s == STATUS_TIMED_OUT) {
          ++timedOut;
        } else if (s != STATUS_OK) {
          ++failed;
        } else if (result != (sleep ? argument : argument + 1)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(timedOut.load(), 0) << "no deadline was ever passed: the test proves nothing";
  std::this_thread::sleep_for(100ms);
  expectSessionGoesOn();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(::getpid()) <= descriptors + 16; }))
      << descriptorsOf(::getpid()) << " descriptors open, " << descriptors << " before";
}

}  // namespace
}  // namespace cfgsvr_runtime_test
