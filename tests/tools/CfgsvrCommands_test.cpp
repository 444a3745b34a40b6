// Every command of the cfgsvr tool as a program, against the example server (or a test
// peer) in a process of its own and a service directory of the test's own: the output,
// the JSON form and each exit code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Programs.h"

namespace cfgsvr_test {
namespace {

using Json = nlohmann::json;
constexpr const char* kDescriptor = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr";
// A full instance name is the descriptor, a slash and the instance. The tool takes the part after
// the slash as well, so the tests use both this constant and the bare "default".
constexpr const char* kDefault = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default";

// Gives each test a service directory and an example server of its own, so the counts in a dump
// start from zero and no test sees another's instances. The tool runs as a fresh process for each
// call, and whatever lasts between two calls is held by the server.
class TheCfgsvrTool : public ::testing::Test {
 protected:
  // The server prints "serving" once it can be found, so waiting for that keeps the first tool
  // call from racing its start. When the assertion fails, gtest skips the test body and still runs
  // TearDown.
  void SetUp() override {
    server.start();
    ASSERT_TRUE(server.waitForOutput("serving")) << server.error();
  }

  // Program adds these entries to this process's environment, so the directory is the one setting
  // that changes. Every server, peer and tool that should see the others must be given it.
  std::map<std::string, std::string> env() const { return {{"BINDER_SERVICE_DIR", dir.path()}}; }

  // Takes the words after the program's name and puts the tool's path in front as argv[0]. The run
  // is bounded by run's default of 30 s, so a tool that hangs fails its test instead of blocking
  // the suite.
  Ran tool(std::vector<std::string> args) {
    args.insert(args.begin(), CFGSVR_TOOL);
    return run(std::move(args), env());
  }

  // A peer of the test's own under another instance name.
  void startPeer(Program& peer) {
    // ASSERT_TRUE needs a function that returns void, which is why the caller makes the Program
    // and passes it in. A failed assertion returns from this helper alone; the caller's next
    // statements still run.
    peer.start();
    ASSERT_TRUE(peer.waitForOutput("serving")) << peer.error();
  }

  // A file of the given content, removed at the end.
  std::string file(const std::string& content) {
    // The file lies beside the service directory, not in it, so that it can't be mistaken for a
    // published service. The pid keeps test processes that run in parallel apart, and the index
    // keeps the files of one test apart.
    std::string path = dir.path() + "/../cfgsvr-tool-file-" + std::to_string(::getpid()) + "-" +
                       std::to_string(files_.size());
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before a caller passes the path to the tool.
    std::ofstream(path) << content;
    files_.push_back(path);
    return path;
  }
  // The stored paths lead through the service directory and "..", which resolves only while that
  // directory exists. TearDown runs before the fixture's members are destroyed, so the files can
  // still be reached here.
  void TearDown() override {
    for (const std::string& f : files_) ::unlink(f.c_str());
  }

  // Declared before server on purpose: server's initializer calls env(), which reads this path.
  // Destruction goes in reverse, so the server is killed before its directory is removed.
  PrivateServiceDirectory dir;
  Program server{{CFGSVR_EXAMPLE_SERVER}, env()};

