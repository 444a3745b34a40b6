// What a peer can make a server hold, before and after its hello: a connection that never
// finishes the hello, memory for data a header announces, descriptors of a message that
// never ends; and a dump into a pipe that nobody reads.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "RawPeer.h"
#include "RuntimeFixture.h"

namespace cfgsvr_runtime_test {
namespace {

using cfgsvr_transport_test::kRawHello;
using cfgsvr_transport_test::kRawTransaction;
using cfgsvr_transport_test::RawBytes;
using cfgsvr_transport_test::RawHeader;
using cfgsvr_transport_test::rawHello;
using cfgsvr_transport_test::RawPeer;

// Whether every peer's connection was closed by the server before the deadline.
int closedBefore(const std::vector<std::unique_ptr<RawPeer>>& peers,
                 std::chrono::steady_clock::time_point deadline) {
  int closed = 0;
  for (const auto& peer : peers) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    closed += peer->closedByPeer(static_cast<int>(std::max<int64_t>(left.count(), 1)));
  }
  return closed;
}

struct SilentCase {
  int bytes;  // of a hello's 68, sent before going silent
  const char* why;
};
constexpr SilentCase kSilentCases[] = {
    {0, "says nothing at all"},
    {8, "sends 8 bytes of the hello's header"},
    {50, "sends the hello's header and 10 of its 28 bytes"},
};

TEST(AServerWithAHelloTimeout, ClosesConnectionsThatNeverFinishTheirHello) {
  constexpr int kEach = 10;
  RuntimeServer server;
  ASSERT_TRUE(server.start({}, {"BINDER_HELLO_TIMEOUT_MS=500"}));
  Binder binder = server.connect();
  ASSERT_TRUE(echoes(binder.get()));
  const int descriptors = descriptorsOf(server.pid());
  RawHeader h;
  h.kind = kRawHello;
  h.dataSize = 28;
  RawBytes hello;
  hello.header(h).u32(1).u32(1).u32(1).u32(0).u32(0).u32(0).u32(0);
  for (const SilentCase& c : kSilentCases) {
    SCOPED_TRACE(c.why);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kEach; ++i) {
      peers.push_back(std::make_unique<RawPeer>(serviceDirectory(), server.name()));
      ASSERT_TRUE(peers.back()->connected());
      if (c.bytes > 0) {
        RawBytes part;
        part.raw(hello.bytes().data(), static_cast<size_t>(c.bytes));
        ASSERT_TRUE(peers.back()->send(part));
      }
    }
    EXPECT_EQ(closedBefore(peers, std::chrono::steady_clock::now() + 5s), kEach)
        << "connections closed by the server";
    EXPECT_TRUE(echoes(binder.get()));
  }
  EXPECT_TRUE(eventually([&] { return descriptorsOf(server.pid()) <= descriptors; }))
      << descriptorsOf(server.pid()) << " descriptors in the server, " << descriptors << " before";
}

struct AnnouncedCase {
  bool afterHello;
  const char* why;
};
constexpr AnnouncedCase kAnnouncedCases[] = {
    {false, "a first message, in place of the hello, announcing 1 MiB"},
    {true, "a call to the root after a proper hello, announcing 1 MiB"},
};

