// The listener list of include/cfgsvr/ListenerList.h within one process: identity by
// binder, order, notes, use from several threads, and delivery: ordered queues off the
// caller's thread, listeners dropped when stuck or flooded, replies awaited, the cap per
// process. Pruning on a client's death and a stopped listener's process need a second
// process and are tested in tests/examples.
#include <cfgsvr/ListenerList.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ForwardingBinder.h"
#include "InterfaceMocks.h"
#include "LeakCheckedTest.h"
#include "SyslogRecorder.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;
using ::testing::NiceMock;
using Listeners = cfgsvr::ListenerList<IVxCamCfgSvrListener>;

class AListenerList : public LeakCheckedTest {
 protected:
  // Listeners made during a test keep their binders' memory while they live.
  AListenerList() : LeakCheckedTest(Counted::kDescriptorsAndParcels) {}

  // The listener and its wire live from the fixture's construction on; what the list
  // took during the test goes with it.
  void releaseObjects() override { list.reset(); }

  // A proxy for the listener as a server receives one: every call of this makes a new
  // proxy object on the same binder.
  std::shared_ptr<IVxCamCfgSvrListener> aProxy() { return IVxCamCfgSvrListener::fromBinder(wire); }

  std::shared_ptr<NiceMock<MockListener>> listener =
      ndk::SharedRefBase::make<NiceMock<MockListener>>();
  ndk::SpAIBinder wire = forwardingBinder(listener->asBinder());
  std::unique_ptr<Listeners> list = std::make_unique<Listeners>();
};

TEST_F(AListenerList, KeepsTwoProxiesOfOneListenerAsOneEntry) {
  std::shared_ptr<IVxCamCfgSvrListener> first = aProxy();
  std::shared_ptr<IVxCamCfgSvrListener> second = aProxy();
  ASSERT_NE(first, second);

  EXPECT_EQ(STATUS_OK, list->add(first));
  EXPECT_EQ(STATUS_ALREADY_EXISTS, list->add(second));
  EXPECT_EQ(1u, list->size());
  EXPECT_TRUE(list->contains(second));
  EXPECT_EQ(first, list->snapshot().at(0).listener) << "the first entry stays";
}

TEST_F(AListenerList, RemovesAListenerThroughAnotherProxyOfIt) {
  ASSERT_EQ(STATUS_OK, list->add(aProxy()));
  EXPECT_TRUE(list->remove(aProxy()));
  EXPECT_EQ(0u, list->size());
  EXPECT_FALSE(list->remove(aProxy())) << "gone already";
}

TEST_F(AListenerList, RefusesAnEmptyListener) {
  EXPECT_EQ(STATUS_UNEXPECTED_NULL, list->add(nullptr));
  EXPECT_FALSE(list->remove(nullptr));
  EXPECT_FALSE(list->contains(nullptr));
  EXPECT_EQ(0u, list->size());
}

TEST_F(AListenerList, KeepsAListenerOfItsOwnProcessWithoutADeathLink) {
  EXPECT_EQ(STATUS_OK, list->add(listener)) << "a local object cannot die while held";
  EXPECT_TRUE(list->contains(listener));
  EXPECT_TRUE(list->remove(listener));
}

TEST_F(AListenerList, GivesItsListenersInTheOrderTheyCame) {
  auto other = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  auto third = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  ASSERT_EQ(STATUS_OK, list->add(aProxy(), "first"));
  ASSERT_EQ(STATUS_OK, list->add(other, "second"));
  ASSERT_EQ(STATUS_OK, list->add(third, "third"));
  ASSERT_TRUE(list->remove(other));
  ASSERT_EQ(STATUS_OK, list->add(other, "fourth"));

  std::vector<std::string> notes;
  for (const auto& entry : list->snapshot()) notes.push_back(entry.note);
  EXPECT_EQ((std::vector<std::string>{"first", "third", "fourth"}), notes);
}

