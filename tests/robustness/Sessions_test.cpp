// Sessions across processes: lookups racing with the drops that end a session, calls to a
// server that has died, the state a thread keeps from a send that stopped early, releases
// to a server that does not read, and the death notices of two servers.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "RawPeer.h"
#include "RuntimeFixture.h"

namespace cfgsvr_runtime_test {
namespace {

struct LookupCase {
  int callers;
  const char* why;
};
constexpr LookupCase kLookupCases[] = {
    {0, "nothing else held: every drop may end the session that another lookup is joining"},
    {2, "beside calls on a binder that the client holds the whole time"},
};

// Eight threads of one client look the service up, ping it and drop it, over and over.
// A lookup that joins the session just as another thread's drop ends it must still get a
// live binder, and the server must never take the client for a peer that broke the rules.
TEST(LookupsOfOneClient, AreAnsweredEveryTimeWhileOtherThreadsDropTheirBinders) {
  constexpr int kRounds = 500;  // of each of 8 threads
  for (const LookupCase& c : kLookupCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start());
    Child client;
    ASSERT_TRUE(startPeer(&client, {"lookups", server.name(), "8", std::to_string(kRounds),
                                    std::to_string(c.callers)}));
    const std::string said = client.readLine(180s);
    int pings = -1, failed = -1, first = 0, calls = -1, callsFailed = -1;
    ASSERT_EQ(std::sscanf(said.c_str(), "lookups %d failed %d first %d calls %d failed %d", &pings,
                          &failed, &first, &calls, &callsFailed),
              5)
        << "the client said \"" << said << "\"";
    EXPECT_EQ(pings, 8 * kRounds);
    EXPECT_EQ(failed, 0) << "the first failed lookup or ping gave " << first;
    EXPECT_EQ(callsFailed, 0) << "of " << calls << " calls on the held binder";
    // The client still runs: any end of its session was the server's doing.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(server.endedSessionWith(client.pid())) << server.errors();
  }
}

struct DeadCallCase {
  binder_flags_t flags;
  const char* why;
};
constexpr DeadCallCase kDeadCallCases[] = {
    {0, "a two-way call"},
    {FLAG_ONEWAY, "a one-way call: nothing was delivered, so it did not succeed"},
};

TEST(ACallToAServerThatWasKilled, FailsWithDeadObjectOneWayOrNot) {
  for (const DeadCallCase& c : kDeadCallCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start());
    Binder binder = server.connect();
    ASSERT_TRUE(echoes(binder.get()));
    server.kill();  // SIGKILL, and reaped
    EXPECT_EQ(callInt(binder.get(), kEcho, 1, nullptr, c.flags), STATUS_DEAD_OBJECT);
    EXPECT_EQ(callInt(binder.get(), kEcho, 1, nullptr, c.flags), STATUS_DEAD_OBJECT)
        << "once more, after the session is known to have ended";
  }
}

// A server thread serves a call of a client without a thread pool (the keeper), which the
// server owes a release, and nests into a second client (the holder) and back. The keeper
// is killed meanwhile, so the thread's next send to it, which carries a binder, fails
// while flushing that release. The same thread's next message goes to the holder: it must
// be well formed, whatever state the failed send left on the thread.
TEST(AServerThreadWhoseSendToADeadPeerFailed, SendsItsNextMessageToAnotherPeerWellFormed) {
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Child holder;
  std::string holderErrors;
  ASSERT_TRUE(startPeer(&holder, {"holder", server.name()}, &holderErrors));
  ASSERT_EQ(holder.readLine(), "registered");
  Child keeper;
  ASSERT_TRUE(startPeer(&keeper, {"keeper", server.name()}));
  ASSERT_EQ(keeper.readLine(), "relaying");
  // The server has let go of what the keeper gave it and waits on the holder's listener.
  ASSERT_EQ(holder.readLine(), "holding");
  keeper.kill();
  ASSERT_TRUE(holder.writeLine("go"));
  // The holder's listener calls the server, which calls the dead keeper's binder: that
  // call fails, the server answers the holder with its status.
  const std::string target = holder.readLine(30s);
  int status = 1, result = 0;
  ASSERT_EQ(std::sscanf(target.c_str(), "target status %d result %d", &status, &result), 2)
      << "the holder said \"" << target << "\"\n"
      << fileText(holderErrors);
  EXPECT_EQ(status, STATUS_OK) << "the server's answer to the holder did not arrive whole\n"
                               << fileText(holderErrors);
  EXPECT_EQ(result, STATUS_DEAD_OBJECT) << "the call to the killed keeper";
  EXPECT_EQ(holder.readLine(30s), "echo 0") << "the holder's session with the server";
  EXPECT_FALSE(server.endedSessionWith(holder.pid())) << server.errors();
  EXPECT_FALSE(endedSessionWith(fileText(holderErrors), server.pid())) << fileText(holderErrors);
  EXPECT_TRUE(echoes(server.connect().get()));
}

