// Who owns the descriptors that the listener callbacks carry: the stub's received copies
// close when the dispatch ends, a duplicate the implementation made stays open, and the
// caller's own descriptors are never touched. A request refused half-way closes what it
// had already received.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "MockListeners.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;

// What the implementation saw of the descriptors while it ran.
struct Received {
  // These are bare numbers without ownership, kept so that their state can be looked up after the
  // received records are gone.
  std::vector<int> fds;
  ndk::ScopedFileDescriptor kept;  // a duplicate of the first, taken during the call

  // Must run inside the mocked call, while the received records still hold their descriptors open.
  void take(const std::vector<int>& received) {
    fds = received;
    for (int fd : fds) EXPECT_FALSE(isClosed(fd)) << "received descriptor " << fd;
    // Guards front() below. It leaves only this function, so the mock's action still goes on to
    // return its status.
    ASSERT_FALSE(fds.empty());
    // The duplicate is made while the received descriptors are open, so it cannot be given one of
    // their numbers, which are later expected to be closed. It refers to the same open file and is
    // closed together with this object.
    kept.set(::fcntl(fds.front(), F_DUPFD_CLOEXEC, 0));
  }
};

// Call it after the proxy call has returned and while the caller's records are still alive, since
// their descriptors must be found open.
void expectOwnershipHeld(const Received& received, const std::vector<int>& callers) {
  // The loop at the end indexes both vectors with the same i, so a difference in size has to stop
  // here.
  ASSERT_EQ(callers.size(), received.fds.size());
  for (int fd : received.fds) EXPECT_TRUE(isClosed(fd)) << "received descriptor " << fd;
  for (int fd : callers) EXPECT_FALSE(isClosed(fd)) << "caller's descriptor " << fd;
  // Descriptor numbers differ between duplicates, so the inode is what shows that both lead to the
  // same file.
  EXPECT_EQ(inodeOf(callers.front()), inodeOf(received.kept.get()))
      << "the implementation's duplicate stays open on the caller's file";
  for (size_t i = 0; i < callers.size(); ++i) {
    // Both sets were open at the same time during the call, so an equal number would mean that the
    // caller's own descriptor was passed along instead of a duplicate.
    EXPECT_NE(callers[i], received.fds[i]) << "the receiver holds descriptors of its own";
  }
}

TEST_F(AListener, ClosesTheReceivedStreamDescriptorsWhenTheCallbackReturns) {
  std::vector<ImageStream> streams;
  streams.push_back(sampleStream(1, 2));
  streams.push_back(sampleStream(2, 0));
  streams.push_back(sampleStream(3, 1));
  Received received;
  EXPECT_CALL(*impl, onVxImageStreamCompleted(_)).WillOnce([&](const std::vector<ImageStream>& s) {
    received.take(descriptorsIn(s));
    return ok();
  });

  EXPECT_TRUE(proxy->onVxImageStreamCompleted(streams).isOk());

  expectOwnershipHeld(received, descriptorsIn(streams));
}

TEST_F(AListener, ClosesTheReceivedBufferDescriptorsOfAListOfResults) {
  std::vector<VxPostProcResult> results;
  results.push_back(samplePostProcResult(1, 2));
  results.push_back(samplePostProcResult(2, 1));
  Received received;
  EXPECT_CALL(*impl, onVxMMPostProcCompleted(_))
      .WillOnce([&](const std::vector<VxPostProcResult>& r) {
        received.take(descriptorsIn(r));
        return ok();
      });

  EXPECT_TRUE(proxy->onVxMMPostProcCompleted(results).isOk());

  expectOwnershipHeld(received, descriptorsIn(results));
}

TEST_F(AListener, ClosesTheReceivedBufferDescriptorsOfOneResult) {
  const VxPostProcResult result = samplePostProcResult(1, 3);
  Received received;
  EXPECT_CALL(*impl, onVxPostProcCompleted(_)).WillOnce([&](const VxPostProcResult& r) {
    received.take(descriptorsIn(r));
    return ok();
  });

  EXPECT_TRUE(proxy->onVxPostProcCompleted(result).isOk());

  expectOwnershipHeld(received, descriptorsIn(result));
}

