/*
 * Runs a child program with its output going to temporary files, which the parent can read even
 * while the child still runs. start() must come first; wait() then polls for the end and reaps the
 * child, and pid_ is positive only between the two. The destructor kills and reaps what wait() did
 * not, then removes the files, so output has to be read before that. Polling against a
 * steady-clock deadline bounds the waits for an exit or for a text.
 */
#include "Programs.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace cfgsvr_test {
namespace {

// mkostemp fills in the Xs and creates the file, which the child later opens without O_CREAT.
std::string temporaryPath(const char* what) {
  std::string path = std::string("/tmp/cfgsvr-") + what + "-XXXXXX";
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return path;
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PrivateServiceDirectory::PrivateServiceDirectory() {
  char path[] = "/tmp/cfgsvr-services-XXXXXX";
  const char* made = ::mkdtemp(path);
  // An empty path marks a failure and keeps the destructor from removing anything.
  path_ = made != nullptr ? made : "";
}

PrivateServiceDirectory::~PrivateServiceDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Program::Program(std::vector<std::string> argv, std::map<std::string, std::string> env)
    : argv_(std::move(argv)),
      env_(std::move(env)),
      outPath_(temporaryPath("out")),
      errPath_(temporaryPath("err")) {}

Program::~Program() {
  // kill with pid -1 would signal every process it may, hence the test.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(outPath_.c_str());
  ::unlink(errPath_.c_str());
}

void Program::start() {
  // Everything that allocates happens before fork: the child of a threaded process may
  // only make async-signal-safe calls.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Drops inherited entries that env_ replaces, or the name would appear twice: with env_
    // holding A=1, an inherited A=0 is skipped and A=1 is added below.
    if (env_.count(entry.substr(0, entry.find('='))) == 0) environment.push_back(entry);
  }
  for (const auto& [key, value] : env_) environment.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  // The parent leaves here, also when fork failed and pid_ is -1, which wait() answers with -1.
  if (pid_ != 0) return;
  int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
  int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
  int in = ::open("/dev/null", O_RDONLY);
  // 126 tells a failed redirection from a failed execve, which gives 127.
  if (out < 0 || err < 0 || in < 0) ::_exit(126);
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int Program::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Checked after waitpid, so a program that has already ended is reported even with a timeout
    // of 0.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

void Program::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

bool Program::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
  return eventually([&] { return output().find(text) != std::string::npos; }, timeout);
}

bool Program::waitForError(const std::string& text, std::chrono::milliseconds timeout) const {
  return eventually([&] { return error().find(text) != std::string::npos; }, timeout);
}

std::string Program::output() const { return contents(outPath_); }
std::string Program::error() const { return contents(errPath_); }

Ran run(std::vector<std::string> argv, std::map<std::string, std::string> env,
        std::chrono::milliseconds timeout) {
  Program program(std::move(argv), std::move(env));
  program.start();
  const int code = program.wait(timeout);
  return {code, program.output(), program.error()};
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tried before the clock, so it runs at least once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace cfgsvr_test
