// The example server and client as programs, each in a process of its own, in a service
// directory of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Programs.h"

namespace cfgsvr_test {
namespace {

// Gives each test a service directory of its own, passed to the programs through the environment.
// Servers, clients and the tool find each other there and do not meet those of another test.
class TheExamplePrograms : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env() const {
    return {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "10000"}};
  }
  // Waits for the server's own word that it is serving, so that a client started next finds the
  // name published. A failed wait leaves only this helper, not the test.
  void startServer(Program& program) {
    program.start();
    ASSERT_TRUE(program.waitForOutput("serving")) << program.error();
  }
  // Each call runs the tool as a new process, so the text is a snapshot of the server at that
  // moment, and a later look needs another call.
  std::string dump() { return run({CFGSVR_TOOL, "dump", "default"}, env()).output; }
  std::string list() { return run({CFGSVR_TOOL, "list"}, env()).output; }

  // Has to stay ahead of server: members are initialised in order of declaration, and server's
  // initialiser calls env(), which reads dir.path(). Destruction runs the other way, so the server
  // goes before its directory.
  PrivateServiceDirectory dir;
  Program server{{CFGSVR_EXAMPLE_SERVER}, env()};
};

TEST_F(TheExamplePrograms, RunTheWholeExchangeAcrossProcesses) {
  startServer(server);
  Ran client = run({CFGSVR_EXAMPLE_CLIENT}, env());
  EXPECT_EQ(0, client.exitCode) << client.output << client.error;
  EXPECT_NE(std::string::npos, client.output.find("connected: a server in another process"));
  EXPECT_NE(std::string::npos, client.output.find("kinds of callback received: 20 of 20"));
  EXPECT_NE(std::string::npos, client.output.find("everything happened as expected"));
  EXPECT_EQ(std::string::npos, client.output.find("**")) << client.output;

  // Asked for after the client has exited, while the server still runs, so it shows what the
  // exchange left behind.
  const std::string state = dump();
  EXPECT_NE(std::string::npos, state.find("listeners: 0\nbanner listeners: 0\n")) << state;
  // Registered twice through two proxies, the client's listener was one entry, which
  // its one unregisterListener removed: none was left for a death link to drop.
  EXPECT_NE(std::string::npos, state.find("died: 0\n")) << state;
  EXPECT_NE(std::string::npos, state.find("descriptors held: 2\n")) << "the watermark duplicates";
}

TEST_F(TheExamplePrograms, RunTheExchangeTwiceAgainstOneServer) {
  startServer(server);
  // The second client meets a server that already carries state from the first, such as the
  // watermark duplicates it holds, and has to succeed all the same.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Ran client = run({CFGSVR_EXAMPLE_CLIENT}, env());
    EXPECT_EQ(0, client.exitCode) << client.output << client.error;
  }
}

TEST_F(TheExamplePrograms, ClientExitsWithThreeWhenNoServerAppears) {
  Ran client =
      run({CFGSVR_EXAMPLE_CLIENT}, {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "100"}});
  EXPECT_EQ(3, client.exitCode);
  // Every directory it looked in, the user's and the shared one.
  EXPECT_NE(std::string::npos, client.error.find("no server publishes vendor.tarvic."));
  EXPECT_NE(std::string::npos, client.error.find(" in " + dir.path() + " or ")) << client.error;
}

// A server killed where it served leaves its socket: the client says it died, with the
// tool's exit code for it, rather than that nobody publishes the name.
TEST_F(TheExamplePrograms, ClientSaysAKilledServerDiedWithExitCodeFive) {
  startServer(server);
  server.signal(SIGKILL);
  server.wait();
  Ran client =
      run({CFGSVR_EXAMPLE_CLIENT}, {{"BINDER_SERVICE_DIR", dir.path()}, {"BINDER_SERVICE_WAIT_MS", "100"}});
  EXPECT_EQ(5, client.exitCode) << client.error;
  EXPECT_NE(std::string::npos, client.error.find("died (its socket remains in " + dir.path()))
      << client.error;
}

TEST_F(TheExamplePrograms, ServerPublishesTheNameGivenAndWithdrawsItOnSigterm) {
  const std::string name = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/second";
  // A separate Program, because the member server is set up without a name argument.
  Program named({CFGSVR_EXAMPLE_SERVER, name}, env());
  startServer(named);
  // The whole output is compared, so this line has to be the only entry: name, uid, pid and
  // directory, parted by tabs.
  EXPECT_EQ(name + "\tuid " + std::to_string(::geteuid()) + "\tpid " +
                std::to_string(named.pid()) + "\t" + dir.path() + "\n",
            list());
  Ran client = run({CFGSVR_EXAMPLE_CLIENT, name}, env());
  EXPECT_EQ(0, client.exitCode) << client.output;

  named.signal(SIGTERM);
  // Exit code 0 shows that the server handled the signal and ended by itself. Had SIGTERM killed
  // it, wait() would give 128 + 15 = 143, as it gives 128 + SIGKILL for the watcher in a later
  // test.
  EXPECT_EQ(0, named.wait());
  EXPECT_NE(std::string::npos, named.output().find("stopped"));
  EXPECT_EQ("", list());
}

TEST_F(TheExamplePrograms, ServerRefusesANameALiveServerHolds) {
  startServer(server);
  // Both servers use the default name in the same directory, and the first is still running, so
  // the second has to give up.
  Ran second = run({CFGSVR_EXAMPLE_SERVER}, env());
  EXPECT_EQ(1, second.exitCode);
  EXPECT_NE(std::string::npos, second.error.find("cannot publish"));
}

