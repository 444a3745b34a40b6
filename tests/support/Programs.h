// Programs run in child processes for the cross-process tests: started with fork and
// exec in an environment of the test's choosing, their output captured in files, every
// wait bounded, and always killed and reaped by the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cfgsvr_test {

using namespace std::chrono_literals;

// A service directory of the test's own, removed with everything in it at the end.
class PrivateServiceDirectory {
 public:
  PrivateServiceDirectory();
  ~PrivateServiceDirectory();
  PrivateServiceDirectory(const PrivateServiceDirectory&) = delete;
  PrivateServiceDirectory& operator=(const PrivateServiceDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Program {
 public:
  // argv[0] is the program's path; environment entries are added to this process's.
  explicit Program(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~Program();  // kills the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void start();
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // The exit code, or 128 + the signal that ended it; -1 when it did not end in time
  // (it is killed then).
  int wait(std::chrono::milliseconds timeout = 30s);
  void signal(int sig);

  // True once standard output (or error) contains text; false after timeout.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = 20s) const;
  bool waitForError(const std::string& text, std::chrono::milliseconds timeout = 20s) const;

  std::string output() const;
  std::string error() const;

 private:
  std::vector<std::string> argv_;
  std::map<std::string, std::string> env_;
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

struct Ran {
  int exitCode;
  std::string output;
  std::string error;
};
// Runs a program to its end (bounded) and gives what it printed.
Ran run(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
        std::chrono::milliseconds timeout = 30s);

// Polls done() until it holds or timeout passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s);

}  // namespace cfgsvr_test
