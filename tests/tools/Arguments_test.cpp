// How the cfgsvr tool turns typed-in arguments into a call, in this process: numbers,
// JSON records and descriptor paths, and the method table.
#include <cfgsvr/Diagnostics.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "Descriptors.h"
#include "InterfaceMocks.h"
#include "Json.h"
#include "Methods.h"

namespace cfgsvr_test {
namespace {

namespace cfgsvr = ::aidl::vendor::tarvic::hardware::camera::cfgsvr;
using cfgsvr_tool::ArgumentError;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::StrictMock;

struct IntCase {
  const char* text;
  int32_t value;
};
// Both ends of the int32 range are here, and a sign may stand before the hexadecimal prefix:
// "-0x10" is read as 16 and then negated to -16.
constexpr IntCase kIntegers[] = {
    {"0", 0},
    {"-5", -5},
    {"+7", 7},
    {"0x10", 16},
    {"-0x10", -16},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"0x7fffffff", INT32_MAX},
};
TEST(ToolArguments, ReadIntegersInDecimalAndHexadecimal) {
  for (const IntCase& c : kIntegers) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, cfgsvr_tool::parseInt32(c.text, "VALUE"));
  }
}

struct RefusedCase {
  const char* text;
  const char* why;
};
// Each text fails for a reason of its own. "12abc" starts with a good number, so parsing has to
// reach the end of the text. The last one overflows even a 64-bit conversion, so checking the
// int32 limits on a converted value is not enough.
constexpr RefusedCase kNotIntegers[] = {
    {"", "empty"},
    {"seven", "a word"},
    {"1.5", "a fraction"},
    {"12abc", "trailing letters"},
    {"2147483648", "one past the largest"},
    {"-2147483649", "one below the smallest"},
    {"0x", "a prefix alone"},
    {"99999999999999999999999", "past 64 bits"},
};
TEST(ToolArguments, RefuseWhatIsNoInt32AndNameTheArgument) {
  for (const RefusedCase& c : kNotIntegers) {
    SCOPED_TRACE(c.why);
    // The try block stands in for EXPECT_THROW because the message is looked at too. ADD_FAILURE
    // does not stop the loop, so the remaining texts are still tried.
    try {
      cfgsvr_tool::parseInt32(c.text, "sendCommand VALUE2");
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const ArgumentError& e) {
      // A find result of 0 means the message begins with the name passed to parseInt32. That name
      // is how a user typing several arguments learns which one was wrong.
      EXPECT_EQ(0u, std::string(e.what()).find("sendCommand VALUE2: ")) << e.what();
    }
  }
}

TEST(ToolArguments, ReadAListOfIntegersAsAJsonArray) {
  EXPECT_THAT(cfgsvr_tool::parseInt32List("[1, -2, 3]", "VALUES"), ElementsAre(1, -2, 3));
  EXPECT_TRUE(cfgsvr_tool::parseInt32List("[]", "VALUES").empty());
  // One element of the wrong type refuses the whole list; a JSON string is not converted even when
  // it holds a number.
  EXPECT_THROW(cfgsvr_tool::parseInt32List("[1, \"2\"]", "VALUES"), ArgumentError);
  // 4294967296 is 2 to the power 32 and would become 0 if it were cut to 32 bits, so each element
  // needs a range check.
  EXPECT_THROW(cfgsvr_tool::parseInt32List("[4294967296]", "VALUES"), ArgumentError);
  EXPECT_THROW(cfgsvr_tool::parseInt32List("{}", "VALUES"), ArgumentError);
  // Broken JSON has to surface as an ArgumentError like the other refusals, not as an exception of
  // the JSON parser.
  EXPECT_THROW(cfgsvr_tool::parseInt32List("[1,", "VALUES"), ArgumentError);
}

// Gives each test an in-memory file and a path that leads to it. Tests put the path into JSON
// text, and the tool code opens it as it would open a file named by a user.
class ToolRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(::write(fd, "twelve bytes", 12), 0);
    // Opening an entry of /proc/self/fd gives a new descriptor for the same file, so sameFile can
    // compare the two although the file has no name on disk. The path is good only while fd stays
    // open in this process.
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  void TearDown() override { ::close(fd); }
  cfgsvr_tool::Json json(const std::string& text) {
    return cfgsvr_tool::parseJson(text, "REQUEST");
  }

  // Opened when the fixture is constructed, so it exists before SetUp writes to it and builds the
  // path from its number. TearDown closes it.
  int fd = newMemfd("tool-arguments");
  std::string path;
};