// Each peer sends a 40-byte header that announces 1 MiB of data, and no more. The memory a
// message commits grows with the bytes that arrived, not with what its header says.
TEST(AServerOfUnfinishedMessages, CommitsNoMemoryForDataThatAHeaderOnlyAnnounces) {
  constexpr int kEach = 25;
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  ASSERT_TRUE(echoes(binder.get()));
  std::this_thread::sleep_for(200ms);
  const long resident = residentKiB(server.pid());
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (const AnnouncedCase& c : kAnnouncedCases) {
    SCOPED_TRACE(c.why);
    for (int i = 0; i < kEach; ++i) {
      peers.push_back(std::make_unique<RawPeer>(serviceDirectory(), server.name()));
      RawPeer& peer = *peers.back();
      ASSERT_TRUE(peer.connected());
      RawHeader h;
      h.dataSize = 1024 * 1024;
      if (c.afterHello) {
        h.handle = peer.hello();
        ASSERT_NE(h.handle, 0u);
        h.kind = kRawTransaction;
        h.code = FIRST_CALL_TRANSACTION;
      } else {
        h.kind = kRawHello;
      }
      RawBytes b;
      b.header(h);
      ASSERT_TRUE(peer.send(b));
    }
  }
  // The most it held while they waited.
  long most = 0;
  for (int i = 0; i < 30; ++i) {
    most = std::max(most, residentKiB(server.pid()));
    std::this_thread::sleep_for(50ms);
  }
  const long grown = most - resident;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators and shadow memory make resident memory say little there.
  (void)grown;
#else
  EXPECT_LT(grown, 16 * 1024) << "the server grew by " << grown << " KiB for " << 2 * kEach
                              << " headers of 1 MiB each";
#endif
  EXPECT_TRUE(echoes(binder.get()));
  peers.clear();
  EXPECT_TRUE(echoes(binder.get()));
}

// Peers send the first bytes of a message that carries 253 descriptors, with the
// descriptors, and stop. The server's descriptor limit is 1024, and together the peers
// send as many descriptors as it has room for: a server that took them in while it waited
// for the rest would have none left for the live client's call below.
TEST(AServerOfUnfinishedMessages,
     HoldsNoDescriptorsOfHalfAMessageAndServesTheNextClientsDescriptor) {
  constexpr int kLimit = 1024;
  constexpr uint32_t kFds = 253;
  constexpr int kPeers = 5;  // alternately before and after their hello
  RuntimeServer server;
  // A peer that never says hello is closed after the hello timeout, whatever its default.
  ASSERT_TRUE(server.start({"--nofile", std::to_string(kLimit)}, {"BINDER_HELLO_TIMEOUT_MS=2000"}));
  Binder binder = server.connect();
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(devNull, 0);
  auto sendDescriptor = [&] {
    int32_t isOpen = 0;
    const binder_status_t s = call(
        binder.get(), kTakeDescriptor,
        [&](AParcel* in) { return AParcel_writeParcelFileDescriptor(in, devNull); },
        [&](const AParcel* out) { return AParcel_readInt32(out, &isOpen); });
    return s == STATUS_OK ? (isOpen == 1 ? STATUS_OK : STATUS_BAD_VALUE) : s;
  };
  ASSERT_EQ(sendDescriptor(), STATUS_OK);
  const int baseline = descriptorsOf(server.pid());
  std::vector<std::unique_ptr<RawPeer>> peers;
  std::vector<uint64_t> roots;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(std::make_unique<RawPeer>(serviceDirectory(), server.name()));
    ASSERT_TRUE(peers.back()->connected());
    roots.push_back(i % 2 == 1 ? peers.back()->hello() : 0);
    if (i % 2 == 1) {
      ASSERT_NE(roots.back(), 0u);
    }
  }
  ASSERT_TRUE(eventually([&] { return descriptorsOf(server.pid()) >= baseline + kPeers; }));
  const int connected = descriptorsOf(server.pid());
  // One short of the limit: at the limit itself the last of them would not arrive, and
  // that connection would end and free the rest.
  int room = kLimit - connected - 1;
  const int sent = room;
  for (int i = 0; i < kPeers && room > 0; ++i) {
    const uint32_t fds = std::min<uint32_t>(kFds, static_cast<uint32_t>(room));
    room -= static_cast<int>(fds);
    RawHeader h;
    h.kind = kRawTransaction;
    h.handle = roots[static_cast<size_t>(i)] != 0 ? roots[static_cast<size_t>(i)] : 1;
    h.code = FIRST_CALL_TRANSACTION;
    h.dataSize = 8 * fds;
    h.tableSize = 8 * fds;
    h.objectCount = fds;
    h.fdCount = fds;
    RawBytes b;
    b.header(h).u32(3).u32(0);  // the first of its descriptor objects, then silence
    ASSERT_TRUE(peers[static_cast<size_t>(i)]->send(b, std::vector<int>(fds, devNull)));
  }
  int most = 0;
  for (int i = 0; i < 20; ++i) {
    most = std::max(most, descriptorsOf(server.pid()));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(most, connected + 16) << "descriptors in the server while half messages of " << sent
                                  << " descriptors wait; " << connected << " before they were sent";
  EXPECT_EQ(sendDescriptor(), STATUS_OK) << "a live client's call with one descriptor\n"
                                         << server.errors();
  EXPECT_EQ(closedBefore(peers, std::chrono::steady_clock::now() + 15s), kPeers)
      << "connections with half a message closed by the server";
  peers.clear();
  EXPECT_TRUE(eventually([&] { return descriptorsOf(server.pid()) <= baseline; }))
      << descriptorsOf(server.pid()) << " descriptors in the server, " << baseline << " before";
  EXPECT_EQ(sendDescriptor(), STATUS_OK);
  ::close(devNull);
}