TEST_F(AListenerList, RecordsTheProcessThatAddedEachListenerAndRemovesByIt) {
  ASSERT_EQ(STATUS_OK, list->add(aProxy()));
  EXPECT_EQ(::getpid(), list->snapshot().at(0).registeredBy) << "outside a call: this process";
  EXPECT_TRUE(list->removeRegisteredBy(::getpid() + 1).empty());
  EXPECT_EQ(1u, list->removeRegisteredBy(::getpid()).size());
  EXPECT_EQ(0u, list->size());
}

TEST_F(AListenerList, PrintsOneLineForEachListenerWithItsNote) {
  ASSERT_EQ(STATUS_OK, list->add(aProxy(), "value 7"));
  ASSERT_EQ(STATUS_OK, list->add(listener));
  const std::string text = list->toString("> ");

  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(0u, text.find("> binder ")) << text;
  EXPECT_NE(std::string::npos, text.find("added by pid " + std::to_string(::getpid())));
  EXPECT_NE(std::string::npos, text.find(", value 7\n")) << text;
}

TEST_F(AListenerList, LetsACallbackChangeTheListWhileItIsIterated) {
  ASSERT_EQ(STATUS_OK, list->add(aProxy()));
  ASSERT_EQ(STATUS_OK, list->add(listener));
  size_t visited = 0;
  list->forEach([&](const std::shared_ptr<IVxCamCfgSvrListener>& l) {
    ++visited;
    list->remove(l);  // would deadlock if iteration held the lock
  });
  EXPECT_EQ(2u, visited);
  EXPECT_EQ(0u, list->size());
}

TEST_F(AListenerList, StaysConsistentUnderAddsRemovesAndIterationsFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::shared_ptr<IVxCamCfgSvrListener>> own;
  for (int i = 0; i < kThreads; ++i)
    own.push_back(ndk::SharedRefBase::make<NiceMock<MockListener>>());
  std::atomic<size_t> seen{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        EXPECT_EQ(STATUS_OK, list->add(own[static_cast<size_t>(i)]));
        list->forEach([&](const auto&) { seen.fetch_add(1); });
        (void)list->toString();
        EXPECT_TRUE(list->remove(own[static_cast<size_t>(i)]));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0u, list->size());
  EXPECT_GE(seen.load(), static_cast<size_t>(kThreads * kRounds)) << "each saw its own at least";
}

// A listener that records what it receives, on which thread, and can be held inside a
// callback until released: a stuck client, in one process.
class RecordingListener : public NiceMock<MockListener> {
 public:
  RecordingListener() {
    ON_CALL(*this, onUpdateSpoolingCaptureRunningStatusCb(_)).WillByDefault([this](int32_t v) {
      std::unique_lock<std::mutex> lock(mutex_);
      received_.push_back(v);
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
      // Bounded: a test that forgets to release it still ends.
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; });
      return ndk::ScopedAStatus::ok();
    });
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until count callbacks have arrived, up to a bound.
  bool awaitReceived(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return received_.size() >= count; });
  }
  std::vector<int32_t> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> received_;         // guarded by mutex_
  std::vector<std::thread::id> threads_;  // guarded by mutex_
  bool held_ = false;                     // guarded by mutex_
};

// Polls, for a state that another thread brings about; bounded.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class AListenerListDelivering : public LeakCheckedTest {
 protected:
  AListenerListDelivering() : LeakCheckedTest(Counted::kDescriptorsAndParcels) {}
  void releaseObjects() override { list.reset(); }

  static cfgsvr::ListenerOptions quick() {
    cfgsvr::ListenerOptions options;
    options.stuckAfter = std::chrono::milliseconds(250);
    options.maxBacklog = 8;
    options.maxPerProcess = 3;
    return options;
  }
  void make(const cfgsvr::ListenerOptions& options) {
    list = std::make_unique<Listeners>(nullptr, options);
  }
  // Posts value to every listener, as a server's request does.
  size_t send(int32_t value) {
    return list->post([value](IVxCamCfgSvrListener& l) {
      return l.onUpdateSpoolingCaptureRunningStatusCb(value);
    });
  }

  std::shared_ptr<RecordingListener> slow = ndk::SharedRefBase::make<RecordingListener>();
  std::shared_ptr<RecordingListener> quickOne = ndk::SharedRefBase::make<RecordingListener>();
  std::unique_ptr<Listeners> list = std::make_unique<Listeners>(nullptr, quick());
};

