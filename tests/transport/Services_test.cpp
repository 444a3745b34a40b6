// Publishing and finding services: names that map to one file of the private directory,
// one live server per name, sockets left by killed servers, bounded waits.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "PeerProcess.h"
#include "ServiceDirectory.h"

namespace cfgsvr_transport_test {
namespace {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;

// The class is defined once, in a function-local static, so all binders made here share one class
// pointer. Its create callback returns the args pointer as the object's user data. That is null
// for every AIBinder_new call in these tests, so the destroy callback has nothing to free.
const AIBinder_Class* testClass() {
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      "test.Service", [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  return clazz;
}

// The lambda captures nothing, so that it converts to a plain C function pointer; the set reaches
// it through the void* context. Each name is copied into the set, and a set folds duplicates, so
// count() tells only present (1) or absent (0).
std::set<std::string> published() {
  std::set<std::string> names;
  ABinderHost_forEachPublishedService(&names, [](const char* instance, void* context) {
    static_cast<std::set<std::string>*>(context)->insert(instance);
  });
  return names;
}

// Reads the directory itself rather than asking the runtime, so files that no live server stands
// behind show up too. A directory that cannot be opened gives the same empty set as an empty one.
std::set<std::string> filesOfTheDirectory() {
  std::set<std::string> files;
  if (DIR* dir = ::opendir(serviceDirectory().c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] != '.') files.insert(e->d_name);
    }
    ::closedir(dir);
  }
  return files;
}

class AServiceDirectory : public ::testing::Test {
 protected:
  // Names are withdrawn first, while local_ still holds its reference, and only then is that
  // reference dropped. A test that withdraws a name itself clears ours_, so that it is not
  // withdrawn again here.
  void TearDown() override {
    for (const std::string& name : ours_) ABinderHost_removeService(name.c_str());
    if (local_ != nullptr) AIBinder_decStrong(local_);
  }
  // One binder, made on first use, serves all the names a test publishes. Only accepted names are
  // recorded, so refused ones are never withdrawn in TearDown.
  binder_exception_t publishHere(const std::string& name) {
    if (local_ == nullptr) local_ = AIBinder_new(testClass(), nullptr);
    const binder_exception_t e = AServiceManager_addService(local_, name.c_str());
    if (e == EX_NONE) ours_.push_back(name);
    return e;
  }