TEST_F(ToolRecords, ReadARecordByFieldNamesAndOpenItsDescriptorPaths) {
  cfgsvr::VxFDRequest r = cfgsvr_tool::fromJson<cfgsvr::VxFDRequest>(
      json(R"({"value1": 4, "text1": "denoise", "handle": {"fds": [")" + path +
           R"("], "ints": [1, 2]}})"),
      "REQUEST");
  EXPECT_EQ(4, r.value1);
  EXPECT_EQ("denoise", r.text1);
  ASSERT_EQ(1u, r.handle.fds.size());
  // The same file under a different number shows that the path was opened. Borrowing fd itself
  // would have it closed twice, once by the record and once by TearDown.
  EXPECT_TRUE(sameFile(fd, r.handle.fds[0].get())) << "the tool opened the named file";
  EXPECT_NE(fd, r.handle.fds[0].get()) << "with a descriptor of its own";
  EXPECT_THAT(r.handle.ints, ElementsAre(1, 2));
}

// The one field given is 2 to the power 32, which would read as 0 if it passed through an int32 on
// the way. The fields left out must not raise an error.
TEST_F(ToolRecords, LeaveMissingFieldsAtTheirDefaults) {
  cfgsvr::VxLivePhotoGetTag tag = cfgsvr_tool::fromJson<cfgsvr::VxLivePhotoGetTag>(
      json(R"({"value2": 4294967296})"), "REQUEST");
  EXPECT_EQ("", tag.text1);
  EXPECT_EQ(0, tag.value1);
  EXPECT_EQ(int64_t{4294967296}, tag.value2) << "a 64-bit field takes 64-bit values";
}

// A plain string where a handle object is expected stands for a handle with that one path, so the
// short form gives the same single descriptor as {"fds": [path]} would.
TEST_F(ToolRecords, TakeOnePathForAHandleOfOneDescriptor) {
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks =
      cfgsvr_tool::fromJson<std::vector<cfgsvr::WaterMarkFileDescriptor>>(
          json(R"([{"text1": "logo", "handle": ")" + path + R"("}])"), "WATERMARKS");
  ASSERT_EQ(1u, marks.size());
  EXPECT_EQ("logo", marks[0].text1);
  ASSERT_EQ(1u, marks[0].handle.fds.size());
  EXPECT_TRUE(sameFile(fd, marks[0].handle.fds[0].get()));
}

// Every field of a record, as JSON and back: the tool learns the fields from the record's
// own list, so none may be dropped or renamed on the way. One case per record without
// descriptors (a received descriptor is shown by number, not by path), nested records and
// lists included.
template <typename Record>
void expectRoundTrip(const char* text) {
  // The record's JSON text is the only thing that tells one round trip from another in a failure,
  // since all of them share this function.
  SCOPED_TRACE(text);
  const cfgsvr_tool::Json given = cfgsvr_tool::Json::parse(text);
  const Record record = cfgsvr_tool::fromJson<Record>(given, "ARG");
  EXPECT_EQ(given, cfgsvr_tool::toJson(record));
}

TEST(ToolRecordFields, CarryEveryFieldOfEachRecordBothWaysInWireOrder) {
  // Fields side by side in a record get different values, so that a value landing in a neighbour's
  // place on one of the two ways makes the comparison fail.
  expectRoundTrip<cfgsvr::ClientDescriptor>(R"({"value1": 1, "value2": 2})");
  expectRoundTrip<cfgsvr::StringKeyValue>(R"({"key": "k", "value": "v"})");
  expectRoundTrip<cfgsvr::ImageBufferExtendInfo>(
      R"({"value1": 1, "value2": 2, "value3": 3, "value4": 4, "value5": 5})");
  expectRoundTrip<cfgsvr::ImageBufferInfo>(
      R"({"value1": 1, "value2": 2, "value3": 3, "value4": 4, "value5": 5, "value6": 6,)"
      R"( "value7": 7, "value8": 8})");
  // value3 is past the int32 range, so the round trip also shows that a 64-bit field is not
  // narrowed in either direction.
  expectRoundTrip<cfgsvr::VxLivePhotoGetTag>(
      R"({"text1": "t", "value1": 1, "value2": 2, "value3": 4294967296})");
  expectRoundTrip<cfgsvr::VxLivePhotoGetTagResult>(R"({"value1": 1, "text1": "a", "text2": "b"})");
  expectRoundTrip<std::vector<cfgsvr::StringKeyValue>>(
      R"([{"key": "a", "value": "1"}, {"key": "b", "value": "2"}])");
  // bufferDescriptors stays empty because its entries hold handles with descriptors, which would
  // not come back as the paths they were given as.
  expectRoundTrip<cfgsvr::AssetInfo>(
      R"({"text1": "a", "text2": "b", "client": {"value1": 1, "value2": 2}, "value1": 3,)"
      R"( "bufferDescriptors": [], "bufferExtendInfos": [{"value1": 1, "value2": 2,)"
      R"( "value3": 3, "value4": 4, "value5": 5}], "text3": "c"})");
}

