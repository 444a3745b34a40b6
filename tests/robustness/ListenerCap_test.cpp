// The example server's cap on the listeners of one client process, across processes: the
// listener past the cap is refused with a status the client sees, other clients are not
// affected, and a client's listeners leave when it dies.
#include "ExampleServerFixture.h"

namespace cfgsvr_robustness_test {
namespace {

constexpr int kCap = 50;

class AnExampleServerWithAListenerCap : public ExampleServerTest {
 protected:
  void SetUp() override {
    startServer({"CFGSVR_LISTENERS_PER_PROCESS=" + std::to_string(kCap)});
  }
  bool listeners(int count) {
    return eventually([&] {
      return listenerSection().find("\nlisteners: " + std::to_string(count) + "\n") !=
             std::string::npos;
    });
  }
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