 private:
  std::vector<std::string> files_;
};

TEST_F(TheCfgsvrTool, ListsThePublishedInstancesInNameOrder) {
  // This peer starts after the default server but sorts before it, "aaa" against "default", so the
  // listing can only pass when it is ordered by name and not by time of start.
  Program peer({CFGSVR_TEST_PEER, "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/aaa"}, env());
  startPeer(peer);
  Ran listed = tool({"list"});
  EXPECT_EQ(0, listed.exitCode) << listed.error;
  // Each with the uid and pid that serve it and the directory it is found in.
  const std::string where = "\tuid " + std::to_string(::geteuid()) + "\tpid ";
  // The whole output is compared, so a further line or another column order fails too. Each line
  // is the instance name, the uid, the pid and the directory, separated by tabs.
  EXPECT_EQ(std::string("vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/aaa") + where +
                std::to_string(peer.pid()) + "\t" + dir.path() + "\n" + kDefault + where +
                std::to_string(server.pid()) + "\t" + dir.path() + "\n",
            listed.output);

  Ran json = tool({"list", "--json"});
  ASSERT_EQ(0, json.exitCode);
  Json j = Json::parse(json.output);
  EXPECT_EQ(dir.path(), j["serviceDirectory"]);
  EXPECT_EQ(2u, j["instances"].size());
  ASSERT_EQ(2u, j["services"].size());
  // Index 1 is the default server, as "aaa" takes index 0 in name order.
  EXPECT_EQ(kDefault, j["services"][1]["instance"]);
  EXPECT_EQ(static_cast<int>(server.pid()), j["services"][1]["pid"]);
  EXPECT_EQ(static_cast<int>(::geteuid()), j["services"][1]["uid"]);
  EXPECT_EQ(dir.path(), j["services"][1]["directory"]);
}

TEST_F(TheCfgsvrTool, ListsNothingWhereNothingIsPublished) {
  // An existing directory without services is a success with no output. A directory that does not
  // exist ends with 3 instead, see ListsOnlyAUsableServiceDirectoryAndNeverMakesOne. run() is used
  // directly because tool() would pass the fixture's directory, where a server is published.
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
  // Differs from the call above in two more ways: the option stands before the command, and the
  // instance is given by its full name.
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
  // The tool speaks version 3, so 2 and 4 are its neighbours on either side. The last peer is
  // given another hash and no version, and the expected sentence shows that the hash decides only
  // between equal versions.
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
    // Each case publishes under a name of its own, peer1 to peer3, so that no case can reach the
    // peer of the one before. The peer itself is killed when its Program goes out of scope at the
    // end of the round.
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
  // Gives the server one call to count. The dumps below expect exactly 1, so another call made
  // here would change what they must look for.
  ASSERT_EQ(0, tool({"call", "default", "sendCommand", "1", "2", "3"}).exitCode);
  Ran all = tool({"dump", "default"});
  EXPECT_EQ(0, all.exitCode) << all.error;
  EXPECT_NE(std::string::npos, all.output.find("listeners: 0\n")) << all.output;
  EXPECT_NE(std::string::npos, all.output.find("  sendCommand: 1\n")) << all.output;

  Ran calls = tool({"dump", "default", "calls"});
  EXPECT_EQ(0, calls.exitCode);
  // The full dump above does contain "listeners:", so its absence here shows that the word "calls"
  // limited the dump to one section.
  EXPECT_EQ(std::string::npos, calls.output.find("listeners:"))
      << "the argument reached the server";

  Ran json = tool({"dump", "default", "--json", "calls"});
  ASSERT_EQ(0, json.exitCode) << json.error;
  Json j = Json::parse(json.output);
  EXPECT_EQ(0, j["status"]);
  // Still 1 after three dumps: a dump is not counted as a call served. The option stood between
  // the arguments and was not passed on as a section name.
  EXPECT_NE(std::string::npos, j["dump"].get<std::string>().find("calls served: 1\n"));
}

TEST_F(TheCfgsvrTool, CallsEachKindOfMethodWithTypedArguments) {
  // The content is 20 characters long, and ProcessFDRequest is expected to answer 20 below. The
  // length comes back from the server, which shows that it received a descriptor it can use and
  // not just a path.
  const std::string frame = file("raw frame of 20 byte");
  const std::string logo = file("LOGO");
  struct Case {
    std::vector<std::string> call;
    const char* printed;
  };
  // The results can be checked by hand: 0x10 - 1 + 0 = 15, 10 + 20 + 1 + 2 + 3 = 36, and "mode",
  // "night" and an empty text give 4 + 5 + 0 = 9 characters. sendFileDescriptor counts
  // descriptors: one in the watermark and two in the handle make 3. A plain path stands for a
  // handle with that one file, so the call without watermarks gives 1.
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
    // Compared as a whole, so a method without a result, such as preLaunch, must print the status
    // line and nothing after it.
    EXPECT_EQ(c.printed, called.output);
  }
}

TEST_F(TheCfgsvrTool, PrintsTheCallbacksThatArriveDuringACall) {
  Ran called = tool({"call", "default", "RegisterBannerListener"});
  EXPECT_EQ(0, called.exitCode) << called.error;
  // Position 0 means that the callback is the first thing printed, ahead of the call's status.
  EXPECT_EQ(0u, called.output.find("<- RegisterAsset(asset={\"text1\":\"banner\""))
      << called.output;
  // The text searched for spans two lines, which proves that the status follows directly after the
  // last callback.
  EXPECT_NE(std::string::npos,
            called.output.find("<- NotifyBannerStatus(status=\"SHOWN\")\nstatus: OK\n"));

  Ran json = tool({"--json", "call", "default", "RegisterBannerListener"});
  ASSERT_EQ(0, json.exitCode);
  Json j = Json::parse(json.output);
  ASSERT_EQ(2u, j["callbacks"].size());
  EXPECT_EQ("RegisterAsset", j["callbacks"][0]["callback"]);
  // The asset's descriptor came through two processes and is shown as a list. Only its length is
  // compared, since what is printed for a descriptor may differ from run to run.
  EXPECT_EQ(
      1, j["callbacks"][0]["arguments"]["asset"]["bufferDescriptors"][0]["handle"]["fds"].size());
  EXPECT_EQ(true, j["status"]["ok"]);
}

TEST_F(TheCfgsvrTool, CarriesALivePhotoSessionAcrossCalls) {
  const std::string frame = file("frame");
  // Each step is a tool process of its own, so the session must be kept by the server and outlive
  // the client that opened it. The order matters: on a server without a session,
  // FlushLivePhotoSession fails with EX_ILLEGAL_STATE, as the exit code test shows.
  EXPECT_EQ("status: OK\nresult: 1\n", tool({"call", "default", "initLivePhotoParameter"}).output);
  EXPECT_EQ("status: OK\nresult: 1\n", tool({"call", "default", "ProcessLivePhotoRequest",
                                             R"({"handle": ")" + frame + R"(", "value1": 2})"})
                                           .output);
  Ran flushed = tool({"call", "default", "FlushLivePhotoSession", "--json"});
  ASSERT_EQ(0, flushed.exitCode);
  EXPECT_EQ(1, Json::parse(flushed.output)["result"]);
}

// One command line that must fail. The message is a part of standard error, not all of it, so the
// wording around it may change.
struct ExitCase {
  std::vector<std::string> args;
  int exitCode;
  const char* message;  // on standard error
};

TEST_F(TheCfgsvrTool, ExitsWithACodeForEachKindOfFailure) {
  // Three codes are covered here: 2 for a command line that the tool refuses, 3 when no server
  // publishes the name, and 4 when the server was reached but the call or dump ended with an
  // error. Codes 5 and 6 need a server that dies or stops and have tests of their own. A surplus
  // word is tried both before and after "--", because the two are reported with different
  // messages.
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
      {{"list", "--bogus"}, 2, "cfgsvr: The following argument was not expected: --bogus"},
      {{}, 2, "cfgsvr: A subcommand is required"},
      {{"list", "--timeout", "50x"},
       2,
       "cfgsvr: --timeout: '50x' is not a whole number of milliseconds from 1 to 600000"},
      {{"--wait", "-1", "list"}, 2, "cfgsvr: --wait: '-1' is not a whole number of milliseconds"},
      {{"bogus"}, 2, "no command bogus; commands: list version dump call watch"},
      {{"--json", "frobnicate", "default"}, 2, "no command frobnicate"},
      {{"call", "default"}, 2, "METHOD is required"},
      {{"version", "default", "extra"}, 2, "argument was not expected: extra"},
      {{"version", "default", "--", "extra"}, 2, "version takes one NAME; unexpected: extra"},
      {{"watch", "--", "default", "extra"}, 2, "watch takes one NAME; unexpected: extra"},
      {{"list", "--", "extra"}, 2, "list takes no arguments: extra"},
      {{"call", "default", "sendCommand", "1", "2", "3", "--timeout", "0"}, 2, "--timeout"},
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
  // With --json the failure is a document on standard output, and the exit code is given twice, in
  // the document and by the process, so a script may read either.
  Ran ran = tool({"--json", "call", "missing", "checkIdentifyCode"});
  EXPECT_EQ(3, ran.exitCode);
  Json j = Json::parse(ran.output);
  EXPECT_EQ(3, j["exitCode"]);
  EXPECT_NE(std::string::npos, j["error"].get<std::string>().find("no server publishes"));

  // This call reached the server, so the document describes the call's status instead of carrying
  // the tool's own error text. The exception -5 is EX_ILLEGAL_STATE, and there is no "result"
  // field that could be taken for an answer.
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
  // This 3 is the peer's own exit code and has nothing to do with the tool's code for a missing
  // server. A peer killed by a signal would give 128 or more, so it also shows that the peer ended
  // by itself.
  EXPECT_EQ(3, dying.wait());

  // A peer dies only once, so the dump needs a new one. It takes the same name again, which works
  // only if the dead peer's entry does not keep the name occupied.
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
  // Usage lines name every argument the command takes.
  const std::pair<const char*, const char*> usages[] = {
      {"call", "Usage: cfgsvr call [OPTIONS] NAME METHOD [ARGS...]\n"},
      {"dump", "Usage: cfgsvr dump [OPTIONS] NAME [ARGS...]\n"},
      {"version", "Usage: cfgsvr version [OPTIONS] NAME\n"},
      {"watch", "Usage: cfgsvr watch [OPTIONS] NAME\n"},
  };
  for (const auto& [command, usage] : usages) {
    EXPECT_NE(std::string::npos, tool({command, "--help"}).output.find(usage)) << usage;
  }
  // Both bounds and their defaults; the wait's is the runtime's setting.
  EXPECT_NE(std::string::npos, call.output.find("(default 10000)")) << call.output;
  EXPECT_NE(std::string::npos, call.output.find("$BINDER_SERVICE_WAIT_MS when set, else 0"));
  // tool() has no way to add a variable, hence run() with both. The help must show the setting in
  // force, 1234, and not just name the variable.
  Ran configured = run({CFGSVR_TOOL, "call", "--help"},
                       {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "1234"}});
  EXPECT_NE(std::string::npos, configured.output.find("now 1234)")) << configured.output;
  Ran top = tool({"--help"});
  EXPECT_EQ(0, top.exitCode);
  EXPECT_NE(std::string::npos, top.output.find("Exit codes:"));
}

