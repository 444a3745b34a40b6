// Threads across processes: where the calls of a one-way handler go, the order of one-way
// calls, what waits for a slow one-way handler (nothing but the calls queued behind it),
// how deep calls may nest back and forth, and how many threads a server spends on
// idle clients, slow calls and silent connections, and what a client that stops reading its
// replies holds.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include "RuntimeFixture.h"
#include "Text.h"

namespace cfgsvr_runtime_test {
namespace {

using cfgsvr_test::occurrences;

// Threads a server of four pool threads may have: the pool, the thread that joined it, and
// at most four of the runtime's own. ThreadSanitizer adds a thread of its own to every
// process.
#if defined(__SANITIZE_THREAD__)
constexpr int kMaxServerThreads = 4 + 1 + 4 + 1;
#else
constexpr int kMaxServerThreads = 4 + 1 + 4;
#endif

struct CallbackCase {
  const char* mode;
  int arrived;             // callbacks before the client's next call
  binder_status_t status;  // what the server's call back returned
  bool toldOnItsSide;      // the client's runtime said it has no pool for the callback
  const char* why;
};
constexpr CallbackCase kCallbackCases[] = {
    {"pool", 1, STATUS_OK, false,
     "the client's pool takes the callback at once, while its main thread makes no call"},
    {"nopool", 0, STATUS_WOULD_BLOCK, true,
     "no thread of the client may take it: the callback fails at once, and never runs later; "
     "the client is told so"},
};

// A one-way handler that calls the caller back: no thread of the caller waits for the
// one-way call, so the callback is a call from outside.
TEST(AOneWayHandlerThatCallsTheCallerBack, ReachesItsPoolOrFailsWithWouldBlock) {
  for (const CallbackCase& c : kCallbackCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start());
    Child client;
    std::string errors;
    ASSERT_TRUE(startPeer(&client, {"callback", server.name(), c.mode}, &errors));
    const std::string said = client.readLine(60s);
    int arrived = -1, hits = -1, records = -1, status = 1;
    ASSERT_EQ(std::sscanf(said.c_str(), "arrived %d hits %d records %d status %d", &arrived, &hits,
                          &records, &status),
              4)
        << "the client said \"" << said << "\"";
    EXPECT_EQ(arrived, c.arrived);
    EXPECT_EQ(hits, c.arrived) << "callbacks by the end";
    EXPECT_EQ(records, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(client.wait(10s), 0);
    const std::string text = fileText(errors);
    EXPECT_EQ(occurrences(text, "with no thread pool started"), c.toldOnItsSide ? 1 : 0) << text;
  }
}

TEST(OneWayCallsToOneObject, RunOneAtATimeInTheOrderSent) {
  const int calls = stressCount(200, 40);
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  for (int i = 0; i < calls; ++i) {
    ASSERT_EQ(callInt(binder.get(), kSequence, i, nullptr, FLAG_ONEWAY), STATUS_OK);
  }
  expectSequenceRanInOrder(binder.get(), calls);
}

// One-way calls sent faster than they run, to a server whose queue holds a few: the server
// stops reading the connection while its queue is full, so the sender waits as it would
// for a busy thread; every call runs, in order, and the session goes on.
TEST(OneWayCallsToOneObject, PastTheQueueLimitWaitInTheirConnectionAndAllRun) {
  const int calls = stressCount(200, 60);
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {"BINDER_MAX_ONEWAY_QUEUE=2048"}));
  Binder binder = server.connect();
  for (int i = 0; i < calls; ++i) {
    ASSERT_EQ(callInt(binder.get(), kSequence, i, nullptr, FLAG_ONEWAY), STATUS_OK);
  }
  expectSequenceRanInOrder(binder.get(), calls);
  EXPECT_TRUE(echoes(binder.get()));
  EXPECT_FALSE(server.endedSessionWith(::getpid())) << server.errors();
}

// How long the slow one-way handlers of these tests sleep, and the bound on a call made
// meanwhile: whatever waits for the handler takes at least the whole sleep.
constexpr int32_t kSlowOneWayMs = 300;
constexpr auto kPromptly = std::chrono::milliseconds(kSlowOneWayMs / 2);

