// The shared-memory path across real processes: a hello that offers a region, answered or
// refused by what the region is; a peer of our own making that calls through the rings and
// one that writes into them what no writer does, or shuts its end in the middle of a
// message with descriptors, and a server of our own making that does so in a reply; the
// order of one-way calls when some go on the socket; and many threads calling while every
// wait sleeps, so that every message rings.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <android/binder_manager.h>
#include <sys/un.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "HandClient.h"
#include "RawPeer.h"
#include "RuntimeFixture.h"
#include "TransportInput.h"

namespace cfgsvr_runtime_test {
namespace {

constexpr char kSharedOn[] = "BINDER_SHARED_MEMORY=1";

// The first part of a message of kind that announces a descriptor and 20,008 bytes of
// body: all of it but its last 16 KiB segment, the one that would carry the descriptor.
std::vector<uint8_t> allButTheDescriptorSegment(uint32_t kind, uint32_t code = 0,
                                                uint64_t handle = 0) {
  std::vector<uint8_t> message = header(kind, code, handle);
  std::memcpy(message.data() + 8, "\x20\x4e\0\0\x08\0\0\0\x01\0\0\0\x01\0\0\0", 16);
  message.resize(40 + 20000 + 8 - 16 * 1024);
  return message;
}

struct RegionCase {
  const char* name;
  unsigned seals;      // on the offered memfd
  size_t extraBytes;   // beyond the region a ring of the announced capacity needs
  uint32_t announced;  // capacity in the hello
  const char* serverSetting;
  int answer;  // 1: answered with a region; 0: answered on the socket path; -1: closed
};
constexpr unsigned kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
const RegionCase kRegionCases[] = {
    {"a sealed region of its size", kAllSeals, 0, kCapacity, nullptr, 1},
    {"a region without seals: the peer could shrink it under the mapping", 0, 0, kCapacity,
     nullptr, -1},
    {"a region that may still shrink", F_SEAL_GROW | F_SEAL_SEAL, 0, kCapacity, nullptr, -1},
    {"a region larger than it says", kAllSeals, 4096, kCapacity, nullptr, -1},
    {"a ring larger than the server takes", kAllSeals, 0, 8u << 20, nullptr, 0},
    {"a ring whose size is no power of two", kAllSeals, 0, 100000, nullptr, 0},
    {"a server on the socket path", kAllSeals, 0, kCapacity, "BINDER_SHARED_MEMORY=0", 0},
};

// A hand client of a server in this test's service directory, offering a region case.
class HandClient : public RingClient {
 public:
  explicit HandClient(const std::string& instance) : RingClient(serviceDirectory(), instance) {}
  int offer(const RegionCase& c) { return RingClient::offer(c.seals, c.extraBytes, c.announced); }
};

// The server maps a region only when it is sealed against shrinking, growing and losing
// its seals and is the size it is said to be; a ring it does not take (too large, or the
// path switched off) leaves the connection on the socket. A region it takes carries calls:
// a ping written into the ring is answered in the server's.
TEST(AHelloThatOffersARegion, IsAnsweredOrRefusedByWhatTheRegionIs) {
  for (const RegionCase& c : kRegionCases) {
    SCOPED_TRACE(c.name);
    RuntimeServer server;
    // On the shared-memory path unless the case says otherwise, whatever this suite runs with.
    ASSERT_TRUE(server.start({}, {c.serverSetting != nullptr ? c.serverSetting : kSharedOn}));
    HandClient client(server.name());
    const int answer = client.offer(c);
    ASSERT_EQ(answer, c.answer) << server.errors();
    if (answer == 1) {
      client.write(header(kTransaction, kPing, client.root()));
      std::vector<uint8_t> reply;
      ASSERT_TRUE(client.read(&reply)) << "no answer in the server's ring\n" << server.errors();
      EXPECT_EQ(get32(reply.data() + 4), kReply);
      EXPECT_EQ(get32(reply.data() + 24), 0u) << "status";
    }
    // Whatever one connection offered, the server serves the next client.
    Binder binder = server.connect();
    EXPECT_TRUE(echoes(binder.get()));
  }
}

// Rings count against the budgets of the peer process, of its uid and of the server: past
// one, a connection is answered on the socket path, with one line naming the budget, and a
// connection that goes gives its share back. Each 64 KiB offer costs two rings with their
// control pages, 139,264 bytes: two fit in 300,000.
TEST(RingsPastASharedMemoryBudget, GoOnTheSocketPathUntilAConnectionGives) {
  const struct {
    const char* setting;
    const char* name;
  } cases[] = {
      {"BINDER_SHARED_MEMORY_PER_PEER=300000", "BINDER_SHARED_MEMORY_PER_PEER"},
      {"BINDER_SHARED_MEMORY_PER_UID=300000", "BINDER_SHARED_MEMORY_PER_UID"},
      {"BINDER_SHARED_MEMORY_TOTAL=300000", "BINDER_SHARED_MEMORY_TOTAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    RuntimeServer server;
    ASSERT_TRUE(server.start({}, {kSharedOn, c.setting}));
    auto first = std::make_unique<HandClient>(server.name());
    HandClient second(server.name());
    HandClient third(server.name());
    ASSERT_EQ(first->offer(kRegionCases[0]), 1) << server.errors();
    ASSERT_EQ(second.offer(kRegionCases[0]), 1) << server.errors();
    EXPECT_EQ(third.offer(kRegionCases[0]), 0) << "a third pair of rings past the budget";
    EXPECT_NE(server.errors().find(c.name), std::string::npos) << server.errors();
    first.reset();  // its rings' share comes back once the server has seen it go
    bool ringed = false;
    for (int i = 0; i < 100 && !ringed; ++i) {
      HandClient next(server.name());
      ringed = next.offer(kRegionCases[0]) == 1;
      if (!ringed) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ringed) << server.errors();
    Binder binder = server.connect();
    EXPECT_TRUE(echoes(binder.get()));
  }
}

struct ScribbleCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t tail;  // written as the tail instead of the bytes' end, when not 0
  bool ends;      // the server ends the connection; otherwise it waits, holding nobody up
};

// What a peer can write into its ring: only its own connection suffers. The server ends
// it for an index past the ring or a header no writer makes, and for a marker with no
// socket message behind it simply waits, on no thread, while it serves others.
TEST(APeerThatScribblesOnItsRing, CostsOnlyItsOwnConnection) {
  std::vector<uint8_t> withDescriptor = header(kTransaction, kPing, 1);
  std::memcpy(withDescriptor.data() + 8, "\x08\0\0\0\x08\0\0\0\x01\0\0\0\x01\0\0\0", 16);
  for (uint32_t w : {3u, 0u, 0u, 3u}) put32(&withDescriptor, w);
  std::vector<uint8_t> badMagic = header(kTransaction, kPing, 1);
  badMagic[0] ^= 0xff;
  const ScribbleCase cases[] = {
      {"a tail past the end of the ring", header(kTransaction, kPing, 1), kCapacity + 4096, true},
      {"a header of no writer", badMagic, 0, true},
      {"a message in the ring with a descriptor", withDescriptor, 0, true},
      {"a hello in the ring", header(kHello), 0, true},
      {"a marker and nothing on the socket", header(kSocketNext), 0, false},
  };
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {kSharedOn}));
  for (const ScribbleCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandClient client(server.name());
    ASSERT_EQ(client.offer(kRegionCases[0]), 1) << server.errors();
    client.write(c.bytes, c.tail);
    Binder binder = server.connect();
    EXPECT_TRUE(echoes(binder.get())) << "another client is served meanwhile";
    if (c.ends) {
      EXPECT_TRUE(client.closedByServer()) << server.errors();
    }
  }
  EXPECT_TRUE(server.alive());
}

