// Who owns the descriptors of a call: every descriptor that arrives in the server is
// closed when the dispatch ends, a duplicate the implementation took stays open, and the
// client's own descriptors are never touched.
#include <android/binder_host.h>

#include <functional>
#include <string>
#include <vector>

#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;

// The implementation notes each descriptor's number and inode while the call runs. Afterwards the
// number tells whether the descriptor was closed, and the inode whether it had referred to the
// right file, since the number in the server differs from the client's.
class AServerReceivingDescriptors : public AServer {
 protected:
  // Every descriptor received is closed now, and referred during the call to the file
  // the client sent in the same place.
  static void expectClosedAfterTheCall(const std::vector<Received>& received,
                                       const std::vector<ino_t>& sent) {
    // Both vectors are indexed together below, so unequal sizes must end the helper here. The
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(sent.size(), received.size());
    for (size_t i = 0; i < received.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sent[i], received[i].inode);
      // The kernel hands out the lowest free number again, so a descriptor opened between the end
      // of the call and this check could make a closed one look open. Call this helper before
      // anything that opens files.
      EXPECT_TRUE(isClosed(received[i].fd)) << "fd " << received[i].fd << " is still open";
    }
  }
  // The client's descriptors are open and still refer to their files.
  static void expectStillOpen(const NativeHandle& handle, const std::vector<ino_t>& inodes) {
    // Reading the inodes again detects both a closed descriptor and a number that now refers to
    // another file.
    EXPECT_EQ(inodes, inodesOf(handle));
  }
};

TEST_F(AServerReceivingDescriptors, ClosesTheHandleOfAVxFDRequestWhenTheDispatchEnds) {
  VxFDRequest sent;
  // Two descriptors and one integer, so the order of several descriptors is checked too.
  sent.handle = handleOf(2, {1});
  // Taken before the call, as the reference for both the server's view and the client's handle
  // afterwards.
  const std::vector<ino_t> inodes = inodesOf(sent.handle);
  std::vector<Received> received;
  EXPECT_CALL(*impl, ProcessFDRequest(_, _)).WillOnce([&](const VxFDRequest& r, int32_t*) {
    record(r.handle, &received);
    return ndk::ScopedAStatus::ok();
  });
  int32_t result = 0;
  ASSERT_TRUE(proxy->ProcessFDRequest(sent, &result).isOk());

  expectClosedAfterTheCall(received, inodes);
  expectStillOpen(sent.handle, inodes);
}

TEST_F(AServerReceivingDescriptors, ClosesTheHandleOfAVxLivePhotoRequestWhenTheDispatchEnds) {
  VxLivePhotoRequest sent;
  sent.handle = handleOf(1, {});
  const std::vector<ino_t> inodes = inodesOf(sent.handle);
  std::vector<Received> received;
  EXPECT_CALL(*impl, ProcessLivePhotoRequest(_, _))
      .WillOnce([&](const VxLivePhotoRequest& r, int32_t*) {
        record(r.handle, &received);
        return ndk::ScopedAStatus::ok();
      });
  int32_t result = 0;
  ASSERT_TRUE(proxy->ProcessLivePhotoRequest(sent, &result).isOk());

  expectClosedAfterTheCall(received, inodes);
  expectStillOpen(sent.handle, inodes);
}

TEST_F(AServerReceivingDescriptors, ClosesEveryWaterMarkAndTheHandleOfSendFileDescriptor) {
  std::vector<WaterMarkFileDescriptor> waterMarks(3);
  waterMarks[0].handle = handleOf(1, {});
  waterMarks[2].handle = handleOf(2, {});  // the middle one carries none
  const NativeHandle handle = handleOf(2, {8});
  // The inodes are gathered in argument order: position 0 from the first water mark, none from the
  // second, 1 and 2 from the third, then 3 and 4 from the handle.
  std::vector<ino_t> inodes;
  for (const WaterMarkFileDescriptor& w : waterMarks) {
    for (ino_t inode : inodesOf(w.handle)) inodes.push_back(inode);
  }
  for (ino_t inode : inodesOf(handle)) inodes.push_back(inode);
  std::vector<Received> received;
  EXPECT_CALL(*impl, sendFileDescriptor(_, _, _, _, _))
      .WillOnce([&](const std::string&, const std::vector<WaterMarkFileDescriptor>& w,
                    const std::string&, const NativeHandle& h, int32_t*) {
        // Recorded in the same order as the inodes were gathered, because the two lists are
        // compared position by position.
        for (const WaterMarkFileDescriptor& mark : w) record(mark.handle, &received);
        record(h, &received);
        return ndk::ScopedAStatus::ok();
      });
  int32_t result = 0;
  ASSERT_TRUE(proxy->sendFileDescriptor("a", waterMarks, "b", handle, &result).isOk());

  expectClosedAfterTheCall(received, inodes);
  // Positions 0, 3 and 4 are the first water mark's descriptor and the two of the handle; the
  // client must still have them open.
  EXPECT_EQ(inodes[0], inodeOf(waterMarks[0].handle.fds[0].get()));
  EXPECT_EQ(inodes[3], inodeOf(handle.fds[0].get()));
  EXPECT_EQ(inodes[4], inodeOf(handle.fds[1].get()));
}

