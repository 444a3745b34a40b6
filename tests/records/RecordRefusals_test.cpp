// What a record reader refuses, with which status, and what it leaves behind: fields
// read before the refusal hold what was read, later ones keep their previous values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RawParcel.h"
#include "Samples.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

using cfgsvr_test::RawParcel;

// Absent texts and vectors are refused by our allocators; the status is the one the
// platform's read gives for a refused allocation.
constexpr binder_status_t kAnyFailure = 1;

// One row of the table. The record type differs from row to row, so it is hidden inside
// readAndCheck, and the test loop handles just bytes and a status.
struct Refusal {
  const char* why;
  RawParcel::Writes bytes;
  binder_status_t expected;
  // Reads the bytes into a record filled beforehand, checks what it holds afterwards and
  // returns the reader's status.
  std::function<binder_status_t(const AParcel*)> readAndCheck;
};

const std::vector<Refusal>& refusals() {
  // Built on the first call and never deleted, so no destructor of the table runs at exit.
  static const auto* const kRefusals = new std::vector<Refusal>{
      {"a VxFDRequest whose handle is marked absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.int32(5).int32(0).text("x"); }); },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         VxFDRequest r;
         // The parcel holds "x" for this field, after the absent handle. Finding "kept" afterwards
         // shows that the reader stopped at the handle and did not skip it and read on.
         r.text1 = "kept";
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(5, r.value1);
         EXPECT_TRUE(r.handle.fds.empty());
         EXPECT_EQ("kept", r.text1);
         return s;
       }},
      {"a WaterMarkFileDescriptor whose handle is marked absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.text("mark").int32(0); }); },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         WaterMarkFileDescriptor r;
         const binder_status_t s = r.readFromParcel(in);
         // The text comes before the handle in the parcel, so it is already stored when the handle
         // is refused.
         EXPECT_EQ("mark", r.text1);
         return s;
       }},
      {"an ImageStream whose handle is marked absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.int32(1).int32(2).int64(3).int32(0); }); },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         ImageStream r;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(3, r.value3);
         return s;
       }},
      {"a VxLivePhotoRequest whose handle is marked absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.int32(0).int32(8); }); },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         VxLivePhotoRequest r;
         // The handle comes first in this record, so the 8 written after its zero marker must not
         // replace the -1.
         r.value1 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(-1, r.value1);
         return s;
       }},
      {"an AssetInfo whose client is marked absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) {
           // The zero marks the client absent, yet a frame with client values still follows. A
           // reader that ignored the marker would find bytes to fill the client from, and the -1
           // set below could be lost.
           f.text("one").text("two").int32(0).framed([](RawParcel& c) { c.int32(1).int32(2); });
         });
       },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         AssetInfo r;
         r.client.value1 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ("two", r.text2);
         EXPECT_EQ(-1, r.client.value1);
         return s;
       }},
      {"an AssetInfo whose second buffer extend info is marked absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) {
           f.text("one").text("two").record(sample<ClientDescriptor>()).int32(7);
           // A vector with no elements is present, so the reader accepts it and goes on to the
           // extend infos, where the refusal is meant to happen.
           f.elements({});
           f.elements({[](RawParcel& e) { e.record(sample<ImageBufferExtendInfo>(1)); },
                       [](RawParcel& e) { e.int32(0); }});
           f.text("three");
         });
       },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         AssetInfo r;
         r.text3 = "kept";
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(7, r.value1);
         // The size is 2 although the second element was refused: the vector takes its announced
         // length before the elements are read, so a caller can find an unfilled element after a
         // failure.
         EXPECT_EQ(2u, r.bufferExtendInfos.size());
         // The ASSERT macros return without a value and cannot be used in a lambda that returns a
         // status, so an explicit test guards the index.
         if (r.bufferExtendInfos.size() == 2) {
           EXPECT_EQ(sample<ImageBufferExtendInfo>(1), r.bufferExtendInfos[0]);
         }
         EXPECT_EQ("kept", r.text3);
         return s;
       }},
      {"a VxPostProcResult whose first buffer descriptor is marked absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) { f.elements({[](RawParcel& e) { e.int32(0); }}); });
       },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         // The refusal comes at the first element of the first field, so this row checks nothing
         // but the status.
         VxPostProcResult r;
         return r.readFromParcel(in);
       }},
      {"a VxLivePhotoResult whose buffer info is marked absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) {
           f.int32(0).framed([](RawParcel& i) { i.int32(1).int32(2); });
           f.int64(1).int64(2);
         });
       },
       STATUS_UNEXPECTED_NULL,
       [](const AParcel* in) {
         VxLivePhotoResult r;
         // Both fields start at -1 because the refused buffer info precedes value1 in the parcel:
         // neither the 1 inside its frame nor the 1 after it may arrive.
         r.bufferInfo.value1 = -1;
         r.value1 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(-1, r.bufferInfo.value1);
         EXPECT_EQ(-1, r.value1);
         return s;
       }},
      {"a VxPostProcResult whose value list is absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) { f.elements({}).absentInt32Array().int32(3); });
       },
       kAnyFailure,
       [](const AParcel* in) {
         VxPostProcResult r;
         // An absent list differs from an empty one. The empty one would replace these two values,
         // while the absent one fails the read and leaves them in place.
         r.valueList = {1, 2};
         r.value1 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ((std::vector<int32_t>{1, 2}), r.valueList);
         EXPECT_EQ(-1, r.value1);
         return s;
       }},
      {"an AssetInfo whose buffer descriptors are absent",
       [](RawParcel& p) {
         p.framed([](RawParcel& f) {
           f.text("one").text("two").record(sample<ClientDescriptor>()).int32(7);
           f.absentElements();
         });
       },
       kAnyFailure,
       [](const AParcel* in) {
         AssetInfo r;
         r.bufferDescriptors.emplace_back();
         // The 12 identifies the old element: finding it again with the size still 1 shows that
         // the vector was neither cleared nor rebuilt before the refusal.
         r.bufferDescriptors[0].value1 = 12;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(1u, r.bufferDescriptors.size());
         if (!r.bufferDescriptors.empty()) {
           EXPECT_EQ(12, r.bufferDescriptors[0].value1);
         }
         return s;
       }},
      {"a StringKeyValue whose value is absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.text("").absentText(); }); }, kAnyFailure,
       [](const AParcel* in) {
         StringKeyValue r;
         r.key = "old key";
         r.value = "old value";
         const binder_status_t s = r.readFromParcel(in);
         // The old key is replaced by the empty text, whereas the absent value right after it
         // fails the read and keeps its old content.
         EXPECT_EQ("", r.key) << "an empty text is present";
         EXPECT_EQ("old value", r.value);
         return s;
       }},
      {"a VxLivePhotoGetTag whose text is absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.absentText().int64(1); }); }, kAnyFailure,
       [](const AParcel* in) {
         VxLivePhotoGetTag r;
         r.text1 = "kept";
         r.value1 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ("kept", r.text1);
         // The 64-bit value 1 follows the absent text in the parcel and must stay unread.
         EXPECT_EQ(-1, r.value1);
         return s;
       }},
      {"a VxLivePhotoGetTagResult whose second text is absent",
       [](RawParcel& p) { p.framed([](RawParcel& f) { f.int32(4).text("").absentText(); }); },
       kAnyFailure,
       [](const AParcel* in) {
         VxLivePhotoGetTagResult r;
         r.text2 = "kept";
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(4, r.value1);
         // An empty text just before the absent one is accepted, so the refusal falls on the
         // second text and the 4 has already been stored.
         EXPECT_EQ("kept", r.text2);
         return s;
       }},
      {"an ImageBufferInfo that declares more than the parcel holds",
       [](RawParcel& p) { p.sized(44, [](RawParcel& f) { f.int32(1).int32(2).int32(3); }); },
       kAnyFailure,
       [](const AParcel* in) {
         ImageBufferInfo r;
         r.value4 = -1;
         const binder_status_t s = r.readFromParcel(in);
         // The declared size is 44, but three integers supply just 12 bytes of fields. The reader
         // does not reject the size up front: it stores these three and fails on the fourth, where
         // the data runs out.
         EXPECT_EQ(3, r.value3);
         EXPECT_EQ(-1, r.value4);
         return s;
       }},
      {"an ImageBufferExtendInfo in a parcel that ends inside its 64-bit field",
       [](RawParcel& p) {
         // The first four integers fill value1 to value4, and the fifth supplies 4 of the 8 bytes
         // that value5 needs.
         p.framed([](RawParcel& f) { f.int32(1).int32(2).int32(3).int32(4).int32(5); });
       },
       kAnyFailure,
       [](const AParcel* in) {
         ImageBufferExtendInfo r;
         r.value5 = -1;
         const binder_status_t s = r.readFromParcel(in);
         EXPECT_EQ(4, r.value4);
         EXPECT_EQ(-1, r.value5);
         return s;
       }},
  };
  return *kRefusals;
}

