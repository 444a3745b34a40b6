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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs a separate program with a chosen CFGSVR_TRACE value and compares the lines it left behind
// with a fixed table. The fixture supplies a temporary directory with one path for the trace and
// one for standard error; a test spawns the program, waits for it to exit and then reads the
// files, so no line is read half written. Lines are matched by position, so the table must stay in
// step with the program's series of transactions.
extern char** environ;

namespace {

// Runs the program with CFGSVR_TRACE set to `trace` (or unset for null) and its standard
// error sent to `stderrPath`; returns its exit status, or -1 when it does not finish in
// time (it is killed then).
int runTracedCalls(const char* trace, const std::string& stderrPath) {
  // The parent's own CFGSVR_TRACE is left out of the copy, so a value set in the shell that runs
  // the tests cannot leak into the unset case or stand beside the one given here.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("CFGSVR_TRACE=", 0) != 0) env.emplace_back(*e);
  }
  if (trace != nullptr) env.push_back(std::string("CFGSVR_TRACE=") + trace);
  std::vector<char*> envp;
  // envp points into the strings of env, so env must be complete before this loop and stay alive
  // until posix_spawn returns.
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
  // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls and can give up
  // after 30 seconds. After SIGKILL a blocking waitpid reaps the child, which would otherwise stay
  // a zombie.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal has no exit status and gives -1, so it cannot pass for an exit with
  // 0.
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
    // rmdir needs an empty directory, so the files go first. Where a test wrote no trace, its
    // unlink fails without harm.
    unlink(tracePath().c_str());
    unlink(stderrPath().c_str());
    rmdir(dir_.c_str());
  }
  std::string tracePath() const { return dir_ + "/trace.log"; }
  std::string stderrPath() const { return dir_ + "/stderr.log"; }

 private:
  std::string dir_;
};

// The words of a line after its time and process; a word that ends in '*' matches any
// word that begins with what precedes the '*'.
struct Expected {
  std::vector<std::string> words;
  const char* failure;  // the path in failure="...", or null for none
  const char* why;
};

const char* const kServer = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr";

// In the order in which TracedCalls.cpp makes the calls. reply=8 is a 4-byte status header
// followed by a 4-byte integer result; a refused call has reply=0.
const Expected kLines[] = {
    {{"out", kServer, "code=6", "method=sendCommand", "request=*", "reply=8", "fds=0",
      "status=STATUS_OK", "us=*"},
     nullptr,
     "a call answered with its result"},
    {{"out", kServer, "code=16777215", "method=getInterfaceVersion", "request=*", "reply=8",
      "fds=0", "status=STATUS_OK", "us=*"},
     nullptr,
     "the version query"},
    {{"out", kServer, "code=13", "method=sendFileDescriptor", "request=*", "reply=8", "fds=1",
      "status=STATUS_OK", "us=*"},
     nullptr,
     "a call that carries a descriptor"},
    {{"out", kServer, "code=13", "method=sendFileDescriptor", "request=*", "reply=0", "fds=0",
      "status=STATUS_BAD_VALUE", "us=*"},
     "IVxCamCfgSvr.sendFileDescriptor: waterMarks[3].handle.fds[0]: STATUS_BAD_VALUE",
     "a request the stub cannot read, with the path"},
    {{"out", kServer, "code=99", "method=-", "request=*", "reply=0", "fds=0",
      "status=STATUS_UNKNOWN_TRANSACTION", "us=*"},
     nullptr,
     "a code that names no method"},
    {{"out", kServer, "code=2130706433", "method=ping", "request=0", "reply=0", "fds=0",
      "status=STATUS_OK", "us=*"},
     nullptr,
     "a ping"},
    {{"out", "evil\\x0a2026-01-01T00:00:00.000000Z\\x20forged\\x20\\x22line\\x22", "code=1",
      "method=-", "request=*", "reply=0", "fds=0", "status=STATUS_OK", "us=*"},
     nullptr,
     "a descriptor that would break the line, escaped"},
};

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool wordMatches(const std::string& expected, const std::string& actual) {
  // The '*' stands for at least one character: us=* accepts us=5 but not us= with nothing behind
  // it.
  if (!expected.empty() && expected.back() == '*') {
    const std::string prefix = expected.substr(0, expected.size() - 1);
    return actual.size() > prefix.size() && actual.compare(0, prefix.size(), prefix) == 0;
  }
  return expected == actual;
}

// "2026-12-24T02:24:18.596375Z traced_calls[2394] " and the rest of the line's words.
void expectLine(const Expected& expected, const std::string& line) {
  std::string body = line;
  const std::string failureKey = " failure=\"";
  const size_t failureAt = line.find(failureKey);
  if (expected.failure != nullptr) {
    ASSERT_NE(std::string::npos, failureAt) << line;
    // A failure path holds spaces, so it is compared as raw text up to the end of the line and cut
    // off before the rest is split into words.
    EXPECT_EQ(std::string(expected.failure) + "\"", line.substr(failureAt + failureKey.size()));
    body = line.substr(0, failureAt);
  } else {
    EXPECT_EQ(std::string::npos, failureAt) << line;
  }
  const std::vector<std::string> words = wordsOf(body);
  // The two extra words are the time and the process. The time has 27 characters: 10 for the date,
  // T, 8 for the time of day, a point, 6 digits and Z. Stopping here on a mismatch keeps words[i +
  // 2] in range below.
  ASSERT_EQ(expected.words.size() + 2, words.size()) << line;
  EXPECT_EQ(27u, words[0].size()) << words[0];
  EXPECT_EQ('T', words[0][10]);
  EXPECT_EQ('Z', words[0].back());
  EXPECT_EQ(0u, words[1].rfind("traced_calls[", 0)) << words[1];
  EXPECT_EQ(']', words[1].back());
  for (size_t i = 0; i < expected.words.size(); ++i) {
    EXPECT_TRUE(wordMatches(expected.words[i], words[i + 2]))
        << expected.words[i] << " in " << line;
  }
}

TEST_F(ATracedProcess, WritesOneLinePerTransactionToTheFileItNames) {
  ASSERT_EQ(0, runTracedCalls(tracePath().c_str(), stderrPath()));
  const std::vector<std::string> lines = linesOf(tracePath());
  ASSERT_EQ(std::size(kLines), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(kLines[i].why);
    expectLine(kLines[i], lines[i]);
  }
  EXPECT_TRUE(linesOf(stderrPath()).empty());
}

TEST_F(ATracedProcess, WritesToStandardErrorForOne) {
  ASSERT_EQ(0, runTracedCalls("1", stderrPath()));
  EXPECT_EQ(std::size(kLines), linesOf(stderrPath()).size());
}

TEST_F(ATracedProcess, WritesNothingByDefault) {
  // Unset, empty and 0 must all mean off. The cast gives the list one element type, which cannot
  // be deduced from a bare nullptr next to string literals.
  for (const char* off : {static_cast<const char*>(nullptr), "", "0"}) {
    SCOPED_TRACE(off == nullptr ? "unset" : off);
    ASSERT_EQ(0, runTracedCalls(off, stderrPath()));
    EXPECT_TRUE(linesOf(stderrPath()).empty());
    EXPECT_NE(0, access(tracePath().c_str(), F_OK));
  }
}

}  // namespace
