// The transaction trace of a real process: the test runs a program that makes a known
// series of transactions (TracedCalls.cpp) with CFGSVR_TRACE set, and reads what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Runs the program with CFGSVR_TRACE set to `trace` (or unset for null) and its standard
// error sent to `stderrPath`; returns its exit status, or -1 when it does not finish in
// time (it is killed then).
int runTracedCalls(const char* trace, const std::string& stderrPath) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("CFGSVR_TRACE=", 0) != 0) env.emplace_back(*e);
  }
  if (trace != nullptr) env.push_back(std::string("CFGSVR_TRACE=") + trace);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char program[] = TRACED_CALLS_PATH;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ATracedProcess : public testing::Test {
 protected:
  ATracedProcess() {
    char pattern[] = "/tmp/cfgsvr-trace-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  ~ATracedProcess() override {
    unlink(tracePath().c_str());
    unlink(stderrPath().c_str());
    rmdir(dir_.c_str());
  }
  std::string tracePath() const { return dir_ + "/trace.log"; }
  std::string stderrPath() const { return dir_ + "/stderr.log"; }

 private:
  std::string dir_;
};

const char* const kServer = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr";

// What each transaction of the program shows after its time and process.
struct Expected {
  const char* rest;  // a regular expression
  const char* why;
};
const Expected kLines[] = {
    {"out IVX code=6 method=sendCommand request=\\d+ reply=8 fds=0 status=STATUS_OK us=\\d+",
     "a call answered with its result"},
    {"out IVX code=16777215 method=getInterfaceVersion request=\\d+ reply=8 fds=0 status=STATUS_OK "
     "us=\\d+",
     "the version query"},
    {"out IVX code=13 method=sendFileDescriptor request=\\d+ reply=8 fds=1 status=STATUS_OK "
     "us=\\d+",
     "a call that carries a descriptor"},
    {"out IVX code=13 method=sendFileDescriptor request=\\d+ reply=0 fds=0 status=STATUS_BAD_VALUE "
     "us=\\d+ failure=\"IVxCamCfgSvr.sendFileDescriptor: waterMarks\\[3\\]\\.handle\\.fds\\[0\\]: "
     "STATUS_BAD_VALUE\"",
     "a request the stub cannot read, with the path"},
    {"out IVX code=99 method=- request=\\d+ reply=0 fds=0 status=STATUS_UNKNOWN_TRANSACTION "
     "us=\\d+",
     "a code that names no method"},
    {"out IVX code=2130706433 method=ping request=0 reply=0 fds=0 status=STATUS_OK us=\\d+",
     "a ping"},
};

TEST_F(ATracedProcess, WritesOneLinePerTransactionToTheFileItNames) {
  ASSERT_EQ(0, runTracedCalls(tracePath().c_str(), stderrPath()));
  const std::vector<std::string> lines = linesOf(tracePath());
  ASSERT_EQ(std::size(kLines), lines.size());
  const std::string head =
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z traced_calls\\[\\d+\\] ";
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(kLines[i].why);
    const std::string rest = std::regex_replace(
        kLines[i].rest, std::regex("IVX"), std::regex_replace(kServer, std::regex("\\."), "\\."));
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(head + rest))) << lines[i];
  }
  EXPECT_TRUE(linesOf(stderrPath()).empty());
}

TEST_F(ATracedProcess, WritesToStandardErrorForOne) {
  ASSERT_EQ(0, runTracedCalls("1", stderrPath()));
  EXPECT_EQ(std::size(kLines), linesOf(stderrPath()).size());
}

TEST_F(ATracedProcess, WritesNothingByDefault) {
  for (const char* off : {static_cast<const char*>(nullptr), "", "0"}) {
    SCOPED_TRACE(off == nullptr ? "unset" : off);
    ASSERT_EQ(0, runTracedCalls(off, stderrPath()));
    EXPECT_TRUE(linesOf(stderrPath()).empty());
    EXPECT_NE(0, access(tracePath().c_str(), F_OK));
  }
}

}  // namespace