// This process holds tens of thousands of the server's binders and drops them all while
// the server is stopped: every release is owed to a peer that reads nothing, and none of
// the drops may wait for it.
TEST(AClientOfAStoppedServer, DropsItsBindersWithoutWaitingForTheServer) {
  constexpr int kBatch = 2000;
  constexpr int kBinders = 20000;  // far more releases than a socket's buffer holds
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  int32_t baseline = -1;
  ASSERT_EQ(givenOut(binder.get(), &baseline), STATUS_OK);
  auto held = std::make_shared<std::vector<AIBinder*>>();
  for (int b = 0; b < kBinders / kBatch; ++b) {
    ASSERT_EQ(
        call(
            binder.get(), kHandOut, [](AParcel* in) { return AParcel_writeInt32(in, kBatch); },
            [&](const AParcel* out) -> binder_status_t {
              int32_t count = 0;
              if (binder_status_t s = AParcel_readInt32(out, &count); s != STATUS_OK) return s;
              for (int32_t i = 0; i < count; ++i) {
                AIBinder* token = nullptr;
                if (binder_status_t s = AParcel_readStrongBinder(out, &token); s != STATUS_OK) {
                  return s;
                }
                held->push_back(token);
              }
              return STATUS_OK;
            }),
        STATUS_OK);
  }
  ASSERT_EQ(held->size(), static_cast<size_t>(kBinders));
  int32_t out = -1;
  ASSERT_EQ(givenOut(binder.get(), &out), STATUS_OK);
  ASSERT_EQ(out, baseline + kBinders);

  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  auto dropped = std::make_shared<std::atomic<int>>(0);
  std::thread dropper([held, dropped] {
    for (AIBinder* token : *held) {
      AIBinder_decStrong(token);
      ++*dropped;
    }
  });
  const bool returned = eventually([&] { return dropped->load() == kBinders; }, 30s);
  const int whileStopped = dropped->load();
  ::kill(server.pid(), SIGCONT);
  EXPECT_TRUE(returned) << whileStopped << " of " << kBinders
                        << " drops returned while the server was stopped";
  // Now that the server reads again, a dropper that waited on it goes on.
  if (eventually([&] { return dropped->load() == kBinders; }, 30s)) {
    dropper.join();
  } else {
    dropper.detach();  // it owns what it uses
    ADD_FAILURE() << "the drops never returned: " << dropped->load() << " of " << kBinders;
    return;
  }
  EXPECT_TRUE(
      eventually([&] { return givenOut(binder.get(), &out) == STATUS_OK && out == baseline; }, 30s))
      << out << " binders still given out, " << baseline << " before";
}

// Death notices of two servers, the first one's recipient held up by this test.
struct Notices {
  std::mutex mutex;
  std::condition_variable changed;
  bool firstStarted = false;   // guarded by mutex
  bool firstFinished = false;  // guarded by mutex
  bool letFirstGo = false;     // guarded by mutex
  bool secondTold = false;     // guarded by mutex
};

TEST(AClientOfTwoServers, IsToldOfTheSecondDeathWhileTheFirstDeathsRecipientStillRuns) {
  static Notices notices;  // outlives a recipient that runs late
  {
    std::lock_guard<std::mutex> lock(notices.mutex);
    notices.firstStarted = notices.firstFinished = notices.letFirstGo = notices.secondTold = false;
  }
  RuntimeServer first;
  RuntimeServer second;
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  Binder firstBinder = first.connect();
  Binder secondBinder = second.connect();
  ASSERT_TRUE(echoes(firstBinder.get()));
  ASSERT_TRUE(echoes(secondBinder.get()));
  AIBinder_DeathRecipient* slow = AIBinder_DeathRecipient_new([](void*) {
    std::unique_lock<std::mutex> lock(notices.mutex);
    notices.firstStarted = true;
    notices.changed.notify_all();
    notices.changed.wait_for(lock, 15s, [] { return notices.letFirstGo; });
    notices.firstFinished = true;
    notices.changed.notify_all();
  });
  AIBinder_DeathRecipient* quick = AIBinder_DeathRecipient_new([](void*) {
    std::lock_guard<std::mutex> lock(notices.mutex);
    notices.secondTold = true;
    notices.changed.notify_all();
  });
  ASSERT_EQ(AIBinder_linkToDeath(firstBinder.get(), slow, nullptr), STATUS_OK);
  ASSERT_EQ(AIBinder_linkToDeath(secondBinder.get(), quick, nullptr), STATUS_OK);

  first.kill();
  bool started;
  {
    std::unique_lock<std::mutex> lock(notices.mutex);
    started = notices.changed.wait_for(lock, 10s, [] { return notices.firstStarted; });
  }
  EXPECT_TRUE(started) << "the first server's death was never told";
  second.kill();
  bool toldMeanwhile;
  {
    std::unique_lock<std::mutex> lock(notices.mutex);
    toldMeanwhile = notices.changed.wait_for(lock, 5s, [] { return notices.secondTold; });
    notices.letFirstGo = true;
    notices.changed.notify_all();
  }
  EXPECT_TRUE(toldMeanwhile)
      << "the second server's death waited for the first one's recipient to return";
  {
    std::unique_lock<std::mutex> lock(notices.mutex);
    EXPECT_TRUE(notices.changed.wait_for(lock, 20s, [] {
      return notices.secondTold && (notices.firstFinished || !notices.firstStarted);
    }));
  }
  AIBinder_DeathRecipient_delete(slow);
  AIBinder_DeathRecipient_delete(quick);
}

