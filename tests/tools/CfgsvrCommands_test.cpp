// Every command of the cfgsvr tool as a program, against the example server (or a test
// peer) in a process of its own and a service directory of the test's own: the output,
// the JSON form and each exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Programs.h"

namespace cfgsvr_test {
namespace {

using Json = nlohmann::json;
constexpr const char* kDefault = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default";

class TheCfgsvrTool : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    ASSERT_TRUE(server.waitForOutput("serving")) << server.error();
  }

  std::map<std::string, std::string> env() const { return {{"BINDER_SERVICE_DIR", dir.path()}}; }

  Ran tool(std::vector<std::string> args) {
    args.insert(args.begin(), CFGSVR_TOOL);
    return run(std::move(args), env());
  }

  // A peer of the test's own under another instance name.
  void startPeer(Program& peer) {
    peer.start();
    ASSERT_TRUE(peer.waitForOutput("serving")) << peer.error();
  }

  // A file of the given content, removed at the end.
  std::string file(const std::string& content) {
    std::string path = dir.path() + "/../cfgsvr-tool-file-" + std::to_string(::getpid()) + "-" +
                       std::to_string(files_.size());
    std::ofstream(path) << content;
    files_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
  }

  PrivateServiceDirectory dir;
  Program server{{CFGSVR_EXAMPLE_SERVER}, env()};

 private:
  std::vector<std::string> files_;
};

TEST_F(TheCfgsvrTool, ListsThePublishedInstancesInNameOrder) {
  Program peer({CFGSVR_TEST_PEER, "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/aaa"}, env());
  startPeer(peer);
  Ran listed = tool({"list"});
  EXPECT_EQ(0, listed.exitCode) << listed.error;
  EXPECT_EQ(
      std::string("vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/aaa\n") + kDefault + "\n",
      listed.output);

  Ran json = tool({"list", "--json"});
  ASSERT_EQ(0, json.exitCode);
  Json j = Json::parse(json.output);
  EXPECT_EQ(dir.path(), j["serviceDirectory"]);
  EXPECT_EQ(2u, j["instances"].size());
}

TEST_F(TheCfgsvrTool, ListsNothingWhereNothingIsPublished) {
  PrivateServiceDirectory empty;
  Ran listed = run({CFGSVR_TOOL, "list"}, {{"BINDER_SERVICE_DIR", empty.path()}});
  EXPECT_EQ(0, listed.exitCode);
  EXPECT_EQ("", listed.output);
}

TEST_F(TheCfgsvrTool, TellsThatTheExampleServerSpeaksTheSameInterface) {
  Ran version = tool({"version", "default"});
  EXPECT_EQ(0, version.exitCode) << version.error;
  EXPECT_NE(
      std::string::npos,
      version.output.find("peer:    version 3, hash 0485c8cf602a438073fa94efb8cb3957893a258d"));
  EXPECT_NE(std::string::npos, version.output.find("verdict: the same interface"));
  Ran json = tool({"--json", "version", kDefault});
  ASSERT_EQ(0, json.exitCode);
  EXPECT_EQ("same", Json::parse(json.output)["verdict"]);
}