TEST_F(ToolRecords, RefuseWhatTheRecordCannotHoldAndSayWhere) {
  struct Case {
    std::string text;
    const char* where;
  };
  // The expected texts are the beginnings of messages. They spell out the place in the argument,
  // with a dot for a field and an index for a list element, as in REQUEST.handle.fds[0].
  // 2147483648 is one more than an int32 holds.
  const Case cases[] = {
      {R"({"value1": 1, "handel": {}})", "REQUEST: no field \"handel\""},
      {R"({"value1": "1"})", "REQUEST.value1: expected an integer"},
      {R"({"value1": 2147483648})", "REQUEST.value1: 2147483648 does not fit in 32 bits"},
      {R"({"text1": 5})", "REQUEST.text1: expected a string"},
      {R"({"handle": {"fds": ["/no/such/file"]}})", "REQUEST.handle.fds[0]: cannot open"},
      {R"({"handle": {"fds": "/tmp"}})", "REQUEST.handle.fds: expected an array"},
      {R"([1])", "REQUEST: expected a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Counted anew for each case, so that a leak is laid to the text that caused it. The second
    // count comes after the catch, when unwinding has destroyed the half-built record.
    const size_t before = openDescriptorCount();
    try {
      cfgsvr_tool::fromJson<cfgsvr::VxFDRequest>(json(c.text), "REQUEST");
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(0u, std::string(e.what()).find(c.where)) << e.what();
    }
    EXPECT_EQ(before, openDescriptorCount()) << "descriptors opened so far are closed";
  }
}

TEST(ToolMethods, ListTheFifteenServerMethodsInTransactionCodeOrder) {
  std::vector<std::string> names;
  for (const cfgsvr_tool::Method& m : cfgsvr_tool::methods()) names.push_back(m.name);
  // ElementsAre fixes the number of methods as well as their order. Codes start at 1, so
  // sendCommand in sixth place has code 6, the number by which the library is asked for its
  // parameters in the next test.
  EXPECT_THAT(
      names, ElementsAre("ProcessFDRequest", "checkIdentifyCode", "preLaunch", "registerListener",
                         "sendBlockParam", "sendCommand", "sendStringCommand", "unregisterListener",
                         "initLivePhotoParameter", "ProcessLivePhotoRequest",
                         "FlushLivePhotoSession", "ProcessLivePhotoGetTag", "sendFileDescriptor",
                         "RegisterBannerListener", "UnRegisterBannerListener"));
  EXPECT_EQ(nullptr, cfgsvr_tool::findMethod("sendcommand")) << "names are exact";
  // similarMethod ignores the difference in case and serves only to suggest a name; findMethod
  // decides what may be called. The assertion comes first because the next line reads through the
  // pointer.
  ASSERT_NE(nullptr, cfgsvr_tool::similarMethod("sendcommand"));
  EXPECT_STREQ("sendCommand", cfgsvr_tool::similarMethod("sendcommand")->name);
}

TEST(ToolMethods, TakeTheirParameterNamesFromTheLibraryAndTheirFormsFromTheTypes) {
  struct Case {
    const char* method;
    const char* usage;  // results and listeners take no argument
    const char* help;
  };
  // The usage line shows the library's parameter names in capitals, while the help text adds the
  // form of each one, taken from its C++ type. A record is followed by its field names.
  const Case cases[] = {
      {"sendCommand", "sendCommand VALUE1 VALUE2 VALUE3", "VALUE3: int32"},
      {"sendBlockParam", "sendBlockParam VALUE1 VALUE2 VALUES", "VALUES: JSON array of int32"},
      {"registerListener", "registerListener VALUE", "the tool's own listener"},
      {"checkIdentifyCode", "checkIdentifyCode", ""},
      {"sendFileDescriptor", "sendFileDescriptor TEXT1 WATERMARKS TEXT2 HANDLE",
       "WATERMARKS: JSON array of WaterMarkFileDescriptor {text1, handle}"},
      {"ProcessLivePhotoGetTag", "ProcessLivePhotoGetTag REQUEST",
       "REQUEST: VxLivePhotoGetTag {text1, value1, value2, value3}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const cfgsvr_tool::Method* m = cfgsvr_tool::findMethod(c.method);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(c.usage, cfgsvr_tool::usageOf(*m));
    EXPECT_NE(std::string::npos, m->help.find(c.help)) << m->help;
  }
  // The library's own list includes the result, which the usage line for sendCommand leaves out.
  // In the same way code 8 has a listener that unregisterListener never asks the user for.
  EXPECT_STREQ("value1 value2 value3 result",
               ACfgsvr_methodParameters(cfgsvr::IVxCamCfgSvr::descriptor, 6));
  EXPECT_STREQ("", ACfgsvr_methodParameters(cfgsvr::IVxCamCfgSvr::descriptor, 15));
  EXPECT_STREQ("listener", ACfgsvr_methodParameters(cfgsvr::IVxCamCfgSvr::descriptor, 8));
  // Codes run from 1 to 15. A code on either side of that range, an unknown interface or a null
  // descriptor gives null, which callers must tell apart from the text returned for a method
  // without parameters.
  EXPECT_EQ(nullptr, ACfgsvr_methodParameters(cfgsvr::IVxCamCfgSvr::descriptor, 0));
  EXPECT_EQ(nullptr, ACfgsvr_methodParameters(cfgsvr::IVxCamCfgSvr::descriptor, 16));
  EXPECT_EQ(nullptr, ACfgsvr_methodParameters("some.other.IThing", 1));
  EXPECT_EQ(nullptr, ACfgsvr_methodParameters(nullptr, 1));
}

// Calls go straight to a mock in this process, with no binder transport between. StrictMock turns
// an unexpected call into a failure.
class ToolCalls : public ::testing::Test {
 protected:
  // The mock is a binder object, and those have to be created through SharedRefBase::make so that
  // they can hand out references to themselves.
  std::shared_ptr<StrictMock<MockCfgSvr>> server =
      ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  cfgsvr_tool::OwnListeners own;
};

TEST_F(ToolCalls, CallTheMethodWithTheTypedArgumentsAndGiveItsResult) {
  // The last parameter is the result pointer that callMethod supplies. The action is a lambda
  // because it has to write through that pointer as well as return a status.
  EXPECT_CALL(*server, sendBlockParam(1, -2, ElementsAre(3, 4), _))
      .WillOnce([](int32_t, int32_t, const std::vector<int32_t>&, int32_t* result) {
        *result = 6;
        return ndk::ScopedAStatus::ok();
      });
  cfgsvr_tool::CallOutcome outcome = cfgsvr_tool::callMethod(
      *cfgsvr_tool::findMethod("sendBlockParam"), *server, {"1", "-2", "[3,4]"}, own);
  EXPECT_TRUE(outcome.status.isOk());
  EXPECT_EQ(6, outcome.result);
}

TEST_F(ToolCalls, GiveNoResultWhenTheStatusFailed) {
  EXPECT_CALL(*server, checkIdentifyCode(_))
      .WillOnce(Return(::testing::ByMove(ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE))));
  // ScopedAStatus can only be moved, so Return needs ByMove, and such an action can be used just
  // once.
  cfgsvr_tool::CallOutcome outcome =
      cfgsvr_tool::callMethod(*cfgsvr_tool::findMethod("checkIdentifyCode"), *server, {}, own);
  EXPECT_EQ(EX_ILLEGAL_STATE, outcome.status.getExceptionCode());
  // The result is optional and has to stay empty here, so that a leftover number is never shown as
  // the answer of a failed call.
  EXPECT_FALSE(outcome.result.has_value());
}

TEST_F(ToolCalls, SendNothingWhenAnArgumentIsWrong) {
  // The StrictMock fails the test on any call.
  const cfgsvr_tool::Method& send = *cfgsvr_tool::findMethod("sendCommand");
  // The number of arguments must match exactly: one too few and one too many are both refused
  // before anything is sent.
  EXPECT_THROW(cfgsvr_tool::callMethod(send, *server, {"1", "2"}, own), ArgumentError);
  EXPECT_THROW(cfgsvr_tool::callMethod(send, *server, {"1", "2", "3", "4"}, own), ArgumentError);
  EXPECT_THROW(cfgsvr_tool::callMethod(send, *server, {"1", "x", "3"}, own), ArgumentError);
  const cfgsvr_tool::Method& fd = *cfgsvr_tool::findMethod("sendFileDescriptor");
  // The bad path is the last of four arguments and the three before it are good, so the call may
  // start only after the whole list has been converted.
  EXPECT_THROW(cfgsvr_tool::callMethod(fd, *server, {"a", "[]", "b", "/no/such/file"}, own),
               ArgumentError);
}

}  // namespace
}  // namespace cfgsvr_test
