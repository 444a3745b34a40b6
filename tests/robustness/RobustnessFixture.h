// A server process of the robustness tests (the transport peer's server, in the private
// service directory) and what they ask it: its descriptors and memory from outside, its
// listeners and binders through calls.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include "Children.h"
#include "PeerProcess.h"
#include "ServiceDirectory.h"

namespace cfgsvr_robustness_test {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using cfgsvr_transport_test::eventually;

class ARobustServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session of an earlier test in this process may stay (its server died unseen, with
    // no call in flight): counts of sessions start from here.
    sessionsAtStart_ = ABinderHost_liveSessionCount();
    name_ = cfgsvr_transport_test::uniqueInstance();
    ASSERT_TRUE(server_.start(CFGSVR_TRANSPORT_PEER, {"serve", name_}));
    connect();
    ASSERT_NE(proxy_, nullptr) << "the server never appeared";
  }
  void TearDown() override {
    disconnect();
    server_.kill();
    // The next test counts sessions from its start: let this one's end first, or under a
    // slow checker (valgrind) it ends during that test and the count never comes back.
    (void)eventually([&] { return onlyEarlierSessions(); }, std::chrono::seconds(2));
  }

  void connect() {
    binder_ = ndk::SpAIBinder(ABinderHost_waitForService(name_.c_str(), 10000));
    proxy_ = cfgsvr::IVxCamCfgSvr::fromBinder(binder_);
  }
  // Lets go of the server, so that this process's session with it ends.
  void disconnect() {
    proxy_.reset();
    binder_ = ndk::SpAIBinder();
  }

  int serverDescriptors() const { return descriptorsOf(server_.pid()); }
  // The same, once this client's connection is settled: the server closes the descriptors
  // of its hello before it serves a call on it, so they are gone when a call is answered.
  int settledServerDescriptors() {
    EXPECT_TRUE(stillServes());
    return serverDescriptors();
  }
  // Listeners it holds (and 1000 for a banner listener).
  int32_t serverListeners() {
    int32_t count = -1;
    EXPECT_TRUE(proxy_->FlushLivePhotoSession(&count).isOk());
    return count;
  }
  int32_t serverBinders() {
    int32_t count = -1;
    EXPECT_TRUE(proxy_->initLivePhotoParameter(&count).isOk());
    return count;
  }
  bool stillServes() {
    int32_t result = 0;
    return proxy_->sendCommand(1, 2, 3, &result).isOk() && result == 6;
  }

  // This process's sessions, other than with this server, are as they were.
  bool onlyEarlierSessions() const { return ABinderHost_liveSessionCount() == sessionsAtStart_; }

  size_t sessionsAtStart_ = 0;
  std::string name_;
  Child server_;
  ndk::SpAIBinder binder_;
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy_;
};

}  // namespace cfgsvr_robustness_test
