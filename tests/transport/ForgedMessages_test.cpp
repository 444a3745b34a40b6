// Messages that no runtime of ours sends, written on a raw socket to a server process:
// each must end that one session, leave no descriptor behind in the server, and leave it
// serving everyone else.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <functional>

#include "PeerProcess.h"
#include "RawPeer.h"
#include "ServiceDirectory.h"

namespace cfgsvr_transport_test {
namespace {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;

// One table row: how far the session gets before the forged bytes, what is attached to them and
// how they are built. The test runs each row on a connection of its own.
struct Forgery {
  const char* why;
  // When false, the bytes are the first thing the server reads and root is passed as 0.
  bool afterHello;
  // Independent of the fdCount written in the header, so a row can make the two disagree.
  int descriptors;  // attached with SCM_RIGHTS
  // A function, because the root handle is known only once the hello has been answered.
  std::function<RawBytes(uint64_t root)> bytes;
};

// A bare header with no data, objects or table. It serves rows where the handle, the moment of
// sending or the attached descriptors are what is wrong.
RawBytes transactionTo(uint64_t handle) {
  RawHeader h;
  h.handle = handle;
  h.code = 0x7f000001;  // ping
  return RawBytes().header(h);
}

const Forgery kForgeries[] = {
    {"a wrong magic word", false, 0,
     [](uint64_t) {
       RawHeader h;
       h.magic = 0x12345678;
       return RawBytes().header(h);
     }},
    {"a first message that is no hello", false, 0, [](uint64_t) { return transactionTo(1); }},
    // Was held for ever: the server took the connection to call the peer on and made a
    // session for it that nothing read, so it never saw the peer go.
    {"a hello that offers a connection to be called on and makes no call", false, 0,
     [](uint64_t) {
       RawHeader h;
       h.kind = kRawHello;
       // Matches what follows: three words (12 bytes) and eight more (32 bytes) make 44, so the
       // length is not what is wrong here.
       h.dataSize = 44;
       RawBytes b;
       b.header(h).u32(2).u32(2).u32(0);  // version 2, role: serves, no root
       for (int i = 0; i < 8; ++i) b.u32(0x5EED0000u + static_cast<uint32_t>(i));
       return b;
     }},
    {"data over 1 MiB announced", true, 0,
     [](uint64_t root) {
       RawHeader h;
       h.handle = root;
       // 1048580 bytes, four past the limit. Only the header is sent, so the server has to refuse
       // on the announced size, without waiting for the data.
       h.dataSize = 1024 * 1024 + 4;
       return RawBytes().header(h);
     }},
    {"more descriptors announced than one message carries", true, 0,
     [](uint64_t root) {
       RawHeader h;
       h.handle = root;
       h.dataSize = 8 * 254;
       // Linux passes at most 253 descriptors in one SCM_RIGHTS message. Data and table sizes both
       // fit 254 objects of 8 bytes, which leaves the count itself as the fault, and none is
       // actually attached.
       h.objectCount = 254;
       h.tableSize = 8 * 254;
       h.fdCount = 254;
       return RawBytes().header(h);
     }},
    {"descriptors that no object names", true, 3, [](uint64_t root) { return transactionTo(root); }},
    {"a descriptor count that does not match the objects", true, 2,
     [](uint64_t root) {
       RawHeader h;
       h.handle = root;
       h.code = 0x7f000001;
       h.dataSize = 8;
       h.objectCount = 1;
       h.tableSize = 8;
       // Agrees with the two descriptors really attached, so only a comparison with the single
       // object can expose the mismatch.
       h.fdCount = 2;
       RawBytes b;
       b.header(h).u32(3).u32(0);  // one descriptor object in the data
       return b.u32(0).u32(3);     // and in the table
     }},
    {"integers that a table entry calls a binder", true, 0,
     [](uint64_t root) {
       RawHeader h;
       h.handle = root;
       h.code = 0x7f000001;
       h.dataSize = 8;
       h.objectCount = 1;
       // The entry below is four 32-bit words and one 64-bit word, 24 bytes, so the sizes add up
       // and only the claim about the data is false.
       h.tableSize = 24;
       RawBytes b;
       b.header(h).u32(7).u32(0);
       return b.u32(0).u32(1).u32(0).u32(0).u64(5);
     }},
    {"a call to an object never given out", true, 0, [](uint64_t) { return transactionTo(999); }},
    {"a release of more references than it holds", true, 0,
     [](uint64_t root) {
       RawHeader h;
       h.kind = kRawRelease;
       h.handle = root;
       // For a release this field carries the number of references to give back.
       h.code = 5;
       return RawBytes().header(h);
     }},
    {"a reply to a call that was never made", true, 0,
     [](uint64_t) {
       RawHeader h;
       h.kind = kRawReply;
       return RawBytes().header(h);
     }},
    {"an unknown message kind", true, 0,
     [](uint64_t) {
       RawHeader h;
       h.kind = 99;
       return RawBytes().header(h);
     }},
    {"unknown transaction flags", true, 0,
     [](uint64_t root) {
       RawHeader h;
       h.handle = root;
       h.flags = 0x10;
       return RawBytes().header(h);
     }},
};

// Judges the server through an ordinary proxy from this process, while the forged bytes travel
// over separate raw connections to the same instance.
class AServerUnderForgedMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A name of its own keeps this server apart from those of other tests. RawPeer connects by the
    // same name.
    name_ = uniqueInstance();
    server_.start({"serve", name_});
    binder_ = ndk::SpAIBinder(ABinderHost_waitForService(name_.c_str(), 10000));
    ASSERT_NE(binder_.get(), nullptr);
    proxy_ = cfgsvr::IVxCamCfgSvr::fromBinder(binder_);
  }
  // Also runs when SetUp fails. PeerProcess ignores a second kill, so its destructor may follow.
  void TearDown() override { server_.kill(); }