// Half a header in each of four rings, then wakes on the sockets, thousands a second: a
// reader that spun for the rest of the message at every wake would burn CPUs on it. The
// rest never comes, so each connection is closed once its message is older than the
// reply deadline, and the server serves others throughout.
TEST(PeersThatLeaveHalfAHeaderInTheirRingsAndRingOnAndOn, CostLittleAndAreClosedAtTheDeadline) {
  RuntimeServer server;
  // The longest spin there is: 1 ms.
  ASSERT_TRUE(server.start({}, {kSharedOn, "BINDER_REPLY_TIMEOUT_MS=1500", "BINDER_SPIN_US=1000"}));
  std::vector<std::unique_ptr<HandClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<HandClient>(server.name()));
    ASSERT_EQ(clients.back()->offer(kRegionCases[0]), 1) << server.errors();
    std::vector<uint8_t> half = header(kTransaction, kPing, clients.back()->root());
    half.resize(20);
    clients.back()->write(half);
  }
  const long before = cpuTicksOf(server.pid());
  const auto start = std::chrono::steady_clock::now();
  [[maybe_unused]] int wakes = 0;
  while (std::chrono::steady_clock::now() - start < 1s) {
    for (auto& client : clients) client->sendOnSocket(header(kWake));
    wakes += 4;
    std::this_thread::sleep_for(std::chrono::microseconds(800));
  }
  [[maybe_unused]] const long ticks = cpuTicksOf(server.pid()) - before;
  Binder binder = server.connect();
  EXPECT_TRUE(echoes(binder.get()));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Spinning 1 ms for the rest at each of ~4,000 wakes is several CPUs; taking a wake
  // without spinning costs some µs. (Not under a sanitizer, whose every instruction costs
  // several.)
  EXPECT_LT(ticks, ::sysconf(_SC_CLK_TCK) / 2)
      << ticks << " ticks of CPU over 1 s for " << wakes << " wakes";