// A one-way call whose handler sleeps, more one-way calls to the same object, then a
// two-way call to it over the same connection: the two-way call is answered while the
// handler sleeps, and the one-way calls run after it, one at a time, in the order sent.
TEST(ATwoWayCallAfterASlowOneWayCall, IsAnsweredWhileTheOneWayCallsWaitTheirTurn) {
  constexpr int kCalls = 20;
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  ASSERT_TRUE(echoes(binder.get()));  // the connection this thread calls on, made already
  ASSERT_EQ(callInt(binder.get(), kSleep, kSlowOneWayMs, nullptr, FLAG_ONEWAY), STATUS_OK);
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(callInt(binder.get(), kSequence, i, nullptr, FLAG_ONEWAY), STATUS_OK);
  }
  const auto start = std::chrono::steady_clock::now();
  int32_t result = 0;
  EXPECT_EQ(callInt(binder.get(), kEcho, 41, &result), STATUS_OK);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(result, 42);
  EXPECT_LT(took.count(), kPromptly.count()) << "ms the two-way call waited";
  expectSequenceRanInOrder(binder.get(), kCalls);
}

struct SleepBackCase {
  const char* mode;
  const char* threads;  // the server's pool; one thread: its clients get one connection
  const char* why;
};
constexpr SleepBackCase kSleepBackCases[] = {
    {"pool", "4", "a client with a pool"},
    {"nopool", "4", "a client without a pool"},
    {"pool", "1", "a client with one connection to call on, which its waiting thread holds"},
    {"nopool", "1", "the same without a pool"},
};

// The server sends its caller a one-way call, whose handler sleeps and then calls the
// server, while the caller still waits for its reply: the caller has its reply at once, and
// the handler runs elsewhere and gets its answer, even when the only connection the client
// may call on is the one its waiting thread holds.
TEST(AOneWayCallToAThreadWaitingForItsReply, NeitherHoldsItNorWaitsForIt) {
  for (const SleepBackCase& c : kSleepBackCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start({"--threads", c.threads}));
    Child client;
    std::string clientErrors;
    ASSERT_TRUE(startPeer(&client,
                          {"sleep-back", server.name(), c.mode, std::to_string(kSlowOneWayMs)},
                          &clientErrors));
    const std::string said = client.readLine(10s);
    int took = -1, status = 1, hits = -1;
    ASSERT_EQ(std::sscanf(said.c_str(), "took %d status %d hits %d", &took, &status, &hits), 3)
        << "the client said \"" << said << "\"\n" << fileText(clientErrors);
    EXPECT_EQ(status, STATUS_OK);
    EXPECT_LT(took, kPromptly.count()) << "ms the call waited for the one-way handler";
    EXPECT_EQ(hits, 1) << "the one-way handler's call to the server";
    EXPECT_EQ(client.wait(10s), 0);
  }
}

struct NestCase {
  int depth;  // -1: without end
  const char* setting;
  bool succeeds;
  const char* why;
};
const NestCase kNestCases[] = {
    {64, nullptr, true, "64 levels, well within the default bound"},
    {-1, nullptr, false, "a listener that calls the server again on every callback, for ever"},
    {64, "BINDER_MAX_NESTED_CALLS=16", false, "64 levels past a bound of 16"},
    {4, "BINDER_MAX_NESTED_CALLS=16", true, "4 levels within a bound of 16"},
};

// The client's listener answers each callback with another call into the server, which
// calls back again: the chain grows on one thread of each process. At the bound a nested
// call fails with a status, the chain unwinds, and both go on serving.
TEST(CallsThatNestBackAndForth, SucceedWithinTheBoundAndFailWithAStatusPastIt) {
  for (const NestCase& c : kNestCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    std::vector<std::string> settings;
    if (c.setting != nullptr) settings.push_back(c.setting);
    ASSERT_TRUE(server.start({}, settings));
    Child client;
    std::string clientErrors;
    ASSERT_TRUE(
        startPeer(&client, {"nest", server.name(), std::to_string(c.depth)}, &clientErrors));
    const std::string said = client.readLine(60s);
    int status = 1, levels = -1, echo = 1;
    EXPECT_EQ(std::sscanf(said.c_str(), "nest %d levels %d echo %d", &status, &levels, &echo), 3)
        << "the client said \"" << said << "\"; its exit " << client.wait(5s) << "\n"
        << fileText(clientErrors);
    if (c.succeeds) {
      EXPECT_EQ(status, STATUS_OK);
      EXPECT_EQ(levels, c.depth);
    } else {
      EXPECT_NE(status, STATUS_OK);
    }
    EXPECT_EQ(echo, STATUS_OK) << "the client's binder of the server after the chain";
    EXPECT_TRUE(server.alive()) << "the server's exit " << server.exit() << "\n" << server.errors();
    if (server.alive()) {
      EXPECT_TRUE(echoes(server.connect().get()));
    }
    EXPECT_EQ(client.wait(10s), 0);
  }
}