TEST_F(AListenerListDelivering, GivesEachListenerItsCallbacksInOrderOffTheCallersThread) {
  constexpr int kCallbacks = 200;
  cfgsvr::ListenerOptions options = quick();
  options.maxBacklog = kCallbacks;
  make(options);
  ASSERT_EQ(STATUS_OK, list->add(slow));
  ASSERT_EQ(STATUS_OK, list->add(quickOne));
  for (int32_t i = 0; i < kCallbacks; ++i) EXPECT_EQ(2u, send(i));
  ASSERT_TRUE(list->waitForDelivery(std::chrono::seconds(20)));
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < kCallbacks; ++i) expected.push_back(i);
  for (auto* l : {slow.get(), quickOne.get()}) {
    EXPECT_EQ(expected, l->received());
    for (std::thread::id id : l->threads()) EXPECT_NE(std::this_thread::get_id(), id);
  }
}

TEST_F(AListenerListDelivering, DeliversToOthersWhileOneIsStuckAndDropsItPastTheDeadline) {
  ASSERT_EQ(STATUS_OK, list->add(slow));
  ASSERT_EQ(STATUS_OK, list->add(quickOne));
  slow->hold();
  send(1);
  ASSERT_TRUE(slow->awaitReceived(1));
  send(2);
  send(3);
  ASSERT_TRUE(quickOne->awaitReceived(3)) << "the stuck one holds up nobody else";
  EXPECT_TRUE(eventually([&] { return !list->contains(slow); })) << "dropped after 250 ms";
  EXPECT_EQ(1u, list->droppedCount());
  EXPECT_TRUE(list->contains(quickOne));
  EXPECT_EQ(1u, send(4)) << "nothing more is queued for the dropped one";
  slow->release();
  ASSERT_TRUE(list->waitForDelivery(std::chrono::seconds(20)));
  EXPECT_EQ((std::vector<int32_t>{1}), slow->received()) << "its queued callbacks were discarded";
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), quickOne->received());
}

TEST_F(AListenerListDelivering, DropsAListenerWhoseBacklogOverflowsAndLogsOnce) {
  SyslogRecorder log;
  cfgsvr::ListenerOptions options = quick();
  options.stuckAfter = std::chrono::seconds(60);  // only the backlog drops it here
  make(options);
  ASSERT_EQ(STATUS_OK, list->add(slow));
  ASSERT_EQ(STATUS_OK, list->add(quickOne));
  slow->hold();
  send(0);
  ASSERT_TRUE(slow->awaitReceived(1));
  // One callback running and eight queued fill the backlog; the next drops the listener.
  // The quick one takes each before the next is sent, so only the slow one's queue fills,
  // however slowly the delivery threads run (valgrind).
  for (int32_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(2u, send(i));
    ASSERT_TRUE(quickOne->awaitReceived(static_cast<size_t>(i) + 1));
  }
  EXPECT_TRUE(list->contains(slow));
  EXPECT_EQ(1u, send(9));
  EXPECT_FALSE(list->contains(slow));
  slow->release();
  ASSERT_TRUE(list->waitForDelivery(std::chrono::seconds(20)));
  EXPECT_EQ((std::vector<int32_t>{0}), slow->received());
  EXPECT_EQ(10u, quickOne->received().size());
  list.reset();  // its threads end, so nothing logs while the lines are read
  size_t drops = 0;
  for (const LoggedLine& line : log.lines()) {
    drops += line.text.find("dropped a listener") != std::string::npos;
    EXPECT_NE(std::string::npos, line.text.find("backlog")) << line.text;
  }
  EXPECT_EQ(1u, drops);
}