#endif
  for (auto& client : clients) {
    // Each wake makes a reader look: once the deadline has passed, it closes.
    bool closed = false;
    for (int i = 0; i < 50 && !closed; ++i) {
      client->sendOnSocket(header(kWake));
      closed = client->closedByServer(100);
    }
    EXPECT_TRUE(closed) << server.errors();
  }
  EXPECT_NE(server.errors().find("peer left a message unfinished"), std::string::npos)
      << server.errors();
  EXPECT_TRUE(echoes(binder.get()));
}

// A client that queues pings and reads none of the answers until the server's ring is
// full, then frees room for one answer at a time, each well within the reply timeout: the
// timeout runs from the first answer it kept waiting, not afresh for each, so its session
// ends rather than hold a server thread for as long as it likes.
TEST(APeerThatFreesRoomForOneReplyAtATime, LosesItsSessionOnceTheReplyTimeoutRunsOut) {
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {kSharedOn, "BINDER_REPLY_TIMEOUT_MS=1000"}));
  HandClient client(server.name());
  ASSERT_EQ(client.offer(kRegionCases[0]), 1) << server.errors();
  // Each answer is a 40-byte header: 1,638 of them fill a 64 KiB ring.
  const std::vector<uint8_t> ping = header(kTransaction, kPing, client.root());
  int written = 0;
  for (; written < 1600; ++written) {
    client.write(ping);
    if (written % 100 == 99) {
      ASSERT_TRUE(client.taken()) << server.errors();
    }
  }
  for (; written < 1700; ++written) client.write(ping);  // past what the ring holds
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - start < 8s) {
    client.freeInTheirs(40);
    closed = client.closedByServer(300);
  }
  EXPECT_TRUE(closed) << "still open after " << written << " pings, one answer freed every 300 ms\n"
                      << server.errors();
  EXPECT_NE(server.errors().find("read nothing of a reply for 1000 ms"), std::string::npos)
      << server.errors();
  Binder binder = server.connect();
  EXPECT_TRUE(echoes(binder.get()));
}