struct OneWayNestCase {
  const char* role;
  int depth;  // -1: without end
  bool succeeds;
  const char* why;
};
const OneWayNestCase kOneWayNestCases[] = {
    {"nest", 15, true, "a two-way call: 16 levels on the server's thread, within the bound"},
    {"nest", 16, false, "a two-way call: 17 levels, one past the bound"},
    {"nest-oneway", 15, true, "from a one-way handler: the handler and 15 calls back"},
    {"nest-oneway", 16, false, "from a one-way handler: the handler and 16 calls back"},
    {"nest-oneway", -1, false, "from a one-way handler, calling back for ever"},
};

// A chain of calls back and forth that starts in a one-way handler counts the handler as a
// level, as one that starts in a two-way call does: the bound refuses it at the same depth.
TEST(CallsThatNestFromAOneWayHandler, AreBoundAsThoseFromATwoWayCall) {
  for (const OneWayNestCase& c : kOneWayNestCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start({}, {"BINDER_MAX_NESTED_CALLS=16"}));
    Child client;
    std::string clientErrors;
    ASSERT_TRUE(
        startPeer(&client, {c.role, server.name(), std::to_string(c.depth)}, &clientErrors));
    const std::string said = client.readLine(60s);
    int status = 1;
    ASSERT_EQ(std::sscanf(said.c_str(), "nest %d", &status), 1)
        << "the client said \"" << said << "\"\n" << fileText(clientErrors);
    if (c.succeeds) {
      EXPECT_EQ(status, STATUS_OK);
    } else {
      EXPECT_NE(status, STATUS_OK);
    }
    EXPECT_TRUE(server.alive()) << "the server's exit " << server.exit() << "\n" << server.errors();
    if (server.alive()) {
      EXPECT_TRUE(echoes(server.connect().get()));
    }
    EXPECT_EQ(client.wait(10s), 0);
  }
}