struct DumpCase {
  size_t readBytes;  // read before the read end closes; 0: closed before the dump
  const char* why;
};
constexpr DumpCase kDumpCases[] = {
    {0, "a pipe whose read end closed before the dump"},
    {64 * 1024, "a pipe whose reader goes after 64 KiB, while the dump writes"},
};

// The server's dump writes 1 MiB into the descriptor it is handed: a pipe nobody reads
// must cost the dump, never the server.
// A peer may send its first call right behind its hello, in one write: the runtime's loop
// takes the hello alone and leaves the call in the socket for the pool, which answers it
// (a loop that read on past the hello kept the call where no thread would look).
TEST(AServerGreeted, AnswersACallSentRightBehindTheHello) {
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  RawPeer peer(serviceDirectory(), server.name());
  ASSERT_TRUE(peer.connected());
  RawBytes b = rawHello();
  RawHeader ping;
  ping.kind = kRawTransaction;
  ping.handle = 1;          // the first object a session gives out: the root
  ping.code = 0x7f000001;   // the runtime's ping
  b.header(ping);
  ASSERT_TRUE(peer.send(b));
  auto word = [](const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  // The hello's answer (its header tells how much follows), then the ping's reply: a
  // header of kind 4 with status 0.
  std::vector<uint8_t> header;
  ASSERT_TRUE(peer.receiveExactly(&header, 40)) << server.errors();
  EXPECT_EQ(word(header, 4), 2u) << "a hello answer";
  std::vector<uint8_t> body;
  ASSERT_TRUE(peer.receiveExactly(&body, word(header, 8) + word(header, 12)));
  std::vector<uint8_t> reply;
  ASSERT_TRUE(peer.receiveExactly(&reply, 40)) << "no answer to the call\n" << server.errors();
  EXPECT_EQ(word(reply, 4), 4u) << "kind";
  EXPECT_EQ(word(reply, 24), 0u) << "status";
}

// A peer that sends its hello and stops receiving before the answer (it shuts its socket
// for reading, so the answer's send fails with EPIPE while the connection stays open): the
// session made for it must go with it. Each would otherwise hold a session, with the root
// exported into it, for the life of the server.
TEST(AServerGreetedByPeersThatLeaveAtOnce, KeepsNoSessionOfTheirs) {
  RuntimeServer server;
  ASSERT_TRUE(server.start());
  Binder binder = server.connect();
  ASSERT_TRUE(binder);
  auto sessions = [&] {
    int32_t count = -1;
    call(binder.get(), kSessionCount, nullptr,
         [&](const AParcel* out) { return AParcel_readInt32(out, &count); });
    return count;
  };
  const int32_t before = sessions();
  ASSERT_GT(before, 0);
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 50; ++i) {
    auto peer_ = std::make_unique<RawPeer>(serviceDirectory(), server.name());
    RawPeer& peer = *peer_;
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(::shutdown(peer.fd(), SHUT_RD) == 0);
    ASSERT_TRUE(peer.send(rawHello()));
    peers.push_back(std::move(peer_));
  }
  EXPECT_TRUE(eventually([&] { return sessions() == before; }))
      << sessions() << " sessions, " << before << " before\n" << server.errors();
  EXPECT_TRUE(echoes(binder.get()));
}