// The sockets a process holds: its connections, without the files a sanitizer's runtime
// may open on its own.
int socketsOf(pid_t pid) {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(path.c_str(), link, sizeof(link) - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)).rfind("socket:", 0) == 0) ++count;
  }
  return count;
}

// A client that goes between messages ends its session in order, as processes do when they
// exit: its server says nothing of it unless asked to (BINDER_VERBOSE=1). A peer that
// breaks the protocol is a fault, logged either way.
TEST(ASessionThatEnds, IsLoggedWhenItIsAFaultOrWhenAskedTo) {
  struct Case {
    const char* why;
    std::vector<std::string> settings;
    bool ordinaryEndLogged;
  };
  const Case cases[] = {
      {"by default", {}, false},
      {"with BINDER_VERBOSE=1", {"BINDER_VERBOSE=1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start({}, c.settings));
    const int before = socketsOf(server.pid());
    Child client;
    ASSERT_TRUE(startPeer(&client, {"idle", server.name()}));
    ASSERT_EQ(client.readLine(30s), "ready 0");
    const pid_t gone = client.pid();
    client.kill();
    // The server has seen it go once it has closed its end.
    ASSERT_TRUE(eventually([&] { return socketsOf(server.pid()) == before; }))
        << socketsOf(server.pid()) << " sockets, " << before << " before";
    EXPECT_EQ(server.endedSessionWith(gone), c.ordinaryEndLogged) << server.errors();
    cfgsvr_transport_test::RawPeer peer(serviceDirectory(), server.name());
    ASSERT_NE(peer.hello(), 0u);
    cfgsvr_transport_test::RawHeader h;
    h.kind = 99;  // no such message kind
    cfgsvr_transport_test::RawBytes b;
    b.header(h);
    ASSERT_TRUE(peer.send(b));
    EXPECT_TRUE(eventually([&] { return server.errors().find("ended: malformed message") !=
                                        std::string::npos; }))
        << server.errors();
  }
}

// An object sent back to the process that owns it, in a reply or in a one-way call that
// nobody answers, is kept by the sender only until the owner has read that message: once
// both sides let go, the object is destroyed, though the owner makes no further call on
// that connection (was: kept until the owner's next call there, so for as long as it made
// none).
TEST(AnObjectSentBackToItsOwner, IsLetGoOfOnceTheOwnerHasReadItsMessage) {
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  {
    SCOPED_TRACE("in a reply");
    Child client;
    ASSERT_TRUE(startPeer(&client, {"own-binder", server.name(), "returned"}));
    EXPECT_EQ(client.readLine(10s), "destroyed 1") << server.errors();
  }
  {
    SCOPED_TRACE("in a one-way call");
    Binder binder = server.connect();
    ASSERT_TRUE(binder);
    Child client;
    ASSERT_TRUE(startPeer(&client, {"own-binder", server.name(), "oneway"}));
    ASSERT_EQ(client.readLine(10s), "dropped 0");
    const auto tokensAlive = [&] {
      int32_t alive = -1;
      const binder_status_t s = call(binder.get(), kGivenOut, nullptr, [&](const AParcel* out) {
        return AParcel_readInt32(out, &alive);
      });
      return s == STATUS_OK ? alive : -1;
    };
    EXPECT_TRUE(eventually([&] { return tokensAlive() == 0; }))
        << tokensAlive() << " of the server's tokens alive\n"
        << server.errors();
  }
  EXPECT_TRUE(server.alive());
}

// A lookup of a name nobody serves says, a second into its wait, what it waits for and
// where; when it gives up, it names every directory it looked in.
TEST(ALookupOfANameNobodyServes, SaysWhatItWaitsForAndWhereItLooked) {
  Child client;
  std::string errors;
  const std::string name = "cfgsvr.test.Runtime/" + uniqueName("nobody");
  ASSERT_TRUE(startPeer(&client, {"whoami", name}, &errors));
  const std::string said = client.readLine(10s);
  const std::string failed = "lookup " + std::to_string(STATUS_NAME_NOT_FOUND) +
                             " no server publishes " + name + " in " + serviceDirectory();
  EXPECT_EQ(said.rfind(failed, 0), 0u) << said;
  EXPECT_NE(said.find(" or "), std::string::npos) << "the system directory too: " << said;
  const std::string text = fileText(errors);
  EXPECT_NE(text.find("waiting up to "), std::string::npos) << text;
  EXPECT_NE(text.find(" ms more for a server of " + name + " in " + serviceDirectory() + " or "),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace cfgsvr_runtime_test