// Samples the server's threads until stopped; the most it saw.
class ThreadSampler {
 public:
  explicit ThreadSampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_.load()) {
            most_ = std::max(most_.load(), threadsOf(pid));
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~ThreadSampler() { stop(); }
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return most_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

TEST(AServerOfFourThreads, KeepsItsThreadsBoundedUnderManyIdleClientsAndSlowCalls) {
  constexpr int kClients = 40;
  constexpr int kSlowCalls = 8;
  RuntimeServer server;
  ASSERT_TRUE(server.start({"--threads", "4"}));
  ThreadSampler sampler(server.pid());
  std::vector<Child> clients(kClients);
  for (Child& client : clients) ASSERT_TRUE(startPeer(&client, {"idle", server.name()}));
  for (Child& client : clients) ASSERT_EQ(client.readLine(), "ready 0");
  // Twice as many slow calls at once as the pool has threads: they finish in turn.
  for (int i = 0; i < kSlowCalls; ++i)
    ASSERT_TRUE(clients[static_cast<size_t>(i)].writeLine("sleep 1500"));
  for (int i = 0; i < kSlowCalls; ++i) {
    EXPECT_EQ(clients[static_cast<size_t>(i)].readLine(60s), "slept 0") << "slow call " << i;
  }
  const int most = sampler.stop();
  EXPECT_LE(most, kMaxServerThreads) << "threads of the server with " << kClients << " clients, "
                                     << kSlowCalls << " calls at once";
  EXPECT_TRUE(server.alive());
}

TEST(AServerOfFourThreads, KeepsItsThreadsBoundedUnderAThousandSilentConnections) {
  constexpr int kHelpers = 20;
  constexpr int kEach = 50;  // within what one peer process may open
  RuntimeServer server;
  // The silent connections are of this process's uid: caps on connections in their hello
  // that let all of them wait there, as a server of many users' peers would have.
  ASSERT_TRUE(server.start({"--threads", "4"},
                           {"BINDER_MAX_GREETING_PER_UID=2000", "BINDER_MAX_GREETING=2000"}));
  ThreadSampler sampler(server.pid());
  std::vector<Child> helpers(kHelpers);
  for (Child& helper : helpers) {
    ASSERT_TRUE(startPeer(&helper, {"silent", server.name(), std::to_string(kEach)}));
  }
  for (Child& helper : helpers) ASSERT_EQ(helper.readLine(), "open " + std::to_string(kEach));
  std::this_thread::sleep_for(1s);  // the server has accepted them
  EXPECT_TRUE(echoes(server.connect().get())) << "served beside the silent connections";
  const int most = sampler.stop();
  EXPECT_LE(most, kMaxServerThreads)
      << "threads of the server with " << kHelpers * kEach << " silent connections";
  for (Child& helper : helpers) helper.kill();
  EXPECT_TRUE(echoes(server.connect().get()));
}

// Clients stopped before replies too large for their sockets or rings come hold no pool
// thread: the rest of each reply waits in its connection's outgoing queue, and another
// client is served as soon as a thread is free. The server ends a stopped client's session
// once its reply has waited the setting's time for the client to read more of it; a
// stopped client, once it runs on, finds its calls ended.
TEST(AServerOfTwoThreads, EndsTheSessionsOfClientsThatStopReadingTheirReplies) {
  constexpr int kTimeoutMs = 2000;
  constexpr int kReplyAfterMs = 500;
  RuntimeServer server;
  ASSERT_TRUE(server.start({"--threads", "2"},
                           {"BINDER_REPLY_TIMEOUT_MS=" + std::to_string(kTimeoutMs)}));
  // Each client gets two connections, one for each pool thread; the server serves on three
  // threads (the pool and the thread that joined it), so two clients' four calls take them
  // all. The smallest ring, so that one reply overfills it.
  std::vector<Child> stopped(2);
  for (Child& client : stopped) {
    ASSERT_TRUE(startPeer(&client,
                          {"large-replies", server.name(), std::to_string(kMostLargeReplyValues),
                           "2", std::to_string(kReplyAfterMs)},
                          nullptr, {"BINDER_SHARED_MEMORY_BYTES=65536"}));
  }
  for (Child& client : stopped) ASSERT_EQ(client.readLine(), "calling");
  // Every serving thread has taken a call: the clients wait for the replies.
  ASSERT_TRUE(eventually([&] { return occurrences(server.errors(), "large reply") >= 3; }))
      << server.errors();
  for (Child& client : stopped) ASSERT_EQ(::kill(client.pid(), SIGSTOP), 0);
  const auto stoppedAt = std::chrono::steady_clock::now();
  // Another client's call, on a thread of its own: one that is never answered fails the
  // test rather than hanging it.
  Binder other = server.connect();
  ASSERT_TRUE(other);
  auto echoed = std::async(std::launch::async, [&] { return echoes(other.get()); });
  const bool answered = echoed.wait_for(30s) == std::future_status::ready;
  if (!answered) server.kill();  // ends the call, so that the test can end
  EXPECT_TRUE(answered && echoed.get()) << "another client's call, beside the stopped ones";
  for (Child& client : stopped) {
    EXPECT_FALSE(server.endedSessionWith(client.pid()))
        << "the other call was answered only once a stopped client's session had ended: "
           "its reply held a thread\n"
        << server.errors();
  }
  for (Child& client : stopped) {
    EXPECT_TRUE(eventually([&] { return server.endedSessionWith(client.pid()); }))
        << server.errors();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - stoppedAt, std::chrono::milliseconds(kTimeoutMs))
      << "the stopped clients were given less than the setting's time\n"
      << server.errors();
  EXPECT_NE(server.errors().find("read nothing of a reply for 2000 ms"), std::string::npos)
      << server.errors();
  for (Child& client : stopped) {
    ASSERT_EQ(::kill(client.pid(), SIGCONT), 0);
    EXPECT_EQ(client.readLine(30s), "ended " + std::to_string(STATUS_DEAD_OBJECT));
  }
  EXPECT_TRUE(server.alive());
  EXPECT_TRUE(echoes(server.connect().get())) << "after the stopped clients ran on";
}

// A server's handler, two-way or one-way, that sends a stopped listener one-way callbacks,
// 2 MB of them, more than its socket or ring holds: they wait in the connection's outgoing
// queue, so the handler ends at once, and everyone else is served; the listener's session
// ends once the oldest has waited the reply timeout.
TEST(AServerOfTwoThreads, SendsOneWayCallbacksToAStoppedListenerWithoutWaitingOnIt) {
  for (const bool oneway : {false, true}) {
    SCOPED_TRACE(oneway ? "from a one-way handler" : "from a two-way handler");
    RuntimeServer server;
    ASSERT_TRUE(server.start({"--threads", "2"}, {"BINDER_REPLY_TIMEOUT_MS=2000"}));
    Child holder;
    ASSERT_TRUE(startPeer(&holder, {"holder", server.name()}));
    ASSERT_EQ(holder.readLine(), "registered");
    ASSERT_EQ(::kill(holder.pid(), SIGSTOP), 0);
    Binder binder = server.connect();
    ASSERT_TRUE(binder);
    auto sent = std::async(std::launch::async, [&] {
      const auto request = [](AParcel* in) {
        if (binder_status_t w = AParcel_writeInt32(in, 2000); w != STATUS_OK) return w;
        return AParcel_writeInt32(in, 1024);
      };
      int32_t first = -1;
      if (!oneway) {
        const binder_status_t s =
            call(binder.get(), kHitListener, request,
                 [&](const AParcel* out) { return AParcel_readInt32(out, &first); });
        return s == STATUS_OK ? first : s;
      }
      if (binder_status_t s = call(binder.get(), kHitListenerOneWay, request, nullptr, FLAG_ONEWAY);
          s != STATUS_OK) {
        return s;
      }
      // The handler's status, once it has ended (10 s at most).
      int32_t n = 0;
      const binder_status_t s = call(
          binder.get(), kCallbackStatuses, [](AParcel* in) { return AParcel_writeInt32(in, 1); },
          [&](const AParcel* out) {
            if (binder_status_t r = AParcel_readInt32(out, &n); r != STATUS_OK || n < 1) return r;
            return AParcel_readInt32(out, &first);
          });
      return s != STATUS_OK ? s : n < 1 ? STATUS_TIMED_OUT : first;
    });
    const bool ended = sent.wait_for(30s) == std::future_status::ready;
    if (!ended) server.kill();  // ends the call, so that the test can end
    ASSERT_TRUE(ended) << "the handler's callbacks waited on the stopped listener";
    EXPECT_EQ(sent.get(), STATUS_OK);
    EXPECT_FALSE(server.endedSessionWith(holder.pid()))
        << "the callbacks went only once the listener's session had ended\n"
        << server.errors();
    EXPECT_TRUE(echoes(binder.get()));
    EXPECT_TRUE(eventually([&] { return server.endedSessionWith(holder.pid()); }))
        << server.errors();
    EXPECT_NE(server.errors().find("read nothing of a reply for 2000 ms"), std::string::npos)
        << server.errors();
    ASSERT_EQ(::kill(holder.pid(), SIGCONT), 0);
    EXPECT_TRUE(echoes(binder.get()));
    EXPECT_TRUE(server.alive());
  }
}

// Another process with ten connections, each with a slow call waiting for the pool, then
// this process's quick call: the pool's threads go to the peer processes in turn, so the
// quick call waits for a running call to end, not for every call queued before it.
TEST(AServerOfTwoThreads, GivesItsThreadsToPeerProcessesInTurn) {
  RuntimeServer server;
  ASSERT_TRUE(server.start({"--threads", "2"}));
  Binder binder = server.connect();
  ASSERT_TRUE(echoes(binder.get()));
  Child flood;
  ASSERT_TRUE(startPeer(&flood, {"raw-sleeps", server.name(), "10", "400"}));
  ASSERT_EQ(flood.readLine(10s), "sent 10");
  std::this_thread::sleep_for(100ms);  // every slow call is there before the quick one
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(echoes(binder.get()));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  // In turn: the rest of a running call, 300 ms. Behind the calls queued before it: a
  // round of them or more, 700 ms and up.
  EXPECT_LT(waited, 500) << "the quick call waited behind the other process's queued calls";
}

}  // namespace
}  // namespace cfgsvr_runtime_test