TEST(ARecordReader, RefusesWhatNoWriterProducesAndKeepsWhatItHadNotReached) {
  for (const Refusal& c : refusals()) {
    // Names the row in the failure messages, including those raised inside its lambda, since the
    // rows share one test.
    SCOPED_TRACE(c.why);
    RawParcel parcel;
    c.bytes(parcel);
    const binder_status_t status = c.readAndCheck(parcel.rewind());
    // The platform's error statuses are negative, so the positive kAnyFailure cannot be mistaken
    // for a status that a row expects exactly.
    if (c.expected == kAnyFailure) {
      EXPECT_NE(STATUS_OK, status);
    } else {
      EXPECT_EQ(c.expected, status);
    }
  }
}

// Whatever the handle's own reader reports comes back from the record unchanged.
TEST(ARecordReader, ReturnsTheStatusOfAFailingHandleReaderUnchanged) {
  RawParcel bare;
  bare.int32(12).int32(1).int32(77);  // one descriptor announced, an integer where it should be
  aidl::android::hardware::common::NativeHandle handle;
  // The expected status is taken from the handle's own reader and not written down, so the test
  // holds whichever error the platform picks for these bytes.
  const binder_status_t expected = handle.readFromParcel(bare.rewind());
  // If the bare handle were accepted, the comparison at the end would be satisfied by two
  // successes and would show nothing about failures.
  ASSERT_NE(STATUS_OK, expected);

  RawParcel parcel;
  // The leading 1 marks the handle present; the three integers after it repeat the bare handle's
  // bytes, so both readers fail on the same input.
  parcel.framed([](RawParcel& p) { p.int32(1).int32(12).int32(1).int32(77); });
  ImageBufferDescriptor read;
  EXPECT_EQ(expected, read.readFromParcel(parcel.rewind()));
}

}  // namespace
}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