  AIBinder* local_ = nullptr;
  std::vector<std::string> ours_;
};

TEST_F(AServiceDirectory, IsPrivateToItsOwner) {
  EXPECT_EQ(std::string(ABinderHost_serviceDirectory()), serviceDirectory());
  struct stat st {};
  ASSERT_EQ(::stat(serviceDirectory().c_str(), &st), 0);
  // The mask strips the file type bits from st_mode. 0700 is the mode mkdtemp gives a new
  // directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AServiceDirectory, RefusesNamesThatCouldLeaveIt) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case kRefused[] = {
      {"", "empty"},
      {"/etc/passwd", "absolute"},
      {"a/../../b", "climbs out"},
      {"..", "the parent"},
      {".", "the directory itself"},
      {"a/./b", "a dot part"},
      {"a//b", "an empty part"},
      {"a/", "an empty last part"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(publishHere(c.name), EX_ILLEGAL_ARGUMENT);
    EXPECT_EQ(AServiceManager_checkService(c.name), nullptr);
  }
  EXPECT_EQ(AServiceManager_addService(nullptr, "x"), EX_ILLEGAL_ARGUMENT);
  // Other tests may leave files here, such as the socket of a killed peer, so the directory need
  // not be empty as long as "x" is not listed.
  EXPECT_TRUE(filesOfTheDirectory().empty() || published().count("x") == 0);
}

TEST_F(AServiceDirectory, MapsANameToOneFileAndListsIt) {
  // The suffix adds a second slash, a space and a percent sign, so the file name must end in
  // "%2Fa%20b%25". Escaping the percent sign too keeps names apart: otherwise "a/b" and "a%2Fb"
  // would share one file.
  const std::string name = uniqueInstance() + "/a b%";
  ASSERT_EQ(publishHere(name), EX_NONE);
  EXPECT_EQ(published().count(name), 1u);
  std::string file;
  for (char c : name) {
    if (c == '/') file += "%2F";
    else if (c == ' ') file += "%20";
    else if (c == '%') file += "%25";
    else file += c;
  }
  EXPECT_EQ(filesOfTheDirectory().count(file), 1u);
  // Our own service is our own object.
  AIBinder* found = AServiceManager_checkService(name.c_str());
  EXPECT_EQ(found, local_);
  // The lookup returned a reference of its own, separate from the one local_ holds until TearDown.
  if (found != nullptr) AIBinder_decStrong(found);
  ASSERT_EQ(ABinderHost_removeService(name.c_str()), STATUS_OK);
  ours_.clear();
  EXPECT_EQ(published().count(name), 0u);
  EXPECT_EQ(ABinderHost_removeService(name.c_str()), STATUS_NAME_NOT_FOUND);
}

TEST_F(AServiceDirectory, LetsOnlyOneLiveServerHoldAName) {
  const std::string name = uniqueInstance();
  PeerProcess server;
  server.start({"serve", name});
  // start() returns right after the fork, before the peer has published anything, so the test has
  // to wait for the name.
  ndk::SpAIBinder remote(ABinderHost_waitForService(name.c_str(), 10000));
  ASSERT_NE(remote.get(), nullptr);
  // The name is well formed but taken, hence a different error from the EX_ILLEGAL_ARGUMENT that
  // malformed names get.
  EXPECT_EQ(publishHere(name), EX_ILLEGAL_STATE);
  EXPECT_EQ(published().count(name), 1u);
  // The peer still serves it.
  auto proxy = cfgsvr::IVxCamCfgSvr::fromBinder(remote);
  int32_t result = 0;
  EXPECT_TRUE(proxy->sendCommand(1, 1, 1, &result).isOk());
}

TEST_F(AServiceDirectory, ReplacesTheSocketOfAServerThatWasKilled) {
  const std::string name = uniqueInstance();
  ABinderHost_ServiceInfo info{};
  {
    PeerProcess server;
    server.start({"serve", name});
    ndk::SpAIBinder remote(ABinderHost_waitForService(name.c_str(), 10000));
    ASSERT_NE(remote.get(), nullptr);
    ASSERT_TRUE(ABinderHost_describeService(name.c_str(), &info));
    EXPECT_EQ(info.state, ABINDERHOST_SERVICE_LIVE);
    EXPECT_EQ(info.pid, server.pid());
    EXPECT_EQ(info.uid, ::geteuid());
    EXPECT_EQ(std::string(info.directory), serviceDirectory());
    // SIGKILL leaves the peer no chance to withdraw its name, and kill() returns only after
    // reaping it, so the process is gone before the checks below.
    server.kill();
  }
  // Its socket is still there, but nobody serves it: not listed, not found, and free.
  EXPECT_EQ(published().count(name), 0u);
  EXPECT_EQ(AServiceManager_checkService(name.c_str()), nullptr);
  // A dead server is still described successfully. info is reused from the live case, so the state
  // and pid must both be overwritten.
  ASSERT_TRUE(ABinderHost_describeService(name.c_str(), &info));
  EXPECT_EQ(info.state, ABINDERHOST_SERVICE_DIED);
  EXPECT_EQ(info.pid, -1);
  PeerProcess successor;
  successor.start({"serve", name});
  ndk::SpAIBinder again(ABinderHost_waitForService(name.c_str(), 10000));
  ASSERT_NE(again.get(), nullptr);
  EXPECT_EQ(AIBinder_ping(again.get()), STATUS_OK);
  EXPECT_EQ(published().count(name), 1u);
}

TEST_F(AServiceDirectory, WaitsForAServiceThatAppearsAndGivesUpOnOneThatDoesNot) {
  const std::string name = uniqueInstance();
  PeerProcess server;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.start({"serve", name});
  });
  ndk::SpAIBinder found(ABinderHost_waitForService(name.c_str(), 10000));
  // The thread writes to server by reference, so it must finish before server is destroyed.
  // Joining before any check also matters because destroying a joinable thread ends the process.
  later.join();
  EXPECT_NE(found.get(), nullptr);
  EXPECT_EQ(ABinderHost_waitForService((name + "-never").c_str(), 200), nullptr);
}

TEST_F(AServiceDirectory, TellsAWithdrawnNameFromOneNobodyServesOrCouldServe) {
  const std::string name = uniqueInstance();
  ASSERT_EQ(publishHere(name), EX_NONE);
  ABinderHost_ServiceInfo info{};
  ASSERT_TRUE(ABinderHost_describeService(name.c_str(), &info));
  EXPECT_EQ(info.state, ABINDERHOST_SERVICE_LIVE);
  EXPECT_EQ(info.pid, ::getpid());
  EXPECT_EQ(ABinderHost_removeService(name.c_str()), STATUS_OK);
  ours_.clear();
  ASSERT_TRUE(ABinderHost_describeService(name.c_str(), &info));
  // A withdrawn name is ABSENT, whereas a name whose server was killed is DIED.
  EXPECT_EQ(info.state, ABINDERHOST_SERVICE_ABSENT);
  // uniqueInstance() puts exactly one slash in the name, so replacing the first is enough: a tail
  // "/t12-3" becomes "%2Ft12-3".
  EXPECT_EQ(std::string(info.socketPath), std::string(info.directory) + "/" +
                                              name.substr(0, name.find('/')) + "%2F" +
                                              name.substr(name.find('/') + 1));
  EXPECT_FALSE(ABinderHost_describeService("../up", &info));
  // A non-null start value, never dereferenced, so that the null seen afterwards proves the failed
  // lookup wrote to it.
  AIBinder* binder = reinterpret_cast<AIBinder*>(1);
  EXPECT_EQ(ABinderHost_lookupService(name.c_str(), 0, &binder), STATUS_NAME_NOT_FOUND);
  EXPECT_EQ(binder, nullptr);
  EXPECT_EQ(ABinderHost_lookupService("../up", 0, &binder), STATUS_BAD_VALUE);
}

