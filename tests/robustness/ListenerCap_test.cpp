// The example server's cap on the listeners of one client process, across processes: the
// listener past the cap is refused with a status the client sees, other clients are not
// affected, and a client's listeners leave when it dies.
#include <fcntl.h>

#include "RobustnessFixture.h"

namespace cfgsvr_robustness_test {
namespace {

constexpr int kCap = 50;

class AnExampleServerWithAListenerCap : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = cfgsvr_transport_test::uniqueInstance();
    ASSERT_TRUE(server_.start(CFGSVR_EXAMPLE_SERVER, {name_},
                              {"CFGSVR_LISTENERS_PER_PROCESS=" + std::to_string(kCap)}, ""));
    ASSERT_NE(server_.readLine().find("serving"), std::string::npos);
    binder_ = ndk::SpAIBinder(ABinderHost_waitForService(name_.c_str(), 10000));
    ASSERT_NE(binder_.get(), nullptr) << "the example server never appeared";
  }
  void TearDown() override {
    binder_ = ndk::SpAIBinder();
    server_.kill();
  }

  // The "listeners" section of the server's dump.
  std::string listenerSection() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "";
    const char* args[] = {"listeners"};
    const binder_status_t s = AIBinder_dump(binder_.get(), fds[1], args, 1);
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (s == STATUS_OK && (n = ::read(fds[0], buffer, sizeof(buffer))) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    return text;
  }
  bool listeners(int count) {
    return eventually([&] {
      return listenerSection().find("\nlisteners: " + std::to_string(count) + "\n") !=
             std::string::npos;
    });
  }

  std::string name_;
  Child server_;
  ndk::SpAIBinder binder_;
};

TEST_F(AnExampleServerWithAListenerCap, RefusesTheOnePastTheCapAndForgetsAClientThatDies) {
  Child atTheCap;
  ASSERT_TRUE(atTheCap.start(CFGSVR_ROBUSTNESS_PEER, {"hold", name_, std::to_string(kCap)}));
  ASSERT_EQ(atTheCap.readLine(), "held") << "as many as the cap are taken";

  Child pastTheCap;
  ASSERT_TRUE(pastTheCap.start(CFGSVR_ROBUSTNESS_PEER, {"hold", name_, std::to_string(kCap + 1)}));
  EXPECT_EQ(pastTheCap.wait(std::chrono::seconds(60)), 3) << "its last registration refused";
  EXPECT_TRUE(listeners(kCap)) << "the refused client's listeners left with it\n"
                               << listenerSection();

  atTheCap.kill();
  EXPECT_TRUE(listeners(0)) << listenerSection();
  EXPECT_NE(listenerSection().find("died: " + std::to_string(2 * kCap) + "\n"), std::string::npos)
      << listenerSection();
  EXPECT_EQ(AIBinder_ping(binder_.get()), STATUS_OK);
}

}  // namespace
}  // namespace cfgsvr_robustness_test
