// The example client's exchange against the example server in one process, through
// parcels: it passes against the server it was written for, and it notices a server
// that answers or calls back otherwise.
#include "DemoClient.h"

#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ExampleServer.h"
#include "ForwardingBinder.h"
#include "LeakCheckedTest.h"

namespace cfgsvr_test {
namespace {

using cfgsvr_example::ExampleServer;

// What the transcript printed, gathered in memory.
class Captured {
 public:
  Captured() : file_(open_memstream(&buffer_, &size_)) {}
  ~Captured() {
    if (file_ != nullptr) fclose(file_);
    std::free(buffer_);
  }
  FILE* file() { return file_; }
  std::string text() {
    fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* file_;
};

template <typename Server>
class ADemoRun : public LeakCheckedTest {
 protected:
  // The server keeps duplicates of the watermarks it was sent.
  void releaseObjects() override { server.reset(); }

  bool run() {
    cfgsvr_example::Transcript transcript(out.file());
    const bool passed = cfgsvr_example::runDemo(
        proxyThroughParcels<aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr>(server),
        transcript);
    // The server's callbacks come from its delivery threads, and the listeners print to
    // the transcript: none may still be on its way when the transcript goes.
    EXPECT_TRUE(server->waitForCallbacks(std::chrono::seconds(10)));
    return passed;
  }

  std::shared_ptr<Server> server = ndk::SharedRefBase::make<Server>();
  Captured out;
};

using ADemoRunAgainstTheExampleServer = ADemoRun<ExampleServer>;

TEST_F(ADemoRunAgainstTheExampleServer, PassesAndShowsEveryCallAndEveryCallback) {
  EXPECT_TRUE(run()) << out.text();
  const std::string text = out.text();
  for (const char* heading : {"== Listeners ==", "== Commands ==", "== Descriptors ==",
                              "== Live photo ==", "== Leaving ==", "== Summary =="}) {
    EXPECT_NE(std::string::npos, text.find(heading)) << heading;
  }
  for (const std::string& name : cfgsvr_example::allCallbackNames()) {
    EXPECT_NE(std::string::npos, text.find("<- " + name + "(")) << name;
  }
  EXPECT_NE(std::string::npos, text.find("kinds of callback received: 20 of 20"));
  EXPECT_NE(std::string::npos, text.find("-> sendCommand(value1=1, value2=2, value3=3)"));
  EXPECT_NE(std::string::npos, text.find("OK, result 6 (expected 6)"));
  EXPECT_NE(std::string::npos, text.find("holds \"post-processed frame 1\""))
      << "the server's descriptors reach the client's callbacks";
  EXPECT_EQ(std::string::npos, text.find("**")) << text;
}

TEST_F(ADemoRunAgainstTheExampleServer, LeavesNoListenerBehindInTheServer) {
  ASSERT_TRUE(run()) << out.text();
  EXPECT_EQ(0u, server->listenerCount());
  EXPECT_EQ(0u, server->bannerListenerCount());
}

// Servers that depart from the example server's rules in one way each.
class WrongSum : public ExampleServer {
 public:
  ndk::ScopedAStatus sendCommand(int32_t a, int32_t b, int32_t c, int32_t* result) override {
    ndk::ScopedAStatus status = ExampleServer::sendCommand(a, b, c, result);
    ++*result;
    return status;
  }
};
class SilentPreLaunch : public ExampleServer {
 public:
  ndk::ScopedAStatus preLaunch(int32_t) override { return ndk::ScopedAStatus::ok(); }
};
class FailingLivePhoto : public ExampleServer {
 public:
  ndk::ScopedAStatus initLivePhotoParameter(int32_t*) override {
    return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION);
  }
};

template <typename T>
using ADemoRunAgainstAnotherServer = ADemoRun<T>;
using OtherServers = ::testing::Types<WrongSum, SilentPreLaunch, FailingLivePhoto>;
TYPED_TEST_SUITE(ADemoRunAgainstAnotherServer, OtherServers);

TYPED_TEST(ADemoRunAgainstAnotherServer, FailsAndMarksWhatWentOtherwise) {
  EXPECT_FALSE(this->run());
  const std::string text = this->out.text();
  EXPECT_NE(std::string::npos, text.find("** not as expected **")) << text;
  EXPECT_NE(std::string::npos, text.find("the run did not go as expected")) << text;
}

}  // namespace
}  // namespace cfgsvr_test
