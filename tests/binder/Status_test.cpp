// Status objects and the status header of replies.
#include <string>

#include "RuntimeTestSupport.h"

namespace binder_test {
namespace {

// Checks status objects at two points: as a factory function makes them, and after a trip through
// a parcel's status header. One table pairs each factory with the values its getters must report,
// and one comparison function serves both tests, so a row added there is checked in memory and in
// the parcel format. Two further tests cover headers built word by word, which the reader must
// refuse, and null arguments.
struct Expected {
  binder_exception_t exception;
  int32_t serviceSpecific;
  binder_status_t status;
  const char* message;
};

// Holds a function and not a finished status, so the table owns nothing: each test calls make and
// takes ownership of the result.
struct StatusCase {
  std::function<AStatus*()> make;
  Expected expected;
  const char* why;
};

// Only the rows with EX_TRANSACTION_FAILED expect a status other than STATUS_OK, and only
// EX_SERVICE_SPECIFIC rows may expect a nonzero service-specific error.
const StatusCase kStatuses[] = {
    {AStatus_newOk, {EX_NONE, 0, STATUS_OK, ""}, "OK"},
    {[] { return AStatus_fromStatus(STATUS_OK); }, {EX_NONE, 0, STATUS_OK, ""}, "status 0 is OK"},
    {[] { return AStatus_fromStatus(STATUS_BAD_VALUE); },
     {EX_TRANSACTION_FAILED, 0, STATUS_BAD_VALUE, ""},
     "a transport status"},
    {[] { return AStatus_fromStatus(STATUS_UNKNOWN_ERROR); },
     {EX_TRANSACTION_FAILED, 0, STATUS_UNKNOWN_ERROR, ""},
     "the most negative status"},
    {[] { return AStatus_fromExceptionCode(EX_TRANSACTION_FAILED); },
     {EX_TRANSACTION_FAILED, 0, STATUS_FAILED_TRANSACTION, ""},
     "a failed transaction never carries STATUS_OK"},
    {[] { return AStatus_fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "bad size"); },
     {EX_ILLEGAL_ARGUMENT, 0, STATUS_OK, "bad size"},
     "an exception with a message"},
    {[] { return AStatus_fromExceptionCode(-1000); },
     {-1000, 0, STATUS_OK, ""},
     "an exception no name covers"},
    {[] { return AStatus_fromServiceSpecificError(-7); },
     {EX_SERVICE_SPECIFIC, -7, STATUS_OK, ""},
     "a service-specific error"},
    {[] { return AStatus_fromServiceSpecificErrorWithMessage(42, "no such camera"); },
     {EX_SERVICE_SPECIFIC, 42, STATUS_OK, "no such camera"},
     "a service-specific error with a message"},
    {[] { return AStatus_fromServiceSpecificErrorWithMessage(0, ""); },
     {EX_SERVICE_SPECIFIC, 0, STATUS_OK, ""},
     "a service-specific error of 0 is still an error"},
    {[] { return AStatus_fromExceptionCodeWithMessage(EX_NONE, "ignored"); },
     {EX_NONE, 0, STATUS_OK, ""},
     "EX_NONE carries no message"},
};

void expectStatus(const AStatus* s, const Expected& e) {
  // Success depends on the exception alone: the row {EX_SERVICE_SPECIFIC, 0, STATUS_OK, ""} has
  // zero in both numbers and still must not be OK.
  EXPECT_EQ(AStatus_isOk(s), e.exception == EX_NONE);
  EXPECT_EQ(AStatus_getExceptionCode(s), e.exception);
  EXPECT_EQ(AStatus_getServiceSpecificError(s), e.serviceSpecific);
  EXPECT_EQ(AStatus_getStatus(s), e.status);
  EXPECT_STREQ(AStatus_getMessage(s), e.message);
}

TEST(AStatus, ReportsEveryFieldItWasMadeWith) {
  for (const StatusCase& c : kStatuses) {
    SCOPED_TRACE(c.why);
    Status s(c.make());
    expectStatus(s.get(), c.expected);
    const char* description = AStatus_getDescription(s.get());
    // Stops the test here, because building a std::string from null is undefined.
    ASSERT_NE(description, nullptr);
    EXPECT_NE(std::string(description), "");
    // The description is a separate allocation that the Status handle does not free.
    AStatus_deleteDescription(description);
  }
}

TEST(AStatusHeader, ReadsBackEqualInEveryField) {
  for (const StatusCase& c : kStatuses) {
    SCOPED_TRACE(c.why);
    Status written(c.make());
    Parcel p = newParcel();
    ASSERT_EQ(AParcel_writeStatusHeader(p.get(), written.get()), STATUS_OK);
    ASSERT_EQ(AParcel_writeInt32(p.get(), 77), STATUS_OK);  // what follows stays in place
    AParcel_setDataPosition(p.get(), 0);
    AStatus* raw = nullptr;
    ASSERT_EQ(AParcel_readStatusHeader(p.get(), &raw), STATUS_OK);
    Status read(raw);
    expectStatus(read.get(), c.expected);
    int32_t next = 0;
    EXPECT_EQ(AParcel_readInt32(p.get(), &next), STATUS_OK);
    // Shows that the reader consumed exactly the header: one word too few or too many and 77 would
    // not come next.
    EXPECT_EQ(next, 77);
  }
}

TEST(AStatusHeader, RefusesHeadersNoWriterProduces) {
  struct Case {
    Parcel parcel;
    binder_status_t expected;
    const char* why;
  };
  // The words are the exception, the message length, the message with its terminator, then a code.
  // In the fourth row the length says 100 while only two words follow.
  Case cases[] = {
      {parcelOfWords({}), STATUS_NOT_ENOUGH_DATA, "empty"},
      {parcelOfWords({EX_ILLEGAL_STATE}), STATUS_NOT_ENOUGH_DATA, "exception without message"},
      {parcelOfWords({EX_ILLEGAL_STATE, 0, 0}), STATUS_NOT_ENOUGH_DATA, "message without code"},
      {parcelOfWords({EX_ILLEGAL_STATE, 100, 0, 0}), STATUS_BAD_VALUE, "message runs past the end"},
      {parcelOfWords({EX_TRANSACTION_FAILED, 0, 0, STATUS_OK}), STATUS_BAD_VALUE,
       "a failed transaction that claims STATUS_OK"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    AStatus* status = nullptr;
    EXPECT_EQ(AParcel_readStatusHeader(c.parcel.get(), &status), c.expected);
    // A refused header must hand back no object, since the caller would not know to delete it.
    EXPECT_EQ(status, nullptr);
  }
}

TEST(AStatus, TreatsNullAsOkWithoutCrashing) {
  EXPECT_TRUE(AStatus_isOk(nullptr));
  EXPECT_STREQ(AStatus_getMessage(nullptr), "");
  AStatus_delete(nullptr);
  Parcel p = newParcel();
  EXPECT_EQ(AParcel_writeStatusHeader(p.get(), nullptr), STATUS_UNEXPECTED_NULL);
  // An empty parcel alone would give STATUS_NOT_ENOUGH_DATA, as in the table above, so the missing
  // output pointer has to be noticed first.
  EXPECT_EQ(AParcel_readStatusHeader(p.get(), nullptr), STATUS_UNEXPECTED_NULL);
}

}  // namespace
}  // namespace binder_test
