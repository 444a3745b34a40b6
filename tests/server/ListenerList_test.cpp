// The listener list of include/cfgsvr/ListenerList.h within one process: identity by
// binder, order, notes, and use from several threads. Pruning on a client's death needs
// a second process and is tested in tests/examples.
#include <cfgsvr/ListenerList.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ForwardingBinder.h"
#include "InterfaceMocks.h"
#include "LeakCheckedTest.h"

namespace cfgsvr_test {
namespace {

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

}  // namespace
}  // namespace cfgsvr_test
