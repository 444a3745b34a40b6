// Child processes of the robustness tests and what the tests read of them from outside:
// started with fork and exec (the arguments built before fork), their standard output on
// a pipe and its standard input from one, their standard error in a file when asked, every
// wait bounded, always killed and reaped; and a process's descriptor count, thread count and
// resident memory from /proc.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace cfgsvr_robustness_test {

// CFGSVR_STRESS=full: the counts of the issue; otherwise a smaller form for make test.
inline bool fullStress() {
  const char* stress = ::getenv("CFGSVR_STRESS");
  return stress != nullptr && std::string(stress) == "full";
}
inline int stressCount(int full, int small) { return fullStress() ? full : small; }

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        out_(std::exchange(other.out_, -1)),
        in_(std::exchange(other.in_, -1)),
        exit_(other.exit_) {}
  ~Child() {
    kill();
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
  }

  // Runs program with args; its standard input and output are pipes to this process.
  bool start(const std::string& program, std::vector<std::string> args) {
    return start(program, std::move(args), {}, "");
  }
  // The same, with these "NAME=value" settings on top of this process's environment and,
  // when errorPath is not empty, its standard error written to that file.
  bool start(const std::string& program, std::vector<std::string> args,
             std::vector<std::string> settings, const std::string& errorPath) {
    // Everything the child needs is made before fork: other threads of this process may
    // hold locks that the child would wait for.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : settings) envp.push_back(s.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    int err = -1;
    if (!errorPath.empty()) {
      err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0) return false;
    }
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      if (err >= 0) ::close(err);
      return false;
    }
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      if (err >= 0) ::close(err);
      return false;
    }
    exit_ = -1;
    pid_ = ::fork();
    if (pid_ < 0) {
      if (err >= 0) ::close(err);
      return false;
    }
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      if (err >= 0) ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (err >= 0) ::close(err);
    ::close(out[1]);
    ::close(in[0]);
    out_ = out[0];
    in_ = in[1];
    return true;
  }

  pid_t pid() const { return pid_; }

  // Writes a line to its standard input.
  bool writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The next line of its output, or "" when none comes within the timeout.
  std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char c;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
      if (::read(out_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }

  // Whether it is still running; once it has ended, wait() gives its exit.
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }

  // Its exit: the code, 128 + the signal that ended it, or -1 when it is still running
  // after the timeout (then it is killed).
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
    if (pid_ <= 0) return exit_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  int exit_ = -1;  // once alive() or wait() has seen it end
};

// Calls each(name) for every entry of the /proc directory of pid at sub ("fd", "task"),
// but . and ..; false when there is none (the process has gone).
template <typename Each>
bool forEachProcEntry(pid_t pid, const char* sub, Each each) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + sub;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') each(std::string(e->d_name));
  }
  ::closedir(dir);
  return true;
}

// Open descriptors of a process, counted from outside.
inline int descriptorsOf(pid_t pid) {
  int count = 0;
  return forEachProcEntry(pid, "fd", [&](const std::string&) { ++count; }) ? count : -1;
}

// Threads of a process, counted from outside.
inline int threadsOf(pid_t pid) {
  int count = 0;
  return forEachProcEntry(pid, "task", [&](const std::string&) { ++count; }) ? count : -1;
}

// The number on the line of a /proc status file that starts with key; -1 without one.
inline long statusField(const std::string& path, std::string_view key) {
  std::ifstream status(path);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// Resident memory of a process in KiB.
inline long residentKiB(pid_t pid) {
  return statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
}

// How often the threads of a process were taken off their CPU against their will.
inline long preemptionsOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  long total = 0;
  forEachProcEntry(pid, "task", [&](const std::string& task) {
    const long n = statusField(tasks + task + "/status", "nonvoluntary_ctxt_switches:");
    if (n > 0) total += n;
  });
  return total;
}

}  // namespace cfgsvr_robustness_test