TEST_F(AListenerListDelivering, LimitsTheLinesItLogsWhenManyListenersAreDropped) {
  SyslogRecorder log;
  cfgsvr::ListenerOptions options = quick();
  options.maxBacklog = 1;
  options.maxPerProcess = 100;
  options.stuckAfter = std::chrono::seconds(60);
  options.deliveryThreads = 1;
  make(options);
  std::vector<std::shared_ptr<RecordingListener>> held;
  for (int i = 0; i < 20; ++i) {
    held.push_back(ndk::SharedRefBase::make<RecordingListener>());
    held.back()->hold();
    ASSERT_EQ(STATUS_OK, list->add(held.back()));
  }
  send(0);  // the first one's runs and holds the one thread; the others' fill their backlog
  ASSERT_TRUE(held[0]->awaitReceived(1));
  EXPECT_EQ(1u, send(1)) << "only the first one's queue has room";
  EXPECT_EQ(0u, send(2)) << "and now it overflows too";
  EXPECT_EQ(0u, list->size());
  for (auto& l : held) l->release();
  list.reset();
  size_t lines = 0;
  for (const LoggedLine& line : log.lines())
    lines += line.text.find("dropped") != std::string::npos;
  EXPECT_GE(lines, 1u);
  EXPECT_LT(lines, 20u) << "a flood of drops is not a flood of lines";
}

TEST_F(AListenerListDelivering, RefusesAListenerPastTheCapOfItsProcess) {
  std::vector<std::shared_ptr<IVxCamCfgSvrListener>> own;
  for (int i = 0; i < 4; ++i) own.push_back(ndk::SharedRefBase::make<NiceMock<MockListener>>());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(STATUS_OK, list->add(own[static_cast<size_t>(i)]));
  EXPECT_EQ(STATUS_NO_MEMORY, list->add(own[3])) << "three is the cap here";
  EXPECT_EQ(STATUS_ALREADY_EXISTS, list->add(own[0])) << "one already in stays one";
  ASSERT_TRUE(list->remove(own[1]));
  EXPECT_EQ(STATUS_OK, list->add(own[3])) << "room again after a removal";
  EXPECT_EQ(3u, list->registeredBy(::getpid()).size());
}

TEST_F(AListenerListDelivering, RepliesWithEachListenersAnswerOrSaysWhyThereIsNone) {
  using Status = std::vector<StringKeyValue>;
  auto answering = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  auto failing = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  ON_CALL(*answering, onGetSystemStatusCb(_)).WillByDefault([](Status* status) {
    status->resize(2);
    (*status)[0].key = "temperature";
    return ndk::ScopedAStatus::ok();
  });
  ON_CALL(*failing, onGetSystemStatusCb(_)).WillByDefault([](Status*) {
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
  });
  ASSERT_EQ(STATUS_OK, list->add(answering));
  ASSERT_EQ(STATUS_OK, list->add(failing));
  ASSERT_EQ(STATUS_OK, list->add(slow));
  slow->hold();
  send(0);  // holds the slow one, so its reply waits behind it
  ASSERT_TRUE(slow->awaitReceived(1));
  auto replies = list->ask<Status>(
      [](IVxCamCfgSvrListener& l, Status* status) { return l.onGetSystemStatusCb(status); });
  ASSERT_EQ(3u, replies.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ASSERT_TRUE(replies[0].waitUntil(deadline));
  EXPECT_EQ(STATUS_OK, replies[0].status());
  EXPECT_EQ("temperature", replies[0].value().at(0).key);
  ASSERT_TRUE(replies[1].waitUntil(deadline));
  EXPECT_NE(STATUS_OK, replies[1].status()) << "the listener's failure";
  EXPECT_TRUE(replies[1].value().empty());
  EXPECT_FALSE(replies[2].waitUntil(std::chrono::steady_clock::now()));
  EXPECT_EQ(STATUS_TIMED_OUT, replies[2].status()) << "not there yet: the server decides how long";
  ASSERT_TRUE(replies[2].waitUntil(deadline)) << "dropped for being stuck: answered for it";
  EXPECT_EQ(STATUS_DEAD_OBJECT, replies[2].status());
  slow->release();
}

}  // namespace
}  // namespace cfgsvr_test
