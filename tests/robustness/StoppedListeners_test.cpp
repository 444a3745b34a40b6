// Listeners whose processes are stopped (SIGSTOP), against the example server with a short
// listener deadline: the listeners of running processes get every callback in time and are
// never dropped for the stopped ones, the server's threads stay within the listener list's
// bound, and checkIdentifyCode waits for a stopped listener once, not on every request.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_process.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ExampleServerFixture.h"
#include "QuietListener.h"

namespace cfgsvr_robustness_test {
namespace {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using Clock = std::chrono::steady_clock;
using cfgsvr_transport_test::QuietListener;
using NativeHandle = aidl::android::hardware::common::NativeHandle;

// The server's listener deadline in these tests, and what the list may add to its
// delivery threads (ListenerOptions::maxStuckThreads).
constexpr auto kDeadline = std::chrono::milliseconds(300);
constexpr int kMostReplacedThreads = 32;
// What a callback may take past the deadline here: room for the sanitizers and valgrind.
constexpr auto kMargin = std::chrono::seconds(3);

// A listener of this process: when each onUpdateSpoolingCaptureRunningStatusCb value came,
// and how many callbacks came in all.
class TimingListener : public QuietListener {
 public:
  ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.emplace_back(status, Clock::now());
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  std::vector<std::pair<int32_t, Clock::time_point>> arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }
  bool awaitArrivals(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return arrivals_.size() >= count; });
  }
  size_t calls() const { return calls_.load(); }

 protected:
  void called() override { ++calls_; }

 private:
  std::atomic<size_t> calls_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int32_t, Clock::time_point>> arrivals_;  // guarded by mutex_
};

class StoppedListeners : public ExampleServerTest {
 protected:
  void start(std::chrono::milliseconds deadline) {
    // The server calls this process's listeners outside any call of ours.
    static const bool pool = [] {
      ABinderProcess_setThreadPoolMaxThreadCount(4);
      ABinderProcess_startThreadPool();
      return true;
    }();
    (void)pool;
    startServer({"CFGSVR_LISTENER_DEADLINE_MS=" + std::to_string(deadline.count())});
    server = cfgsvr::IVxCamCfgSvr::fromBinder(binder_);
    ASSERT_NE(server, nullptr);
  }
  // A robustness_peer holding count listeners, stopped once they are registered unless
  // that is left for later (stopAll).
  void addStopped(int count, bool now = true) {
    stopped.emplace_back();
    ASSERT_TRUE(stopped.back().start(CFGSVR_ROBUSTNESS_PEER, {"hold", name_, std::to_string(count)}));
    ASSERT_EQ(stopped.back().readLine(), "held");
    if (now) {
      ASSERT_EQ(::kill(stopped.back().pid(), SIGSTOP), 0);
    }
  }
  void stopAll() {
    for (Child& child : stopped) ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
  }
  std::shared_ptr<TimingListener> addHealthy() {
    auto listener = ndk::SharedRefBase::make<TimingListener>();
    EXPECT_TRUE(server->registerListener(listener, 0).isOk());
    return listener;
  }
  // The number after "prefix" in the listeners section of the dump, -1 when absent.
  long dumped(const std::string& prefix) {
    const std::string text = listenerSection();
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + prefix.size(), nullptr, 10);
  }
  void TearDown() override {
    for (Child& child : stopped) {
      ::kill(child.pid(), SIGKILL);
      child.kill();
    }
    server = nullptr;
    ExampleServerTest::TearDown();
  }

  std::shared_ptr<cfgsvr::IVxCamCfgSvr> server;
  std::vector<Child> stopped;
};

struct Stopped {
  int processes;        // each with one listener
  int inOneProcess;     // listeners of one more process, 0 for none
};

class StoppedListenersBesideHealthyOnes : public StoppedListeners,
                                          public ::testing::WithParamInterface<Stopped> {};

