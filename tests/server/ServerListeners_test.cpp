// Listener references handed to the server: null, of another interface, and through the
// wire path a listener of another process takes.
#include <SyslogRecorder.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <memory>

#include "ForwardingBinder.h"
#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;
using ::testing::IsNull;
using ::testing::NotNull;
using ::testing::SaveArg;
using ::testing::StrictMock;

// A listener reached as a listener of another process is: through a binder whose calls
// cross parcels, so that each reference the server reads makes a new proxy.
std::shared_ptr<IVxCamCfgSvrListener> overTheWire(
    const std::shared_ptr<IVxCamCfgSvrListener>& listener) {
  return IVxCamCfgSvrListener::fromBinder(forwardingBinder(listener->asBinder()));
}

class AServerWithListeners : public AServer {
 protected:
  std::shared_ptr<StrictMock<MockListener>> listener =
      ndk::SharedRefBase::make<StrictMock<MockListener>>();
};

TEST_F(AServerWithListeners, DeliversAnEmptyListenerAsAnEmptyPointerWithItsValue) {
  EXPECT_CALL(*impl, registerListener(IsNull(), -5)).WillOnce(answerOk());
  EXPECT_CALL(*impl, unregisterListener(IsNull())).WillOnce(answerOk());
  EXPECT_CALL(*impl, RegisterBannerListener(IsNull())).WillOnce(answerOk());
  EXPECT_TRUE(proxy->registerListener(nullptr, -5).isOk());
  EXPECT_TRUE(proxy->unregisterListener(nullptr).isOk());
  EXPECT_TRUE(proxy->RegisterBannerListener(nullptr).isOk());
}

TEST_F(AServerWithListeners, DeliversAReferenceOfAnotherInterfaceAsAnEmptyPointerWithoutError) {
  std::shared_ptr<MockBannerListener> banner =
      ndk::SharedRefBase::make<StrictMock<MockBannerListener>>();
  EXPECT_CALL(*impl, registerListener(IsNull(), 3)).WillOnce(answerOk());
  EXPECT_CALL(*impl, unregisterListener(IsNull())).WillOnce(answerOk());
  EXPECT_CALL(*impl, RegisterBannerListener(IsNull())).WillOnce(answerOk());
  const ndk::SpAIBinder server = impl->asBinder();

  EXPECT_EQ(
      STATUS_OK,
      RawRequest(server).strongBinder(banner->asBinder()).int32(3).send(kRegisterListener).status);
  EXPECT_EQ(STATUS_OK,
            RawRequest(server).strongBinder(banner->asBinder()).send(kUnregisterListener).status);
  EXPECT_EQ(
      STATUS_OK,
      RawRequest(server).strongBinder(listener->asBinder()).send(kRegisterBannerListener).status);
}

TEST_F(AServerWithListeners, MakesANewProxyForEachReferenceOfARemoteListener) {
  std::shared_ptr<IVxCamCfgSvrListener> registered;
  std::shared_ptr<IVxCamCfgSvrListener> unregistered;
  EXPECT_CALL(*impl, registerListener(NotNull(), 1)).WillOnce([&](const auto& l, int32_t) {
    registered = l;
    return ndk::ScopedAStatus::ok();
  });
  EXPECT_CALL(*impl, unregisterListener(NotNull())).WillOnce([&](const auto& l) {
    unregistered = l;
    return ndk::ScopedAStatus::ok();
  });
  const std::shared_ptr<IVxCamCfgSvrListener> remote = overTheWire(listener);

  ASSERT_TRUE(proxy->registerListener(remote, 1).isOk());
  ASSERT_TRUE(proxy->unregisterListener(remote).isOk());

  ASSERT_NE(nullptr, registered);
  ASSERT_NE(nullptr, unregistered);
  EXPECT_NE(registered, unregistered) << "each reference read makes its own proxy";
  EXPECT_NE(std::static_pointer_cast<IVxCamCfgSvrListener>(listener), registered);
  EXPECT_EQ(registered->asBinder(), unregistered->asBinder()) << "both stand for one listener";
}

TEST_F(AServerWithListeners, KeepsAListenerItCopiedOutOfTheCallReachable) {
  std::shared_ptr<IVxCamCfgSvrListener> kept;
  EXPECT_CALL(*impl, registerListener(NotNull(), 0)).WillOnce([&](const auto& l, int32_t) {
    kept = l;
    return ndk::ScopedAStatus::ok();
  });
  ASSERT_TRUE(proxy->registerListener(overTheWire(listener), 0).isOk());
  ASSERT_NE(nullptr, kept);

  EXPECT_CALL(*listener, onVxPostProcStatus(-9)).WillOnce(answerOk());
  EXPECT_TRUE(kept->onVxPostProcStatus(-9).isOk());
}

// A process without a binder thread pool that hands a listener to another process is told
// once, on syslog, that its listener can be called back only during its own calls; a
// process with a pool is told nothing. Each case runs in a child of its own, since the
// warning is once per process.
TEST_F(AServerWithListeners, WarnsOnceWhenAListenerLeavesAProcessWithoutAThreadPool) {
  struct Case {
    const char* why;
    bool pool;
    int warnings;
  };
  const Case cases[] = {{"without a thread pool", false, 1}, {"with a thread pool", true, 0}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EXIT(
        {
          if (c.pool) ABinderProcess_startThreadPool();
          EXPECT_CALL(*impl, registerListener(NotNull(), 1)).Times(2).WillRepeatedly(answerOk());
          int warnings = 0;
          {
            SyslogRecorder log;
            proxy->registerListener(listener, 1);
            proxy->registerListener(listener, 1);
            for (const LoggedLine& line : log.lines()) {
              if (line.text.find("no binder thread pool") != std::string::npos) ++warnings;
            }
          }
          ::_exit(warnings);
        },
        ::testing::ExitedWithCode(c.warnings), "");
  }
}

}  // namespace
}  // namespace cfgsvr_test