// Five peers that queue calls and read none of the answers, in their rings or on their
// sockets, more than either holds: the answers wait in the server's outgoing queues, so no
// server thread waits on them and a well-behaved client is served at once; each of their
// sessions ends once its oldest waiting answer has waited the reply timeout.
TEST(PeersThatReadNoneOfTheirAnswers, HoldNoServerThreadAndLoseTheirSessionsAtTheReplyTimeout) {
  struct Case {
    const char* name;
    const char* serverSetting;
    int answer;  // to the hello: 1 with the rings, 0 on the socket path
    int pings;
  };
  // 40-byte answers: 1,638 fill a 64 KiB ring; a socket holds some hundreds.
  const Case cases[] = {
      {"rings", kSharedOn, 1, 1700},
      {"sockets", "BINDER_SHARED_MEMORY=0", 0, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeServer server;
    ASSERT_TRUE(
        server.start({"--threads", "4"}, {c.serverSetting, "BINDER_REPLY_TIMEOUT_MS=3000"}));
    std::vector<std::unique_ptr<HandClient>> readers;
    for (int i = 0; i < 5; ++i) {
      readers.push_back(std::make_unique<HandClient>(server.name()));
      HandClient& reader = *readers.back();
      ASSERT_EQ(reader.offer(kRegionCases[0]), c.answer) << server.errors();
      const std::vector<uint8_t> ping = header(kTransaction, kPing, reader.root());
      for (int written = 0; written < c.pings; ++written) {
        if (c.answer == 1) {
          reader.write(ping);
          if (written % 100 == 99 && written < 1600) {
            ASSERT_TRUE(reader.taken()) << server.errors();
          }
        } else {
          ASSERT_TRUE(reader.sendOnSocket(ping));
        }
      }
    }
    std::this_thread::sleep_for(200ms);  // every ping read, the answers past room waiting
    Binder binder = server.connect();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(echoes(binder.get())) << server.errors();
    for (auto& reader : readers) {
      EXPECT_FALSE(reader->hungUp())
          << "a reader's session ended before another client was served: its answers held "
             "the server's threads\n"
          << server.errors();
    }
    for (auto& reader : readers) {
      EXPECT_TRUE(until([&] { return reader->hungUp(); }, 15000)) << server.errors();
    }
    EXPECT_NE(server.errors().find("read nothing of a reply for 3000 ms"), std::string::npos)
        << server.errors();
    EXPECT_TRUE(echoes(binder.get()));
    EXPECT_TRUE(server.alive());
  }
}

// Sixteen connections of one process, each leaving a 1 MB call unfinished after 600 KB, on
// the socket path: what the server holds of them counts against the process's budget for
// messages, so the connections past it lose their sessions, with one line naming the
// budget, while the others wait and everyone else is served.
TEST(PeersThatLeaveLargeMessagesUnfinished, AreHeldOnlyWithinTheirProcesssBudget) {
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {"BINDER_SHARED_MEMORY=0", "BINDER_MESSAGES_PER_PEER=4194304"}));
  constexpr int kConnections = 16;
  constexpr uint32_t kAnnounced = 1000 * 1000;
  constexpr size_t kSent = 600 * 1000;
  std::vector<std::unique_ptr<HandClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<HandClient>(server.name()));
    HandClient& client = *clients.back();
    ASSERT_EQ(client.offer(kRegionCases[0]), 0) << server.errors();
    std::vector<uint8_t> call = header(kTransaction, kPing, client.root());
    for (int b = 0; b < 4; ++b) call[8 + b] = static_cast<uint8_t>(kAnnounced >> (8 * b));
    call.resize(call.size() + kSent, 0);
    // Past the budget the server closes the connection, perhaps before all of it went.
    client.sendOnSocketWithin(call, 5000);
  }
  // Each holds the server to more than 600 KB: no more than seven fit in 4 MiB.
  int closed = 0;
  ASSERT_TRUE(until([&] {
    closed = 0;
    for (auto& client : clients) closed += client->hungUp() ? 1 : 0;
    return closed >= kConnections - 7;
  })) << closed << " of " << kConnections << " closed\n"
      << server.errors();
  EXPECT_LT(closed, kConnections) << "the budget held none of them";
  EXPECT_NE(server.errors().find("its messages under way would pass its process's budget of "
                                 "4194304 bytes (BINDER_MESSAGES_PER_PEER)"),
            std::string::npos)
      << server.errors();
  Binder binder = server.connect();
  EXPECT_TRUE(echoes(binder.get()));
  clients.clear();
  EXPECT_TRUE(echoes(binder.get()));
  EXPECT_TRUE(server.alive());
}