  // The tests read this call's result as the number of descriptors open in the server. It starts
  // at -1, which no real count equals.
  int32_t serverDescriptors() {
    int32_t count = -1;
    EXPECT_TRUE(proxy_->checkIdentifyCode(&count).isOk());
    return count;
  }
  // Checks the sum 1 + 2 + 3 = 6 as well as the status, so a reply with the wrong contents counts
  // as a failure.
  bool stillServes() {
    int32_t result = 0;
    return proxy_->sendCommand(1, 2, 3, &result).isOk() && result == 6;
  }

  std::string name_;
  PeerProcess server_;
  ndk::SpAIBinder binder_;
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy_;
};

TEST_F(AServerUnderForgedMessages, EndsTheSessionAndKeepsServingEveryoneElse) {
  // Taken while this fixture's own session is open, so that session is part of the baseline.
  const int32_t before = serverDescriptors();
  // All rows hit the same server process. Comparing after each one pins a leaked descriptor on the
  // row that caused it.
  for (const Forgery& forgery : kForgeries) {
    SCOPED_TRACE(forgery.why);
    RawPeer peer(serviceDirectory(), name_);
    ASSERT_TRUE(peer.connected());
    const uint64_t root = forgery.afterHello ? peer.hello() : 0;
    if (forgery.afterHello) {
      // With a root of 0 the later rows would forge a different message from the one they
      // describe.
      ASSERT_NE(root, 0u);
    }
    std::vector<int> fds;
    for (int i = 0; i < forgery.descriptors; ++i) fds.push_back(::memfd_create("forged", 0));
    EXPECT_TRUE(peer.send(forgery.bytes(root), fds));
    // Sending gave the message its own references to these files, so closing ours does not take
    // them from the server.
    for (int fd : fds) ::close(fd);
    EXPECT_TRUE(peer.closedByPeer());
    EXPECT_TRUE(stillServes());
    // The session's descriptors and whatever the peer sent are closed.
    EXPECT_TRUE(eventually([&] { return serverDescriptors() == before; }))
        << serverDescriptors() << " descriptors, " << before << " before";
  }
}

TEST_F(AServerUnderForgedMessages, EndsTheSessionOfAPeerThatStopsMidMessage) {
  const int32_t before = serverDescriptors();
  {
    // The block sets the peer's lifetime: its connection must be open for the first check and gone
    // for those after it.
    RawPeer peer(serviceDirectory(), name_);
    const uint64_t root = peer.hello();
    RawHeader h;
    h.handle = root;
    h.dataSize = 100;
    RawBytes b;
    b.header(h).u32(1).u32(2);  // 8 of the 100 bytes
    ASSERT_TRUE(peer.send(b));
    // While it waits for the rest, everyone else is served.
    EXPECT_TRUE(stillServes());
  }
  EXPECT_TRUE(stillServes());
  // Polled, because the server notices the closed connection in its own time.
  EXPECT_TRUE(eventually([&] { return serverDescriptors() == before; }));
}

TEST_F(AServerUnderForgedMessages, ServesOthersWhileAPeerSaysNothing) {
  RawPeer silent(serviceDirectory(), name_);
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(stillServes());
  // The silent peer is still connected here, so this hello also shows that new sessions can open
  // beside it. Both stay connected through the last check.
  RawPeer greetedOnly(serviceDirectory(), name_);
  EXPECT_NE(greetedOnly.hello(), 0u);
  EXPECT_TRUE(stillServes());
}

}  // namespace
}  // namespace cfgsvr_transport_test