TEST_F(TheCfgsvrTool, DropsTheListenerOfAToolThatLeftWithoutUnregistering) {
  ASSERT_EQ(0, tool({"call", "default", "registerListener", "7"}).exitCode);
  // The tool has already exited, but the server learns of its listener's death separately and
  // perhaps later, so the dump is repeated until it shows it. Both counts must hold in one and the
  // same dump: no listener left, and one removed because it died and not because it unregistered.
  EXPECT_TRUE(eventually([&] {
    const std::string text = tool({"dump", "default", "listeners"}).output;
    return text.find("listeners: 0\n") != std::string::npos &&
           text.find("died: 1\n") != std::string::npos;
  })) << tool({"dump", "default"}).output;
}

TEST_F(TheCfgsvrTool, TakesEveryWordAfterTheDoubleDashAsAnArgumentInOrder) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* printed;  // on standard output
  };
  // In the second case "-h", "--wait" and "--timeout" have 2 + 6 + 9 = 17 characters, so all three
  // arrived as texts. In the third, -3 is a number and not an option: 1 + 2 - 3 = 0. The dump ends
  // with 4, yet what the server wrote before it failed is still printed on standard output.
  const Case cases[] = {
      // Texts that look like options: 6 + 1 + 1 characters.
      {{"call", "default", "sendStringCommand", "--", "--json", "a", "b"}, 0, "result: 8\n"},
      {{"call", "default", "sendStringCommand", "--", "-h", "--wait", "--timeout"},
       0,
       "result: 17\n"},
      // NAME and METHOD may come after it too.
      {{"call", "--", "default", "sendCommand", "1", "2", "-3"}, 0, "result: 0\n"},
      {{"call", "default", "--", "sendCommand", "1", "2", "3"}, 0, "result: 6\n"},
      // The server names the sections it does not know in the order they came.
      {{"dump", "default", "--", "--json", "-h"},
       4,
       "unknown section \"--json\"; sections: listeners calls descriptors state\n"
       "unknown section \"-h\"; sections: listeners calls descriptors state\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Ran ran = tool(c.args);
    EXPECT_EQ(c.exitCode, ran.exitCode) << ran.output << ran.error;
    EXPECT_NE(std::string::npos, ran.output.find(c.printed)) << ran.output;
  }
  // The same word plays both parts: before "--" it selects JSON output, and after it it is a text
  // of 6 characters, with two empty ones adding nothing.
  Ran json = tool({"--json", "call", "default", "sendStringCommand", "--", "--json", "", ""});
  ASSERT_EQ(0, json.exitCode) << json.error;
  EXPECT_EQ(6, Json::parse(json.output)["result"]);
}