TEST_F(AServerReceivingDescriptors, ClosesThemAlsoWhenTheImplementationFails) {
  VxFDRequest sent;
  sent.handle = handleOf(1, {});
  const std::vector<ino_t> inodes = inodesOf(sent.handle);
  std::vector<Received> received;
  EXPECT_CALL(*impl, ProcessFDRequest(_, _)).WillOnce([&](const VxFDRequest& r, int32_t*) {
    record(r.handle, &received);
    // The descriptors are noted before the error is returned, so the check covers a dispatch that
    // did deliver them and then failed.
    return ndk::ScopedAStatus::fromServiceSpecificError(1);
  });
  int32_t result = 0;
  EXPECT_FALSE(proxy->ProcessFDRequest(sent, &result).isOk());

  expectClosedAfterTheCall(received, inodes);
}

TEST_F(AServerReceivingDescriptors, LeavesADuplicateTheImplementationTookOpen) {
  VxFDRequest sent;
  sent.handle = handleOf(1, {});
  const ino_t inode = inodeOf(sent.handle.fds[0].get());
  std::vector<Received> received;
  ndk::ScopedFileDescriptor kept;
  EXPECT_CALL(*impl, ProcessFDRequest(_, _)).WillOnce([&](const VxFDRequest& r, int32_t*) {
    record(r.handle, &received);
    // The duplicate has a number of its own, so closing the received descriptor leaves it open. An
    // implementation that needs a file after the call must take one like this.
    kept = r.handle.fds[0].dup();
    return ndk::ScopedAStatus::ok();
  });
  int32_t result = 0;
  ASSERT_TRUE(proxy->ProcessFDRequest(sent, &result).isOk());

  // An assertion, since the next line indexes the first entry.
  ASSERT_EQ(1u, received.size());
  EXPECT_TRUE(isClosed(received[0].fd));
  EXPECT_EQ(inode, inodeOf(kept.get())) << "the duplicate still refers to the client's file";
}

// Descriptors read before a later item fails must be closed with the failed dispatch; the
// fixture's descriptor count shows none is left behind.
TEST_F(AServerReceivingDescriptors, ClosesWhatWasReadWhenALaterItemIsRefused) {
  std::vector<WaterMarkFileDescriptor> waterMarks(1);
  waterMarks[0].handle = handleOf(2, {});
  const NativeHandle handle = handleOf(1, {});
  // Without argument matchers this forbids the call whatever its arguments: a request refused
  // while being read must not reach the implementation.
  EXPECT_CALL(*impl, sendFileDescriptor).Times(0);
  const ndk::SpAIBinder server = impl->asBinder();
  // Counted after the handles and the binder exist, so that what the test itself holds open is
  // part of the figure each case must return to.
  const size_t before = openDescriptorCount();

  struct Case {
    const char* why;
    std::function<void(RawRequest&)> write;
  };
  // In each case the first water mark, with its two descriptors, comes before the item that is
  // refused. There is thus something to close when reading stops.
  const Case cases[] = {
      {"the handle is marked absent",
       [&](RawRequest& r) { r.text("a").recordArray(waterMarks).text("b").int32(0); }},
      {"the second water mark is marked absent",
       [&](RawRequest& r) {
         // Two marks are announced; the first carries the two descriptors and the 0 stands for the
         // second.
         r.text("a").int32(2).record(waterMarks[0]).int32(0).text("b").record(handle);
       }},
      {"the last text is absent",
       [&](RawRequest& r) { r.text("a").recordArray(waterMarks).absentText().record(handle); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RawRequest r(server);
    c.write(r);
    EXPECT_NE(STATUS_OK, r.send(kSendFileDescriptor).status);
    // Compared within the loop, so a descriptor left behind is reported under the case that left
    // it.
    EXPECT_EQ(before, openDescriptorCount());
  }
}

}  // namespace
}  // namespace cfgsvr_test