// Settings the runtime does not understand, or must change, are said so, once each, with
// what it uses instead; a switch takes the usual words: "off" turns the rings off.
TEST(SettingsOfTheRuntime, AreSaidOnceWhenNotUnderstoodOrChanged) {
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {"BINDER_SHARED_MEMORY=off", "BINDER_HELLO_TIMEOUT_MS=abc",
                                "BINDER_MAX_NESTED_CALLS=0"}));
  HandClient client(server.name());
  EXPECT_EQ(client.offer(kRegionCases[0]), 0) << "answered on the socket path\n" << server.errors();
  Binder binder = server.connect();
  EXPECT_TRUE(echoes(binder.get()));
  for (const char* line : {"setting BINDER_HELLO_TIMEOUT_MS=abc is not a whole number: using 5000",
                           "setting BINDER_MAX_NESTED_CALLS=0 is outside 1 to 4096: using 1"}) {
    EXPECT_TRUE(eventually([&] { return server.errors().find(line) != std::string::npos; }))
        << line << "\n"
        << server.errors();
  }
  RuntimeServer ringed;
  ASSERT_TRUE(ringed.start({}, {"BINDER_SHARED_MEMORY=yes", "BINDER_SHARED_MEMORY_BYTES=100000",
                                "BINDER_SPIN_US=abc"}));
  HandClient ringClient(ringed.name());
  EXPECT_EQ(ringClient.offer(kRegionCases[0]), 1) << ringed.errors();
  ringClient.write(header(kTransaction, kPing, ringClient.root()));
  std::vector<uint8_t> reply;
  EXPECT_TRUE(ringClient.read(&reply)) << ringed.errors();
  // A ring larger than it takes is refused in words that say so.
  HandClient larger(ringed.name());
  EXPECT_EQ(larger.RingClient::offer(kAllSeals, 0, 1u << 20), 0) << ringed.errors();
  for (const char* line :
       {"setting BINDER_SHARED_MEMORY_BYTES=100000 is not a power of two: using 131072",
        "setting BINDER_SPIN_US=abc is not a whole number: using 50",
        "offered a ring of 1048576 bytes, more than this process takes, 131072 "
        "(BINDER_SHARED_MEMORY_BYTES): the socket path"}) {
    EXPECT_TRUE(eventually([&] { return ringed.errors().find(line) != std::string::npos; }))
        << line << "\n"
        << ringed.errors();
  }
}

struct UnfinishedCase {
  const char* name;
  const char* serverSetting;
  const RegionCase& offer;
  bool marker;  // announced in the ring first, as a writer on the shared path does
};

// A message with descriptors is read up to the segment that carries them, and that segment
// only once it is all there. A peer that sends everything before it and then shuts its end
// will send no more: the server ends that connection, on either path (was: the end kept
// the socket readable, so a pool thread was woken for it again and again at full speed,
// and the connection was never closed).
TEST(APeerThatShutsItsEndBeforeTheSegmentWithTheDescriptors, HasItsConnectionClosed) {
  const UnfinishedCase cases[] = {
      {"shared-memory path", kSharedOn, kRegionCases[0], true},
      {"socket path", "BINDER_SHARED_MEMORY=0", kRegionCases[6], false},
  };
  for (const UnfinishedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeServer server;
    ASSERT_TRUE(server.start({}, {c.serverSetting}));
    HandClient client(server.name());
    ASSERT_EQ(client.offer(c.offer), c.marker ? 1 : 0) << server.errors();
    const std::vector<uint8_t> message =
        allButTheDescriptorSegment(kTransaction, kPing, client.root());
    if (c.marker) {
      // Taken with its wake before the message comes, so that the server finds the
      // message's header first on the socket, as it finds a writer's.
      client.write(header(kSocketNext));
      ASSERT_TRUE(client.taken()) << server.errors();
    }
    ASSERT_TRUE(client.sendOnSocket(message));
    client.shutWrite();
    EXPECT_TRUE(client.closedByServer()) << server.errors();
    EXPECT_NE(server.errors().find("peer stopped in the middle of a message"), std::string::npos)
        << server.errors();
    Binder binder = server.connect();
    EXPECT_TRUE(echoes(binder.get())) << "another client is served";
  }
}

// A server written by hand, a thread of this process listening in the service directory:
// it answers one hello, offering a region of its own when the client offered one, and once
// the client's call has come it starts a reply with a descriptor, sends all of it but the
// segment that would carry the descriptor, and shuts its end.
class HandServerThatStopsBeforeTheDescriptorSegment {
 public:
  explicit HandServerThatStopsBeforeTheDescriptorSegment(const std::string& instance) {
    path_ = cfgsvr_transport_test::socketFileOf(serviceDirectory(), instance);
    listener_ = cfgsvr_transport_test::listenAt(path_, 4);
    listening_ = listener_ >= 0;
    if (listening_) thread_ = std::thread([this] { serve(); });
  }
  ~HandServerThatStopsBeforeTheDescriptorSegment() {
    if (thread_.joinable()) thread_.join();
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
    ::unlink(path_.c_str());
    if (theirs_ != nullptr) ::munmap(theirs_, kRing + capacity_);
    if (ours_ != nullptr) ::munmap(ours_, kRing + capacity_);
  }
  bool listening() const { return listening_; }
  // What went otherwise than planned, once the thread is done; empty when all did.
  std::string trouble() {
    if (thread_.joinable()) thread_.join();
    return trouble_;
  }
  bool sharedPath() const { return theirs_ != nullptr; }