TEST_F(AListener, ClosesTheReceivedDescriptorsAlsoWhenTheImplementationFails) {
  const VxPostProcResult result = samplePostProcResult(1, 2);
  Received received;
  EXPECT_CALL(*impl, onVxPostProcCompleted(_)).WillOnce([&](const VxPostProcResult& r) {
    received.take(descriptorsIn(r));
    // The failure comes after the descriptors were taken, so the stub has to release its copies on
    // the error path as well. The proxy hands the error back, which makes isOk false.
    return serviceError(1);
  });

  EXPECT_FALSE(proxy->onVxPostProcCompleted(result).isOk());

  expectOwnershipHeld(received, descriptorsIn(result));
}

TEST_F(ABannerListener, ClosesTheReceivedAssetDescriptorsWhenTheCallbackReturns) {
  const AssetInfo asset = sampleAsset(1, 3);
  Received received;
  EXPECT_CALL(*impl, RegisterAsset(_)).WillOnce([&](const AssetInfo& a) {
    received.take(descriptorsIn(a));
    return ok();
  });

  EXPECT_TRUE(proxy->RegisterAsset(asset).isOk());

  expectOwnershipHeld(received, descriptorsIn(asset));
}

TEST_F(AListenerStub, ClosesTheStreamsReadBeforeAnAbsentElement) {
  std::vector<ImageStream> streams;
  streams.push_back(sampleStream(1, 2));
  streams.push_back(sampleStream(2, 1));
  streams.push_back(sampleStream(3, 1));
  // Counted after the samples are built, because they keep descriptors of their own open
  // throughout the test.
  const size_t withStreams = openDescriptorCount();
  {
    // The inner block ends the life of the request object, along with the reply it holds, before
    // the descriptors are counted again. The mock is strict and expects nothing, so the test also
    // fails if the refused request reaches the implementation.
    RawRequest q = request();
    q.array(streams, 2, 0);
    EXPECT_EQ(STATUS_UNEXPECTED_NULL, q.send(1));
    EXPECT_TRUE(q.replyIsEmpty());
  }
  EXPECT_EQ(withStreams, openDescriptorCount()) << "the request's descriptors are all closed";
}

TEST_F(AListenerStub, ClosesTheBufferDescriptorsReadBeforeAnAbsentText) {
  const std::vector<ImageBufferDescriptor> descriptors = [] {
    std::vector<ImageBufferDescriptor> v;
    v.push_back(sampleBufferDescriptor(1, 2));
    v.push_back(sampleBufferDescriptor(2, 1));
    return v;
  }();
  const size_t withDescriptors = openDescriptorCount();
  {
    RawRequest q = request();
    q.int32(1).framed([&](RawRequest& r) {
      // The order matters: the descriptors are written first, so the stub has already received
      // them when it comes to the absent text.
      r.array(descriptors).int32Array({1, 2}).int32(1).absentText();
    });
    // Any failure will do here, whereas the absent element in the test above must give exactly
    // STATUS_UNEXPECTED_NULL.
    EXPECT_NE(STATUS_OK, q.send(4));
    EXPECT_TRUE(q.replyIsEmpty());
  }
  EXPECT_EQ(withDescriptors, openDescriptorCount()) << "the request's descriptors are all closed";
}

TEST_F(ABannerListenerStub, ClosesTheAssetDescriptorsReadBeforeAnAbsentText) {
  const std::vector<ImageBufferDescriptor> descriptors = [] {
    std::vector<ImageBufferDescriptor> v;
    v.push_back(sampleBufferDescriptor(1, 3));
    return v;
  }();
  ClientDescriptor client;
  const size_t withDescriptors = openDescriptorCount();
  {
    RawRequest q = request();
    q.int32(1).framed([&](RawRequest& r) {
      // Everything ahead of the descriptors has to be readable. If the stub refused an earlier
      // field, it would have received no descriptor and the final count would prove nothing.
      r.text("a").text("b").record(client).int32(7);
      r.array(descriptors).array(std::vector<ImageBufferExtendInfo>()).absentText();
    });
    EXPECT_NE(STATUS_OK, q.send(2));
    EXPECT_TRUE(q.replyIsEmpty());
  }
  EXPECT_EQ(withDescriptors, openDescriptorCount()) << "the request's descriptors are all closed";
}

}  // namespace
}  // namespace cfgsvr_test