TEST_F(TheCfgsvrTool, TellsItsOwnVersionAndTheInterfaceItSpeaks) {
  Ran version = tool({"--version"});
  EXPECT_EQ(0, version.exitCode) << version.error;
  // Position 0 with only the major number, so a new minor release of the tool does not break the
  // test. The interface's version and hash below are compared exactly.
  EXPECT_EQ(0u, version.output.find("cfgsvr 3."));
  EXPECT_NE(std::string::npos,
            version.output.find(std::string("interface ") + kDescriptor +
                                " version 3, hash 0485c8cf602a438073fa94efb8cb3957893a258d"))
      << version.output;
  Ran json = tool({"--version", "--json"});
  EXPECT_EQ(0, json.exitCode) << json.error;
  const Json j = Json::parse(json.output);
  EXPECT_EQ(0u, j["tool"].get<std::string>().find("3."));
  EXPECT_EQ(kDescriptor, j["interface"].get<std::string>());
  EXPECT_EQ(3, j["version"]);
  EXPECT_EQ("0485c8cf602a438073fa94efb8cb3957893a258d", j["hash"].get<std::string>());
}

TEST_F(TheCfgsvrTool, ReadsAJsonArgumentFromAFileOrStandardInput) {
  const std::string values = file("[1, 2, 3]");
  // The inner call to file() finishes first, so the two files get different indexes and paths.
  // "twelve bytes" has 12 characters, the result expected of ProcessFDRequest below.
  const std::string request = file(R"({"value1": 4, "handle": ")" + file("twelve bytes") + R"("})");
  struct Case {
    std::string command;  // run by the shell, with the tool as $0
    int exitCode;
    const char* expected;  // on standard output, or on standard error when the call fails
  };
  // "@path" reads an argument from a file and "-" from standard input. The sums are 10 + 20 + 1 +
  // 2 + 3 = 36 and 1 + 2 + 5 + 6 = 14. Standard input can be read only once, so a second "-" is
  // refused rather than given an empty text. 1048577 bytes is one more than the limit of 1048576.
  const Case cases[] = {
      {"\"$0\" call default sendBlockParam 10 20 @" + values, 0, "result: 36\n"},
      {"\"$0\" call default ProcessFDRequest @" + request, 0, "result: 12\n"},
      {"echo '[5, 6]' | \"$0\" call default sendBlockParam 1 2 -", 0, "result: 14\n"},
      {"cat " + request + " | \"$0\" call default ProcessFDRequest -", 0, "result: 12\n"},
      {"echo '[]' | \"$0\" call default sendFileDescriptor a - b -", 2,
       "standard input (-) is taken by an earlier argument"},
      {"\"$0\" call default sendBlockParam 1 2 @/no/such/file", 2,
       "VALUES: cannot open /no/such/file"},
      {"\"$0\" call default sendBlockParam 1 2 @" + dir.path(), 2, "is not a regular file"},
      {"head -c 1048577 /dev/zero | \"$0\" call default sendBlockParam 1 2 -", 2,
       "standard input holds more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The word after the command string becomes the shell's $0, so the tool's path needs no
    // quoting of its own inside the commands. A pipeline ends with the code of its last command,
    // which is the tool in each case.
    Ran ran = run({"/bin/sh", "-c", c.command, CFGSVR_TOOL}, env());
    EXPECT_EQ(c.exitCode, ran.exitCode) << ran.output << ran.error;
    EXPECT_NE(std::string::npos, (c.exitCode == 0 ? ran.output : ran.error).find(c.expected))
        << ran.output << ran.error;
  }
}

// A FIFO that nobody writes: opening it for reading the ordinary way blocks for ever.
class AFifo {
 public:
  explicit AFifo(const std::string& path) : path_(path) { ::mkfifo(path.c_str(), 0600); }
  ~AFifo() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(TheCfgsvrTool, OpensADescriptorPathWithoutBlocking) {
  AFifo fifo(dir.path() + "/../cfgsvr-tool-fifo-" + std::to_string(::getpid()));
  // The result 1 counts the descriptor passed, so the server got the FIFO although nobody writes
  // to it. If the open blocked, run's time limit would end the tool and the exit code would not be
  // 0.
  Ran handle = tool({"call", "default", "sendFileDescriptor", "a", "[]", "b", fifo.path()});
  EXPECT_EQ(0, handle.exitCode) << handle.error;
  EXPECT_EQ("status: OK\nresult: 1\n", handle.output);
  Ran request =
      tool({"call", "default", "ProcessFDRequest", R"({"handle": ")" + fifo.path() + R"("})"});
  EXPECT_EQ(0, request.exitCode) << request.error;
  // Read as JSON, a FIFO is refused rather than waited on.
  Ran json = tool({"call", "default", "ProcessFDRequest", "@" + fifo.path()});
  EXPECT_EQ(2, json.exitCode);
  EXPECT_NE(std::string::npos, json.error.find("is not a regular file")) << json.error;
}

TEST_F(TheCfgsvrTool, EndsEachCommandWithItsOwnCodeWhenAStoppedServerDoesNotAnswer) {
  // A stopped process is alive and keeps its name published, so neither "no server" (3) nor "died"
  // (5) applies. What is left is a server that is found and does not answer, code 6.
  server.signal(SIGSTOP);
  const std::vector<std::string> commands[] = {
      {"call", "default", "sendCommand", "1", "2", "3"},
      {"version", "default"},
      {"dump", "default"},
      {"watch", "default"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--timeout", "200"});
    Ran ran = tool(args);
    EXPECT_EQ(6, ran.exitCode) << ran.output << ran.error;
    EXPECT_NE(std::string::npos, ran.error.find("no answer within 200 ms")) << ran.error;
    // The same command again with JSON output, because the code must then also stand in the
    // document.
    args.push_back("--json");
    Ran json = tool(args);
    EXPECT_EQ(6, json.exitCode);
    EXPECT_EQ(6, Json::parse(json.output)["exitCode"]) << json.output;
  }
  server.signal(SIGCONT);
  // Shows that the earlier calls gave up on their own side only: once continued, the same server
  // still answers.
  EXPECT_EQ(0, tool({"call", "default", "checkIdentifyCode"}).exitCode);
}

// The server answers the connection, then takes its time over the call: checkIdentifyCode
// waits up to 2 s for a stopped listener's answer. The call's own deadline ends it.
TEST_F(TheCfgsvrTool, EndsACallThatOutlastsTheTimeoutAtItsDeadline) {
  // The watcher is the listener that will not answer. It must have reported "watching" before it
  // is stopped, as otherwise it might not be registered and checkIdentifyCode would have nobody to
  // wait for.
  Program watcher{{CFGSVR_TOOL, "watch", "default"}, env()};
  watcher.start();
  ASSERT_TRUE(watcher.waitForError("watching")) << watcher.error();
  watcher.signal(SIGSTOP);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"call", "default", "checkIdentifyCode", "--timeout", "300"};
    if (json) args.push_back("--json");
    const auto start = std::chrono::steady_clock::now();
    Ran ran = tool(args);
    // The limit lies between the tool's 300 ms and the server's 2 s, with room for a slow machine.
    // A call that ended because the server gave up waiting would take longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900))
        << "before the server's own 2 s";
    EXPECT_EQ(6, ran.exitCode) << ran.output << ran.error;
    EXPECT_NE(std::string::npos, ran.error.find("checkIdentifyCode: no answer within 300 ms"))
        << ran.error;
    if (json) {
      EXPECT_EQ(6, Json::parse(ran.output)["exitCode"]) << ran.output;
    }
  }
  Ran quick = tool({"call", "default", "sendCommand", "1", "2", "3", "--timeout", "300"});
  EXPECT_EQ(0, quick.exitCode) << quick.error;
  // A stopped process acts on SIGINT only after it is continued, so SIGCONT has to be sent as
  // well. Only -1, not ending in time, counts as a failure here.
  watcher.signal(SIGCONT);
  watcher.signal(SIGINT);
  EXPECT_NE(-1, watcher.wait());
}

TEST_F(TheCfgsvrTool, ListsOnlyAUsableServiceDirectoryAndNeverMakesOne) {
  const std::string missing = dir.path() + "/missing";
  const std::string plain = file("not a directory");
  struct Case {
    std::string directory;
    int exitCode;
    const char* message;
  };
  // A directory that isn't there is code 3, the same as a missing server, whether its parent
  // exists or not. A path that exists but can't serve as a directory is the general failure, 1.
  // The check with stat below therefore applies to the cases with 3 only.
  const Case cases[] = {
      {missing, 3, "no service directory "},
      {missing + "/deeper", 3, "no service directory "},
      {"relative-cfgsvr-tool-dir", 3, "no service directory relative-cfgsvr-tool-dir"},
      {plain, 1, "is not usable: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    Ran listed = run({CFGSVR_TOOL, "list"}, {{"BINDER_SERVICE_DIR", c.directory}});
    EXPECT_EQ(c.exitCode, listed.exitCode) << listed.error;
    EXPECT_NE(std::string::npos, listed.error.find(c.message)) << listed.error;
    struct stat st;
    if (c.exitCode == 3) {
      EXPECT_NE(0, ::stat(c.directory.c_str(), &st)) << "it was made";
    }
  }
  // The default directory under $XDG_RUNTIME_DIR is used only when others cannot enter it.
  const std::string runtime = dir.path() + "/runtime";
  ASSERT_EQ(0, ::mkdir(runtime.c_str(), 0700));
  ASSERT_EQ(0, ::mkdir((runtime + "/binder-services").c_str(), 0700));
  // mkdir's mode is reduced by the umask, whereas chmod sets exactly 755, the mode the message
  // must name.
  ASSERT_EQ(0, ::chmod((runtime + "/binder-services").c_str(), 0755));
  Ran open = run({CFGSVR_TOOL, "list"}, {{"BINDER_SERVICE_DIR", ""}, {"XDG_RUNTIME_DIR", runtime}});
  EXPECT_EQ(1, open.exitCode) << open.error;
  EXPECT_NE(std::string::npos, open.error.find("is not usable: not ours alone (mode 755)"))
      << open.error;
  ::rmdir((runtime + "/binder-services").c_str());
  ::rmdir(runtime.c_str());
}

TEST_F(TheCfgsvrTool, SaysThatAKilledServerDiedRatherThanThatNobodyPublishes) {
  server.signal(SIGKILL);
  // Waiting makes sure that the server is gone before the tool looks for it. The code is 128 + 9 =
  // 137. SIGKILL leaves the server no chance to withdraw its name, which is how the tool can tell
  // a death (5) from a name that was never published (3).
  ASSERT_EQ(128 + SIGKILL, server.wait());
  for (const char* command : {"call", "version", "dump", "watch"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "default"};
    // call needs a METHOD; without one it would end with 2 before it looked for the server.
    if (std::string(command) == "call") args.push_back("checkIdentifyCode");
    Ran ran = tool(args);
    EXPECT_EQ(5, ran.exitCode) << ran.error;
    EXPECT_NE(std::string::npos, ran.error.find("died")) << ran.error;
  }
}

TEST_F(TheCfgsvrTool, AcceptsEveryNameThatItLists) {
  for (const char* name : {"other", "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/third"}) {
    SCOPED_TRACE(name);
    Program published({CFGSVR_EXAMPLE_SERVER, name}, env());
    published.start();
    ASSERT_TRUE(published.waitForOutput("serving")) << published.error();
    Ran listed = tool({"list"});
    ASSERT_NE(std::string::npos, listed.output.find(std::string(name) + "\t")) << listed.output;
    std::istringstream lines(listed.output);
    std::string line;
    // Each name is fed back exactly as it was listed, the fixture's default server included, so
    // the printed form must also be an accepted one. The answer is 1 + 1 + 1 = 3.
    while (std::getline(lines, line)) {
      line = line.substr(0, line.find('\t'));  // the name, before who serves it
      Ran called = tool({"call", line, "sendCommand", "1", "1", "1"});
      EXPECT_EQ(0, called.exitCode) << line << ": " << called.error;
      EXPECT_EQ("status: OK\nresult: 3\n", called.output) << line;
    }
  }
}

TEST_F(TheCfgsvrTool, SeesASecondServerOnATakenNameToldWhoHoldsIt) {
  // The fixture's server already holds the default name, so the second one must end by itself with
  // an error that names the holder's pid.
  Ran second = run({CFGSVR_EXAMPLE_SERVER}, env());
  EXPECT_EQ(1, second.exitCode);
  EXPECT_NE(std::string::npos, second.error.find("pid " + std::to_string(server.pid()) +
                                                 " (cfgsvr-example-server) serves it"))
      << second.error;
  EXPECT_EQ(0, tool({"call", "default", "checkIdentifyCode"}).exitCode) << "the first serves on";
}

TEST_F(TheCfgsvrTool, WaitsForAServiceAsLongAsTheRuntimeSettingSays) {
  // Started before the server it calls, so it has to wait for the name to appear. Its setting
  // allows 60 s, but wait() gives up after its default of 30 s, so a tool that misses the new
  // server fails the test sooner.
  Program waiting({CFGSVR_TOOL, "call", "later", "checkIdentifyCode"},
                  {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "60000"}});
  waiting.start();
  Program later({CFGSVR_EXAMPLE_SERVER, std::string(kDescriptor) + "/later"}, env());
  later.start();
  EXPECT_EQ(0, waiting.wait()) << waiting.error();
  EXPECT_EQ("status: OK\nresult: 0\n", waiting.output());
  // --wait overrides it: 0 is not waiting at all.
  Ran at_once = run({CFGSVR_TOOL, "call", "--wait", "0", "missing", "checkIdentifyCode"},
                    {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "60000"}});
  EXPECT_EQ(3, at_once.exitCode);
}