TEST_F(AServiceDirectory, PublishesNothingUnderAnAccessSettingThatNamesNobody) {
  struct Case {
    const char* setting;
    binder_exception_t published;
    const char* why;
  };
  const Case kCases[] = {
      {"uid:no-such-user-of-this-host", EX_ILLEGAL_ARGUMENT, "a user name nobody has"},
      {"gid:no-such-group-of-this-host", EX_ILLEGAL_ARGUMENT, "a group name nobody has"},
      {"pid:1", EX_ILLEGAL_ARGUMENT, "neither uid nor gid"},
      {"uid:", EX_ILLEGAL_ARGUMENT, "no id"},
      {"uid:4294967295", EX_ILLEGAL_ARGUMENT, "the id that means none"},
      {"uid:12x", EX_ILLEGAL_ARGUMENT, "not a number, nor a name"},
      {" uid:0 , gid:0 ,", EX_NONE, "numbers, spaces and an empty entry"},
      {"uid:root,gid:root", EX_NONE, "a user and a group by the names every host has"},
      {"", EX_NONE, "empty: the server's own uid"},
  };
  // The setting changes between rounds within one process, so it has to take effect at each
  // publishing call. Each round uses a fresh name, so an earlier success cannot affect the result.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    ::setenv("BINDER_SERVICE_ACCESS", c.setting, 1);
    EXPECT_EQ(publishHere(uniqueInstance()), c.published);
  }
  ::unsetenv("BINDER_SERVICE_ACCESS");
  EXPECT_EQ(ABinderHost_setServiceAccess(nullptr, nullptr, 0, nullptr, 0), STATUS_UNEXPECTED_NULL);
  // A null list is refused only when its count is not zero; the next call passes null lists with
  // count 0 and fails for its name instead.
  EXPECT_EQ(ABinderHost_setServiceAccess("a/b", nullptr, 1, nullptr, 0), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(ABinderHost_setServiceAccess("/a", nullptr, 0, nullptr, 0), STATUS_BAD_VALUE);
  EXPECT_EQ(ABinderHost_setPublishDirectory(7), STATUS_BAD_VALUE);
}

// The publishing call that takes the access policy with it gives the socket the mode the
// policy asks for (0600 for the server alone, 0666 for another uid), and refuses what
// setServiceAccess refuses.
TEST_F(AServiceDirectory, PublishesUnderTheAccessPolicyGivenWithThePublishingCall) {
  // This test does not go through publishHere, so it makes the binder itself. Storing it in local_
  // lets TearDown release it.
  local_ = AIBinder_new(testClass(), nullptr);
  struct Case {
    std::vector<uid_t> uids;
    mode_t mode;
  };
  for (const Case& c : {Case{{}, 0600}, Case{{65534}, 0666}}) {
    const std::string name = uniqueInstance();
    ASSERT_EQ(ABinderHost_addServiceWithAccess(local_, name.c_str(), c.uids.data(),
                                               c.uids.size(), nullptr, 0),
              EX_NONE);
    // Recorded by hand, after the call has succeeded, so that TearDown withdraws the name.
    ours_.push_back(name);
    ABinderHost_ServiceInfo info{};
    ASSERT_TRUE(ABinderHost_describeService(name.c_str(), &info));
    struct stat st{};
    ASSERT_EQ(::stat(info.socketPath, &st), 0) << info.socketPath;
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.uids.size() << " uids named";
  }
  // Null arguments give EX_NULL_POINTER here, while AServiceManager_addService answers a null
  // binder with EX_ILLEGAL_ARGUMENT. A malformed name gives EX_ILLEGAL_ARGUMENT in both.
  EXPECT_EQ(ABinderHost_addServiceWithAccess(nullptr, "a/b", nullptr, 0, nullptr, 0),
            EX_NULL_POINTER);
  EXPECT_EQ(ABinderHost_addServiceWithAccess(local_, nullptr, nullptr, 0, nullptr, 0),
            EX_NULL_POINTER);
  EXPECT_EQ(ABinderHost_addServiceWithAccess(local_, "a/b", nullptr, 1, nullptr, 0),
            EX_NULL_POINTER);
  EXPECT_EQ(ABinderHost_addServiceWithAccess(local_, "/a", nullptr, 0, nullptr, 0),
            EX_ILLEGAL_ARGUMENT);
}

}  // namespace
}  // namespace cfgsvr_transport_test