// The healthy listeners come last, behind every stopped one.
TEST_P(StoppedListenersBesideHealthyOnes, HoldUpNoCallbackOfTheOthersAndNoMoreThreadsThanTheBound) {
  start(kDeadline);
  const Stopped param = GetParam();
  for (int i = 0; i < param.processes; ++i) addStopped(1);
  if (param.inOneProcess > 0) addStopped(param.inOneProcess);
  std::vector<std::shared_ptr<TimingListener>> healthy = {addHealthy(), addHealthy()};
  const int threadsBefore = threadsOf(server_.pid());
  const long deliveryBefore = dumped("listener delivery threads: ");
  ASSERT_GT(deliveryBefore, 0) << listenerSection();
  const long droppedBefore = dumped("stuck callback or a full backlog: ");

  constexpr int kCalls = 20;
  std::vector<Clock::time_point> sent;
  int mostThreads = threadsBefore;
  for (int i = 1; i <= kCalls; ++i) {
    int32_t result = 0;
    sent.push_back(Clock::now());
    ASSERT_TRUE(server->sendCommand(1000, 0, i, &result).isOk()) << i;
    EXPECT_EQ(result, 1000 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    mostThreads = std::max(mostThreads, threadsOf(server_.pid()));
  }
  for (auto& listener : healthy) {
    ASSERT_TRUE(listener->awaitArrivals(kCalls, std::chrono::seconds(30)))
        << listener->arrivals().size() << " of " << kCalls;
    const auto arrivals = listener->arrivals();
    ASSERT_EQ(arrivals.size(), static_cast<size_t>(kCalls)) << "each exactly once";
    for (int i = 0; i < kCalls; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(arrivals[i].first, 1001 + i) << "in order";
      EXPECT_LE(arrivals[i].second - sent[i], kDeadline + kMargin);
    }
  }
  mostThreads = std::max(mostThreads, threadsOf(server_.pid()));
  EXPECT_LE(mostThreads, threadsBefore + kMostReplacedThreads)
      << "threads " << threadsBefore << " before, " << mostThreads << " at most";
  const long listed = dumped("\nlisteners: ");
  EXPECT_GE(listed, 2) << listenerSection();
  const long dropped = dumped("stuck callback or a full backlog: ") - droppedBefore;
  EXPECT_LE(dropped, param.processes + param.inOneProcess) << "only stopped ones";
  EXPECT_EQ(listed + dropped, 2 + param.processes + param.inOneProcess) << listenerSection();
  int32_t result = 0;
  EXPECT_TRUE(server->sendCommand(0, 0, 0, &result).isOk());
  for (auto& listener : healthy) {
    EXPECT_TRUE(listener->awaitArrivals(kCalls + 1, kDeadline + kMargin)) << "still listed";
  }
  // Each call to a stopped listener ends at its deadline; the delivery threads that waited
  // in them go (but for one that tries the listeners of the stopped process with many, one
  // by one). Needs the runtime's call deadline: without it they wait until the process
  // resumes.
  const int trying = param.inOneProcess > 0 ? 1 : 0;
  EXPECT_TRUE(eventually(
      [&] { return dumped("listener delivery threads: ") <= deliveryBefore + trying; },
      std::chrono::seconds(10)))
      << deliveryBefore << " delivery threads before\n"
      << listenerSection();
}

INSTANTIATE_TEST_SUITE_P(, StoppedListenersBesideHealthyOnes,
                         ::testing::Values(Stopped{0, 0}, Stopped{2, 0}, Stopped{4, 0},
                                           Stopped{4, 96}),
                         [](const ::testing::TestParamInfo<Stopped>& p) {
                           return std::to_string(p.param.processes + p.param.inOneProcess) +
                                  "Stopped";
                         });

NativeHandle memoryHandle() {
  NativeHandle h;
  h.fds.emplace_back(::memfd_create("stopped-listeners", MFD_CLOEXEC));
  h.ints = {1};
  return h;
}

// 120 requests a millisecond apart, three callbacks each, while four stopped listeners
// come first: the running one is never dropped, its backlog drains. All five have answered
// a callback before, so the server has a connection to each.
TEST_F(StoppedListeners, LetTheBacklogOfARunningOneDrainThroughABurst) {
  start(kDeadline);
  for (int i = 0; i < 4; ++i) addStopped(1, /*now=*/false);
  std::shared_ptr<TimingListener> running = addHealthy();
  int32_t result = 0;
  ASSERT_TRUE(server->sendCommand(1, 2, 3, &result).isOk());
  ASSERT_TRUE(running->awaitArrivals(1, kMargin));
  const size_t before = running->calls();
  stopAll();
  cfgsvr::VxFDRequest request;
  request.handle = memoryHandle();
  constexpr int kRequests = 120;
  for (int i = 0; i < kRequests; ++i) {
    request.value1 = i;
    ASSERT_TRUE(server->ProcessFDRequest(request, &result).isOk()) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(eventually([&] { return running->calls() >= before + 3u * kRequests; },
                         std::chrono::seconds(30)))
      << running->calls() - before << " of " << 3 * kRequests << " callbacks\n"
      << listenerSection();
  EXPECT_EQ(running->calls(), before + 3u * kRequests);
  ASSERT_TRUE(server->sendCommand(1, 2, 3, &result).isOk());
  EXPECT_TRUE(running->awaitArrivals(2, kDeadline + kMargin)) << "still listed\n"
                                                              << listenerSection();
}

// checkIdentifyCode waits up to 2 s for the listeners' answers; the list's deadline is
// longer, so the stopped listener stays listed past it.
TEST_F(StoppedListeners, CostCheckIdentifyCodeOneDeadlineAndHoldUpNoQuickCall) {
  start(std::chrono::milliseconds(6000));
  addStopped(1);
  std::shared_ptr<TimingListener> healthy = addHealthy();
  constexpr auto kAnswerDeadline = std::chrono::seconds(2);
  auto timed = [](auto call) {
    const auto start = Clock::now();
    call();
    return Clock::now() - start;
  };
  auto check = [&] {
    int32_t entries = -1;
    EXPECT_TRUE(server->checkIdentifyCode(&entries).isOk());
  };
  auto quick = [&] {
    int32_t result = 0;
    EXPECT_TRUE(server->sendCommand(1, 2, 3, &result).isOk());
  };

  // The first waits for the stopped listener; a quick call beside it is not held up.
  auto first = std::async(std::launch::async, [&] { return timed(check); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(timed(quick), kAnswerDeadline / 2);
  EXPECT_GE(first.get(), kAnswerDeadline - std::chrono::milliseconds(200)) << "it waited";

  // The stopped one owes that answer still: nobody waits for it again, however many ask
  // at once, and quick calls beside them are not held up.
  constexpr int kChecks = 8;
  std::vector<std::future<Clock::duration>> checks;
  for (int i = 0; i < kChecks; ++i) {
    checks.push_back(std::async(std::launch::async, [&] { return timed(check); }));
  }
  std::vector<std::future<Clock::duration>> quicks;
  for (int i = 0; i < 4; ++i) {
    quicks.push_back(std::async(std::launch::async, [&] { return timed(quick); }));
  }
  for (auto& f : checks) EXPECT_LT(f.get(), kAnswerDeadline / 2);
  for (auto& f : quicks) EXPECT_LT(f.get(), kAnswerDeadline / 2);
  EXPECT_TRUE(healthy->awaitArrivals(5, kMargin)) << "the healthy one is served throughout";
}

}  // namespace
}  // namespace cfgsvr_robustness_test