TEST_F(TheCfgsvrTool, JudgesAPeerOfAnotherVersionOrHash) {
  struct Case {
    std::vector<std::string> peerArgs;
    const char* verdict;
    const char* sentence;
  };
  const Case cases[] = {
      {{"--version", "2"}, "peer-older", "the peer is older (version 2 < 3)"},
      {{"--version", "4"}, "peer-newer", "the peer is newer (version 4 > 3)"},
      {{"--hash", "ffffffffffffffffffffffffffffffffffffffff"},
       "edited",
       "same version with another hash"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    const std::string instance = "peer" + std::to_string(++n);
    std::vector<std::string> argv = {
        CFGSVR_TEST_PEER, "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/" + instance};
    argv.insert(argv.end(), c.peerArgs.begin(), c.peerArgs.end());
    Program peer(argv, env());
    startPeer(peer);
    Ran text = tool({"version", instance});
    EXPECT_EQ(0, text.exitCode) << text.error;
    EXPECT_NE(std::string::npos, text.output.find(c.sentence)) << text.output;
    Ran json = tool({"version", instance, "--json"});
    ASSERT_EQ(0, json.exitCode);
    EXPECT_EQ(c.verdict, Json::parse(json.output)["verdict"]);
  }
}

TEST_F(TheCfgsvrTool, PrintsTheServersDumpWithTheArgumentsGiven) {
  ASSERT_EQ(0, tool({"call", "default", "sendCommand", "1", "2", "3"}).exitCode);
  Ran all = tool({"dump", "default"});
  EXPECT_EQ(0, all.exitCode) << all.error;
  EXPECT_NE(std::string::npos, all.output.find("listeners: 0\n")) << all.output;
  EXPECT_NE(std::string::npos, all.output.find("  sendCommand: 1\n")) << all.output;

  Ran calls = tool({"dump", "default", "calls"});
  EXPECT_EQ(0, calls.exitCode);
  EXPECT_EQ(std::string::npos, calls.output.find("listeners:"))
      << "the argument reached the server";

  Ran json = tool({"dump", "default", "--json", "calls"});
  ASSERT_EQ(0, json.exitCode) << json.error;
  Json j = Json::parse(json.output);
  EXPECT_EQ(0, j["status"]);
  EXPECT_NE(std::string::npos, j["dump"].get<std::string>().find("calls served: 1\n"));
}

TEST_F(TheCfgsvrTool, CallsEachKindOfMethodWithTypedArguments) {
  const std::string frame = file("raw frame of 20 byte");
  const std::string logo = file("LOGO");
  struct Case {
    std::vector<std::string> call;
    const char* printed;
  };
  const Case cases[] = {
      {{"sendCommand", "1", "2", "3"}, "status: OK\nresult: 6\n"},
      {{"sendCommand", "0x10", "-1", "0"}, "status: OK\nresult: 15\n"},
      {{"sendBlockParam", "10", "20", "[1,2,3]"}, "status: OK\nresult: 36\n"},
      {{"sendStringCommand", "mode", "night", ""}, "status: OK\nresult: 9\n"},
      {{"ProcessFDRequest", R"({"value1": 4, "handle": {"fds": [")" + frame + R"("]}})"},
       "status: OK\nresult: 20\n"},
      {{"sendFileDescriptor", "a", R"([{"text1": "logo", "handle": ")" + logo + R"("}])", "b",
        R"({"fds": [")" + frame + R"(", ")" + logo + R"("], "ints": [1]})"},
       "status: OK\nresult: 3\n"},
      {{"sendFileDescriptor", "a", "[]", "b", frame}, "status: OK\nresult: 1\n"},
      {{"ProcessLivePhotoGetTag", R"({"text1": "p", "value1": 1, "value2": 2, "value3": 3})"},
       "status: OK\nresult: 6\n"},
      {{"checkIdentifyCode"}, "status: OK\nresult: 0\n"},
      {{"preLaunch", "5"}, "status: OK\n"},
      {{"registerListener", "7"}, "status: OK\n"},
      {{"unregisterListener"}, "status: OK\n"},
      {{"UnRegisterBannerListener"}, "status: OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call[0] + " " + (c.call.size() > 1 ? c.call[1] : ""));
    std::vector<std::string> args = {"call", "default"};
    args.insert(args.end(), c.call.begin(), c.call.end());
    Ran called = tool(args);
    EXPECT_EQ(0, called.exitCode) << called.error;
    EXPECT_EQ(c.printed, called.output);
  }
}

TEST_F(TheCfgsvrTool, PrintsTheCallbacksThatArriveDuringACall) {
  Ran called = tool({"call", "default", "RegisterBannerListener"});
  EXPECT_EQ(0, called.exitCode) << called.error;
  EXPECT_EQ(0u, called.output.find("<- RegisterAsset(asset={\"text1\":\"banner\""))
      << called.output;
  EXPECT_NE(std::string::npos,
            called.output.find("<- NotifyBannerStatus(status=\"SHOWN\")\nstatus: OK\n"));

  Ran json = tool({"--json", "call", "default", "RegisterBannerListener"});
  ASSERT_EQ(0, json.exitCode);
  Json j = Json::parse(json.output);
  ASSERT_EQ(2u, j["callbacks"].size());
  EXPECT_EQ("RegisterAsset", j["callbacks"][0]["callback"]);
  EXPECT_EQ(
      1, j["callbacks"][0]["arguments"]["asset"]["bufferDescriptors"][0]["handle"]["fds"].size());
  EXPECT_EQ(true, j["status"]["ok"]);
}

TEST_F(TheCfgsvrTool, CarriesALivePhotoSessionAcrossCalls) {
  const std::string frame = file("frame");
  EXPECT_EQ("status: OK\nresult: 1\n", tool({"call", "default", "initLivePhotoParameter"}).output);
  EXPECT_EQ("status: OK\nresult: 1\n", tool({"call", "default", "ProcessLivePhotoRequest",
                                             R"({"handle": ")" + frame + R"(", "value1": 2})"})
                                           .output);
  Ran flushed = tool({"call", "default", "FlushLivePhotoSession", "--json"});
  ASSERT_EQ(0, flushed.exitCode);
  EXPECT_EQ(1, Json::parse(flushed.output)["result"]);
}

struct ExitCase {
  std::vector<std::string> args;
  int exitCode;
  const char* message;  // on standard error
};

TEST_F(TheCfgsvrTool, ExitsWithACodeForEachKindOfFailure) {
  const ExitCase cases[] = {
      {{"call", "missing", "sendCommand", "1", "2", "3"}, 3, "no server publishes vendor."},
      {{"version", "missing"}, 3, "no server publishes"},
      {{"dump", "missing"}, 3, "no server publishes"},
      {{"watch", "missing"}, 3, "no server publishes"},
      {{"call", "default", "sendcommand", "1", "2", "3"}, 2, "did you mean sendCommand?"},
      {{"call", "default", "frobnicate"}, 2, "no method frobnicate; methods: ProcessFDRequest"},
      {{"call", "default", "sendCommand", "1", "2"}, 2, "sendCommand takes 3 arguments, got 2"},
      {{"call", "default", "sendCommand", "1", "two", "3"}, 2, "sendCommand VALUE2: \"two\""},
      {{"call", "default", "sendBlockParam", "1", "2", "[1,"}, 2, "VALUES: not valid JSON"},
      {{"call", "default", "ProcessFDRequest", R"({"handel": {}})"}, 2, "REQUEST: no field"},
      {{"call", "default", "ProcessFDRequest", R"({"handle": "/no/such/file"})"},
       2,
       "REQUEST.handle: cannot open /no/such/file"},
      {{"call", "default", "FlushLivePhotoSession"}, 4, "EX_ILLEGAL_STATE"},
      {{"dump", "default", "everything"}, 4, "ended with STATUS_BAD_VALUE"},
      {{"list", "--bogus"}, 2, "--bogus"},
      {{}, 2, "A subcommand is required"},
      {{"version"}, 2, "NAME is required"},
  };
  for (const ExitCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Ran ran = tool(c.args);
    EXPECT_EQ(c.exitCode, ran.exitCode) << ran.output << ran.error;
    EXPECT_NE(std::string::npos, ran.error.find(c.message)) << ran.error;
  }
}

TEST_F(TheCfgsvrTool, ReportsAFailureAsJsonWithItsExitCode) {
  Ran ran = tool({"--json", "call", "missing", "checkIdentifyCode"});
  EXPECT_EQ(3, ran.exitCode);
  Json j = Json::parse(ran.output);
  EXPECT_EQ(3, j["exitCode"]);
  EXPECT_NE(std::string::npos, j["error"].get<std::string>().find("no server publishes"));

  Ran failed = tool({"--json", "call", "default", "FlushLivePhotoSession"});
  EXPECT_EQ(4, failed.exitCode);
  Json f = Json::parse(failed.output);
  EXPECT_EQ(false, f["status"]["ok"]);
  EXPECT_EQ(-5, f["status"]["exception"]);
  EXPECT_FALSE(f.contains("result"));
}

TEST_F(TheCfgsvrTool, ExitsWithTheDeadPeerCodeWhenTheServerDiesInTheCall) {
  Program dying({CFGSVR_TEST_PEER, "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/dying",
                 "--die-in-calls"},
                env());
  startPeer(dying);
  Ran called = tool({"call", "dying", "sendCommand", "1", "2", "3"});
  EXPECT_EQ(5, called.exitCode) << called.output << called.error;
  EXPECT_NE(std::string::npos, called.error.find("the server died during the call"));
  EXPECT_EQ(3, dying.wait());

  Program dyingAgain({CFGSVR_TEST_PEER, "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/dying",
                      "--die-in-calls"},
                     env());
  startPeer(dyingAgain);
  Ran dumped = tool({"dump", "dying"});
  EXPECT_EQ(5, dumped.exitCode) << dumped.output << dumped.error;
  EXPECT_NE(std::string::npos, dumped.error.find("the server died"));
}

TEST_F(TheCfgsvrTool, HelpsWithEachCommand) {
  for (const char* command : {"list", "version", "dump", "call", "watch"}) {
    SCOPED_TRACE(command);
    Ran help = tool({command, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.output.find(std::string("Usage: cfgsvr ") + command));
  }
  Ran call = tool({"call", "--help"});
  EXPECT_NE(std::string::npos,
            call.output.find("sendFileDescriptor TEXT1 WATERMARKS TEXT2 HANDLE"));
  Ran top = tool({"--help"});
  EXPECT_EQ(0, top.exitCode);
  EXPECT_NE(std::string::npos, top.output.find("Exit codes:"));
}

TEST_F(TheCfgsvrTool, DropsTheListenerOfAToolThatLeftWithoutUnregistering) {
  ASSERT_EQ(0, tool({"call", "default", "registerListener", "7"}).exitCode);
  EXPECT_TRUE(eventually([&] {
    const std::string text = tool({"dump", "default", "listeners"}).output;
    return text.find("listeners: 0\n") != std::string::npos &&
           text.find("died: 1\n") != std::string::npos;
  })) << tool({"dump", "default"}).output;
}

class TheWatchCommand : public TheCfgsvrTool {
 protected:
  void startWatch(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {CFGSVR_TOOL, "watch", "default"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    watch = std::make_unique<Program>(argv, env());
    watch->start();
    ASSERT_TRUE(watch->waitForError("watching")) << watch->error();
  }
  std::unique_ptr<Program> watch;
};

TEST_F(TheWatchCommand, PrintsEveryKindOfCallbackAndUnregistersOnInterrupt) {
  startWatch();
  Ran client = run({CFGSVR_EXAMPLE_CLIENT}, env());
  ASSERT_EQ(0, client.exitCode) << "the client's exchange is unchanged by a watcher\n"
                                << client.output;
  watch->signal(SIGINT);
  ASSERT_EQ(0, watch->wait()) << watch->error();
  const std::string out = watch->output();
  for (const char* name : {"onVxImageStreamCompleted(",
                           "onVxMMPostProcCompleted(",
                           "onVxPostQlumeReportData(",
                           "onVxPostProcCompleted(",
                           "onVxPostProcStatus(",
                           "onVxPostCamData(",
                           "onVxLivePhotoCompleted(",
                           "onVxLivePhotoInit(",
                           "onVxLivePhotoAlgoTagResult(",
                           "onVxLivePhotoFlush(",
                           "onVxWaterMarkAddResult(",
                           "onRegisterSystemStatusCb(",
                           "onUnRegisterSystemStatusCb(",
                           "onGetSystemStatusCb(",
                           "onRegisterSpoolingCaptureTaskCb(",
                           "onUnRegisterSpoolingCaptureTaskCb(",
                           "onStartSpoolingCaptureTaskCb(",
                           "onUpdateSpoolingCaptureRunningStatusCb(",
                           "NotifyBannerStatus(status=\"SHOWN\")",
                           "NotifyBannerStatus(status=\"DISMISSED\")",
                           "RegisterAsset("}) {
    EXPECT_NE(std::string::npos, out.find(name)) << name << "\n" << out;
  }
  EXPECT_NE(std::string::npos, out.find("onVxPostCamData(value=5, text=\"prelaunch\")"));
  const std::string dump = tool({"dump", "default", "listeners"}).output;
  EXPECT_NE(std::string::npos, dump.find("listeners: 0\nbanner listeners: 0\n")) << dump;
  EXPECT_NE(std::string::npos, dump.find("died: 0\n")) << "it unregistered itself\n" << dump;
}

TEST_F(TheWatchCommand, PrintsOneJsonDocumentPerCallback) {
  startWatch({"--json", "--value", "3"});
  ASSERT_EQ(0, tool({"call", "default", "sendCommand", "1", "2", "3"}).exitCode);
  ASSERT_TRUE(watch->waitForOutput("onUpdateSpoolingCaptureRunningStatusCb"));
  watch->signal(SIGTERM);
  ASSERT_EQ(0, watch->wait());
  std::istringstream lines(watch->output());
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(Json::parse(line)["callback"]);
  EXPECT_EQ((std::vector<std::string>{"RegisterAsset", "NotifyBannerStatus",
                                      "onUpdateSpoolingCaptureRunningStatusCb",
                                      "onUnRegisterSpoolingCaptureTaskCb", "NotifyBannerStatus"}),
            names);
}

TEST_F(TheWatchCommand, ExitsWithTheDeadPeerCodeWhenTheServerDies) {
  startWatch();
  server.signal(SIGKILL);
  EXPECT_EQ(5, watch->wait());
  EXPECT_NE(std::string::npos, watch->error().find("died"));
}

}  // namespace
}  // namespace cfgsvr_test