TEST_F(TheExamplePrograms, ServerDropsTheListenersOfAClientThatDies) {
  startServer(server);
  Program watcher({CFGSVR_TOOL, "watch", "default"}, env());
  watcher.start();
  // The watcher reports this on its error stream. Waiting for it makes sure that its listeners are
  // registered before they are counted and the process is killed.
  ASSERT_TRUE(watcher.waitForError("watching")) << watcher.error();
  EXPECT_NE(std::string::npos, dump().find("listeners: 1\n"));

  watcher.signal(SIGKILL);  // no chance to unregister
  EXPECT_EQ(128 + SIGKILL, watcher.wait());
  // The server learns of the death some time after the process is gone, so the state is polled.
  // All counts are looked for in one snapshot, and the one killed process adds two to the died
  // count.
  EXPECT_TRUE(eventually([&] {
    const std::string state = dump();
    return state.find("listeners: 0\nbanner listeners: 0\n") != std::string::npos &&
           state.find("died: 2\n") != std::string::npos;
  })) << dump();
  Ran client = run({CFGSVR_EXAMPLE_CLIENT}, env());
  EXPECT_EQ(0, client.exitCode) << "the server serves on\n" << client.output;
}

TEST_F(TheExamplePrograms, ServerAndClientHelp) {
  for (const char* program : {CFGSVR_EXAMPLE_SERVER, CFGSVR_EXAMPLE_CLIENT}) {
    Ran help = run({program, "--help"}, env());
    EXPECT_EQ(0, help.exitCode);
    // Position 0 means that the output begins with the usage line, not merely that it contains it.
    EXPECT_EQ(0u, help.output.find("usage: cfgsvr-example-"));
  }
}

}  // namespace
}  // namespace cfgsvr_test

namespace cfgsvr_test {
namespace {

// scripts/demo.sh on the programs of this build.
class TheDemoScript : public ::testing::Test {
 protected:
  // The script starts and stops a server itself, so it is told only where the programs are and
  // gets no service directory from the test.
  Program demo{{"/bin/bash", CFGSVR_DEMO_SCRIPT}, {{"CFGSVR_DEMO_BIN", CFGSVR_PROGRAM_DIR}}};
};

TEST_F(TheDemoScript, PassesEndToEndAndStopsTheServer) {
  demo.start();
  ASSERT_EQ(0, demo.wait()) << demo.output() << demo.error();
  const std::string out = demo.output();
  for (const char* heading :
       {"== Starting the example server ==", "== Listeners ==", "== Summary ==",
        "== cfgsvr dump default ==", "== Stopping the example server ==", "== Demo passed"}) {
    EXPECT_NE(std::string::npos, out.find(heading)) << heading;
  }
  EXPECT_NE(std::string::npos, out.find("stopped by"));
}

// Ctrl-C reaches the whole foreground process group: the script, and the client it
// waits for, here a stand-in that would wait half a minute. The server, a background job
// of the script, ignores SIGINT; the script's trap must stop it.
TEST_F(TheDemoScript, LeavesNothingRunningWhenInterrupted) {
  PrivateServiceDirectory bin;
  for (const char* program : {CFGSVR_EXAMPLE_SERVER, CFGSVR_TOOL}) {
    // The slash is kept, so a program /a/b gives /b, which can be appended to the directory's path
    // as it is.
    const std::string name = std::string(program).substr(std::string(program).rfind('/'));
    ASSERT_EQ(0, ::symlink(program, (bin.path() + name).c_str()));
  }
  const std::string client = bin.path() + "/cfgsvr-example-client";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is run. exec lets sleep take the place of the shell, which leaves one process to be
  // interrupted.
  std::ofstream(client) << "#!/bin/sh\nexec sleep 30\n";
  ASSERT_EQ(0, ::chmod(client.c_str(), 0755));

  // setsid puts the script in a process group of its own. The signal sent to the group below then
  // reaches the script and its client but not the test program.
  Program interrupted({"/usr/bin/setsid", "/bin/bash", CFGSVR_DEMO_SCRIPT},
                      {{"CFGSVR_DEMO_BIN", bin.path()}});
  interrupted.start();
  ASSERT_TRUE(interrupted.waitForOutput(", pid ")) << interrupted.output() << interrupted.error();
  // A negative pid addresses the group, and signal 0 sends nothing but tells whether the group
  // exists. It is polled because the group exists only once setsid has done its work.
  ASSERT_TRUE(eventually([&] { return ::kill(-interrupted.pid(), 0) == 0; }))
      << "setsid made the script a group leader";
  ::kill(-interrupted.pid(), SIGINT);
  // 130 is 128 + 2, the usual shell exit code for an end by SIGINT.
  EXPECT_EQ(130, interrupted.wait()) << interrupted.output();

  const std::string out = interrupted.output();
  EXPECT_NE(std::string::npos, out.find("interrupted: stopping the server"));
  const size_t at = out.find(", pid ");
  // ", pid " is six characters long, so the number starts at at + 6, and stol stops at the first
  // character that is not a digit: ", pid 4312," gives 4312.
  const pid_t server = static_cast<pid_t>(std::stol(out.substr(at + 6)));
  EXPECT_NE(0, ::kill(server, 0)) << "the server still runs";
  const size_t dir = out.find(" in /tmp/cfgsvr-demo-");
  // Has to end the test on failure: npos + 4 wraps around to 3, and the substr below would cut out
  // an unrelated piece of the output.
  ASSERT_NE(std::string::npos, dir);
  // Skips the four characters of " in " and stops before the next comma. With dir at 10 and the
  // comma at 33, the path starts at 14 and is 33 - 10 - 4 = 19 characters long.
  const std::string services = out.substr(dir + 4, out.find(',', dir) - dir - 4);
  EXPECT_NE(0, ::access(services.c_str(), F_OK)) << services << " was left behind";
}

}  // namespace
}  // namespace cfgsvr_test