 private:
  void serve() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return fail("no client came");
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<uint8_t> hello(40);
    int region = -1;
    if (!receive(hello.data(), 40, &region)) return fail("no hello");
    std::vector<uint8_t> body(get32(hello.data() + 8) + get32(hello.data() + 12));
    if (!receive(body.data(), body.size(), &region)) return fail("half a hello");
    const bool offered = get32(body.data()) == 3 && region >= 0;
    std::vector<uint8_t> answer = header(kHelloReply);
    std::vector<uint8_t> data(24, 0);  // status OK, a token of zeros, then connections
    data[20] = 1;
    for (uint32_t w : {1u, 0u}) put32(&data, w);  // the root, a binder object at 24
    std::vector<uint8_t> table;
    // Its entry: handle 1 of ours, of the runtime peer's class, so that calls reach it.
    const std::string descriptor = kServerDescriptor;
    for (uint32_t w : {24u, 1u, 0u, static_cast<uint32_t>(descriptor.size()), 1u, 0u}) {
      put32(&table, w);
    }
    table.insert(table.end(), descriptor.begin(), descriptor.end());
    table.resize((table.size() + 3) & ~size_t{3});
    int ourFd = -1;
    if (offered) {
      capacity_ = get32(body.data() + 44);
      theirs_ = map(region);
      ourFd = ::memfd_create("hand-server-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      if (ourFd < 0 || ::ftruncate(ourFd, kRing + capacity_) != 0 ||
          ::fcntl(ourFd, F_ADD_SEALS, kAllSeals) != 0) {
        return fail("no region of its own");
      }
      ours_ = map(ourFd);
      for (uint32_t w : {capacity_, 3u, 0u}) put32(&data, w);  // the region at 36
      for (uint32_t w : {36u, 3u}) put32(&table, w);
    }
    if (region >= 0) ::close(region);
    std::memcpy(answer.data() + 8, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    answer[8] = static_cast<uint8_t>(data.size());
    answer[12] = static_cast<uint8_t>(table.size());
    answer[16] = offered ? 2 : 1;
    answer[20] = offered ? 1 : 0;
    answer.insert(answer.end(), data.begin(), data.end());
    answer.insert(answer.end(), table.begin(), table.end());
    const bool sent = send(answer, ourFd);
    if (ourFd >= 0) ::close(ourFd);
    if (!sent) return fail("could not answer the hello");
    if (offered && (theirs_ == nullptr || ours_ == nullptr)) return fail("no mapping");
    if (offered) {
      // The call in the client's ring; then a marker in ours, rung as a writer rings a
      // reader that sleeps, and taken before the reply starts on the socket.
      if (!until([&] { return load(theirs_ + kTail) != 0; })) return fail("no call in the ring");
      const std::vector<uint8_t> marker = header(kSocketNext);
      std::memcpy(ours_ + kRing, marker.data(), marker.size());
      __atomic_store_n(reinterpret_cast<uint32_t*>(ours_ + kTail), 40u, __ATOMIC_SEQ_CST);
      if (__atomic_exchange_n(reinterpret_cast<uint32_t*>(ours_ + kReaderSleeping), 0u,
                              __ATOMIC_SEQ_CST) != 0) {
        send(header(kWake));
      }
      if (!until([&] { return load(ours_ + kHead) == 40; })) return fail("marker not taken");
    } else {
      std::vector<uint8_t> call(40);
      int none = -1;
      if (!receive(call.data(), 40, &none)) return fail("no call on the socket");
    }
    if (!send(allButTheDescriptorSegment(kReply))) return fail("could not start the reply");
    ::shutdown(connection_, SHUT_WR);
  }
  void fail(const char* what) { trouble_ = what; }
  uint8_t* map(int fd) const {
    void* mapped = ::mmap(nullptr, kRing + capacity_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
  }
  bool send(const std::vector<uint8_t>& bytes, int fd = -1) {
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    std::vector<char> control;
    if (fd >= 0) cfgsvr_fuzz::attachDescriptors(&msg, &control, {fd});
    return ::sendmsg(connection_, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  bool receive(uint8_t* at, size_t count, int* fd) {
    return receiveAll(connection_, at, count, fd);
  }

  std::string path_;
  int listener_ = -1;
  int connection_ = -1;
  bool listening_ = false;
  std::thread thread_;
  std::string trouble_;
  uint32_t capacity_ = 0;
  uint8_t* theirs_ = nullptr;  // the client's ring: its call
  uint8_t* ours_ = nullptr;    // ours: the marker
};

// The same from the other side: a client whose call a server answers with a reply that
// stops before its descriptor segment, and then shuts its end. The call fails with
// STATUS_DEAD_OBJECT (was: on the shared path the caller's wait woke on the shut end and
// went back to it, at full speed, for good).
TEST(ACallWhoseReplyStopsBeforeItsDescriptorSegment, FailsWithDeadObject) {
  const std::string name = "cfgsvr.test.Hand/" + uniqueName("h");
  HandServerThatStopsBeforeTheDescriptorSegment server(name);
  ASSERT_TRUE(server.listening());
  Binder binder(AServiceManager_checkService(name.c_str()));
  ASSERT_NE(binder.get(), nullptr) << server.trouble();
  ASSERT_TRUE(AIBinder_associateClass(binder.get(), serverClass()));
  // The calling thread owns what it uses, so that one that never returns can be left.
  auto ended = std::make_shared<std::promise<binder_status_t>>();
  std::future<binder_status_t> status = ended->get_future();
  AIBinder* target = binder.get();
  AIBinder_incStrong(target);
  std::thread caller([ended, target] {
    ended->set_value(call(target, kPing, nullptr));
    AIBinder_decStrong(target);
  });
  if (status.wait_for(10s) != std::future_status::ready) {
    caller.detach();
    FAIL() << "the call did not end; " << server.trouble();
  }
  caller.join();
  EXPECT_EQ(status.get(), STATUS_DEAD_OBJECT);
  EXPECT_EQ(server.trouble(), "");
  const char* shared = std::getenv("BINDER_SHARED_MEMORY");
  EXPECT_EQ(server.sharedPath(), shared == nullptr || std::strcmp(shared, "0") != 0)
      << "the path the client took";
}

// Calls with a descriptor go on the socket, the others through the ring; one-way calls
// to one object still run in the order sent.
TEST(OneWayCallsToOneObject, KeepTheirOrderWhenSomeCarryDescriptors) {
  constexpr int kCalls = 60;
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  for (int i = 0; i < kCalls; ++i) {
    const bool descriptor = i % 3 == 1;
    ASSERT_EQ(call(
                  binder.get(), kSequence,
                  [&](AParcel* in) {
                    binder_status_t s = AParcel_writeInt32(in, i);
                    if (s == STATUS_OK && descriptor) {
                      s = AParcel_writeParcelFileDescriptor(in, pipeFds[0]);
                    }
                    return s;
                  },
                  nullptr, FLAG_ONEWAY),
              STATUS_OK);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  expectSequenceRanInOrder(binder.get(), kCalls);
}

// Eight threads of a client call while eight more look the service up and drop it. With
// no spinning every wait sleeps and every message must ring its reader: a wake-up lost
// between a reader going to sleep and a writer looking at its flag leaves a call unanswered.
TEST(ManyThreadsCallingThroughTheRings, AreAllAnsweredWhetherTheySpinOrSleep) {
  for (const char* setting : {"BINDER_SPIN_US=0", "BINDER_SPIN_US=50"}) {
    SCOPED_TRACE(setting);
    RuntimeServer server;
    ASSERT_TRUE(server.start({}, {setting}));
    Child client;
    ASSERT_TRUE(startPeer(&client, {"lookups", server.name(), "8", std::to_string(stressCount(400, 100)), "8"},
                          nullptr, {setting}));
    const std::string said = client.readLine(180s);
    int pings = -1, failed = -1, first = 0, calls = -1, callsFailed = -1;
    ASSERT_EQ(std::sscanf(said.c_str(), "lookups %d failed %d first %d calls %d failed %d", &pings,
                          &failed, &first, &calls, &callsFailed),
              5)
        << "the client said \"" << said << "\"\n"
        << server.errors();
    EXPECT_EQ(failed, 0) << "the first failed lookup or ping gave " << first;
    EXPECT_EQ(callsFailed, 0) << "of " << calls << " calls";
    EXPECT_GT(calls, 0);
  }
}

}  // namespace
}  // namespace cfgsvr_runtime_test