// Peers whose sessions hold a server's descriptors until it is near its limit: the next
// connection is turned away at once, and its client is told that the server is out of
// descriptors, not that nobody serves the name.
TEST(AServerNearItsDescriptorLimit, TurnsNewConnectionsAwaySayingSo) {
  constexpr int kLimit = 100;  // connections are turned away from descriptor 36 on
  RuntimeServer server;
  ASSERT_TRUE(server.start({"--nofile", std::to_string(kLimit)}));
  std::vector<std::unique_ptr<RawPeer>> sessions;
  bool turnedAway = false;
  while (!turnedAway && sessions.size() < kLimit) {
    sessions.push_back(std::make_unique<RawPeer>(serviceDirectory(), server.name()));
    ASSERT_TRUE(sessions.back()->connected());
    turnedAway = sessions.back()->hello() == 0;
  }
  ASSERT_TRUE(turnedAway) << sessions.size() << " sessions and none turned away";

  RawPeer next(serviceDirectory(), server.name());
  std::vector<uint8_t> refusal;
  ASSERT_TRUE(next.receiveExactly(&refusal, 40 + 24, 5000)) << "refused before its hello";
  int32_t status = 0;
  uint32_t reason = 0;
  std::memcpy(&status, refusal.data() + 40, sizeof(status));
  std::memcpy(&reason, refusal.data() + 44, sizeof(reason));
  EXPECT_EQ(status, STATUS_WOULD_BLOCK);
  EXPECT_EQ(reason, 2u) << "out of descriptors";
  EXPECT_TRUE(next.closedByPeer(5000));

  AIBinder* binder = nullptr;
  EXPECT_EQ(ABinderHost_lookupService(server.name().c_str(), 0, &binder), STATUS_WOULD_BLOCK);
  const std::string failure = ABinderHost_lastLookupFailure();
  EXPECT_NE(failure.find("the server of " + server.name()), std::string::npos) << failure;
  EXPECT_NE(failure.find("cannot take our connection now: it is out of descriptors"),
            std::string::npos)
      << failure;
  EXPECT_TRUE(eventually([&] {
    return server.errors().find("near the descriptor limit (" + std::to_string(kLimit) + ")") !=
           std::string::npos;
  })) << server.errors();

  sessions.clear();
  EXPECT_TRUE(echoes(server.connect().get())) << "served once the sessions have gone";
}

TEST(ADumpIntoAPipeWithNoReader, LeavesTheServerServing) {
  for (const DumpCase& c : kDumpCases) {
    SCOPED_TRACE(c.why);
    RuntimeServer server;
    ASSERT_TRUE(server.start());
    Binder binder = server.connect();
    ASSERT_TRUE(echoes(binder.get()));
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::thread reader;
    if (c.readBytes == 0) {
      ::close(pipe[0]);
    } else {
      reader = std::thread([fd = pipe[0], bytes = c.readBytes] {
        char buffer[4096];
        size_t got = 0;
        pollfd p{fd, POLLIN, 0};
        while (got < bytes && ::poll(&p, 1, 10000) == 1) {
          const ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), bytes - got));
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
        ::close(fd);
      });
    }
    const std::string bytes = std::to_string(kDefaultDumpBytes);
    const char* args[] = {bytes.c_str()};
    const binder_status_t status = AIBinder_dump(binder.get(), pipe[1], args, 1);
    ::close(pipe[1]);
    if (reader.joinable()) reader.join();
    EXPECT_TRUE(server.alive()) << "the dump gave " << status << "; the server's exit "
                                << server.exit() << " (141: SIGPIPE)";
    EXPECT_TRUE(echoes(binder.get()));
  }
}

}  // namespace
}  // namespace cfgsvr_runtime_test