class TheWatchCommand : public TheCfgsvrTool {
 protected:
  // "watching" appears on standard error, which leaves standard output to the callbacks. Waiting
  // for it ensures that a call made afterwards is not missed by a watcher still starting.
  void startWatch(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {CFGSVR_TOOL, "watch", "default"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    watch = std::make_unique<Program>(argv, env());
    watch->start();
    ASSERT_TRUE(watch->waitForError("watching")) << watch->error();
  }
  // Made by startWatch because its arguments differ between tests. As a member of the derived
  // class it is destroyed before the server and the directory of the base, so a watcher left
  // running is killed first.
  std::unique_ptr<Program> watch;
};

TEST_F(TheWatchCommand, PrintsEveryKindOfCallbackAndUnregistersOnInterrupt) {
  startWatch();
  Ran client = run({CFGSVR_EXAMPLE_CLIENT}, env());
  ASSERT_EQ(0, client.exitCode) << "the client's exchange is unchanged by a watcher\n"
                                << client.output;
  watch->signal(SIGINT);
  // The output is read only after the watcher has ended, so it is complete, with whatever
  // unregistering still brought.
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
  // Compare DropsTheListenerOfAToolThatLeftWithoutUnregistering, where the count is 1. No listener
  // left and none died means that the watcher unregistered before it exited.
  EXPECT_NE(std::string::npos, dump.find("died: 0\n")) << "it unregistered itself\n" << dump;
}

TEST_F(TheWatchCommand, PrintsOneJsonDocumentPerCallback) {
  startWatch({"--json", "--value", "3"});
  ASSERT_EQ(0, tool({"call", "default", "sendCommand", "1", "2", "3"}).exitCode);
  // The tool's call may return before the watcher has printed its callback, so the signal waits
  // for the line. Otherwise the watcher could end without it.
  ASSERT_TRUE(watch->waitForOutput("onUpdateSpoolingCaptureRunningStatusCb"));
  watch->signal(SIGTERM);
  ASSERT_EQ(0, watch->wait());
  std::istringstream lines(watch->output());
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(Json::parse(line)["callback"]);
  // The full sequence is compared, so a callback that is missing, repeated or out of order fails.
  // Parsing line by line also fails if a document spans several lines.
  EXPECT_EQ((std::vector<std::string>{"RegisterAsset", "NotifyBannerStatus",
                                      "onUpdateSpoolingCaptureRunningStatusCb",
                                      "onUnRegisterSpoolingCaptureTaskCb", "NotifyBannerStatus"}),
            names);
}

TEST_F(TheWatchCommand, TellsAServerThatWithdrewItsNameFromOneThatDiedInOneJsonLine) {
  struct Case {
    int signal;
    int exitCode;
    const char* message;
  };
  // SIGTERM lets the server withdraw its name before it ends, which the watcher reports as 3, the
  // code for a name nobody publishes. SIGKILL leaves the name behind, and the watcher reports a
  // death with 5.
  const Case cases[] = {
      {SIGTERM, 3, "withdrew its name and ended"},
      {SIGKILL, 5, "died"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string instance = "gone" + std::to_string(++n);
    Program gone({CFGSVR_EXAMPLE_SERVER, std::string(kDescriptor) + "/" + instance}, env());
    gone.start();
    ASSERT_TRUE(gone.waitForOutput("serving")) << gone.error();
    Program watching({CFGSVR_TOOL, "watch", instance, "--json"}, env());
    watching.start();
    ASSERT_TRUE(watching.waitForError("watching")) << watching.error();
    gone.signal(c.signal);
    EXPECT_EQ(c.exitCode, watching.wait()) << watching.error();
    EXPECT_NE(std::string::npos, watching.error().find(c.message)) << watching.error();
    std::istringstream lines(watching.output());
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(Json::accept(line)) << "not one document per line: " << line;
      last = line;
    }
    // The failure is the last document, after any callbacks. If nothing was printed, last is empty
    // and not valid JSON, so the test stops here instead of throwing in the parse below.
    ASSERT_TRUE(Json::accept(last)) << watching.output();
    EXPECT_EQ(c.exitCode, Json::parse(last)["exitCode"]);
  }
}

TEST_F(TheWatchCommand, ExitsWithTheDeadPeerCodeWhenTheServerDies) {
  startWatch();
  server.signal(SIGKILL);
  // Nobody calls the server after it is killed, so the watcher must notice the death by itself. If
  // it did not, wait would give -1 after its time limit.
  EXPECT_EQ(5, watch->wait());
  EXPECT_NE(std::string::npos, watch->error().find("died"));
}

}  // namespace
}  // namespace cfgsvr_test
