// Child processes of the benchmark and the /proc figures read of them.
#include "Child.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "Measure.h"
#include "PingPong.h"

// Starts copies of this binary, ends them, places them on CPUs and reads their figures from /proc.
// A child's life hangs on a pipe: the parent keeps the write end, and once that closes, through
// stop or the parent's death, the child's read in waitForStdinToClose returns zero. For placement,
// pickCpuPair chooses two CPUs and pinProcess applies one of them to a whole process.
extern char** environ;

namespace cfgsvr_bench {

Child::Child(std::vector<std::string> args, int output,
             const std::vector<std::string>& environment)
    : Child(Program{selfExecutable()}, std::move(args), output, environment) {}

Child::Child(const Program& program, std::vector<std::string> args, int output,
             const std::vector<std::string>& environment) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies: only these two reach the child.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  args.insert(args.begin(), program.path);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("posix_spawn");
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  stdin_ = pipeFds[1];
}

void Child::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop.
  if (pid_ < 0) return;
  ::close(stdin_);
  stdin_ = -1;
  // The cast comes first because 10000 ms is 10,000,000,000 ns, too large for a 32-bit int.
  const uint64_t deadline = nowNs() + static_cast<uint64_t>(kStopWaitMs) * 1000000u;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the child still runs. An error other than an interruption also ends
    // the wait, since there is then nothing left to reap.
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (nowNs() > deadline) {
      std::fprintf(stderr, "cfgsvr_bench: child %d did not leave within %d ms, killed\n",
                   static_cast<int>(pid_), kStopWaitMs);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pid_ = -1;
}

void waitForStdinToClose() {
  char buffer[64];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Bytes that arrive are dropped; a read error counts as the end, so a broken input cannot keep
    // the process alive.
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

void exitWhenStdinCloses() {
  std::thread([] {
    waitForStdinToClose();
    // _Exit skips destructors and exit handlers, which could otherwise tear down objects that
    // other threads are still using.
    std::_Exit(0);
  }).detach();
}

void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

int entriesOf(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* e = ::readdir(dir)) count += e->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

}  // namespace

CpuPair pickCpuPair() {
  CpuPair pair;
  const char* setting = std::getenv("CFGSVR_BENCH_PIN");
  if (setting != nullptr && std::strcmp(setting, "0") == 0) return pair;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return pair;
  const int here = ::sched_getcpu();
  // Starts at the CPU after the current one and wraps round: from CPU 3 with only 0 and 3 allowed,
  // it passes the higher numbers and settles on 0.
  for (int i = 1; i <= CPU_SETSIZE && pair.callee < 0; ++i) {
    const int cpu = (here + i) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, &allowed) && cpu != here) pair.callee = cpu;
  }
  pair.caller = CPU_ISSET(here, &allowed) ? here : -1;
  // Either both CPUs are set or neither is, so callers never get half a pair.
  if (pair.caller < 0) pair.callee = -1;
  return pair;
}

void pinProcess(pid_t pid, int cpu) {
  // Taken once, on the first call, before anything is pinned here. Read afresh later, it could be
  // the narrowed mask of a pinned caller, and cpu < 0 would no longer undo the pinning.
  static const cpu_set_t everywhere = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ::sched_getaffinity(0, sizeof set, &set);
    return set;
  }();
  cpu_set_t set = everywhere;
  if (cpu >= 0) {
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    // Affinity belongs to a thread, not a process, so each task is set in turn. Threads started
    // later inherit the mask of the thread that creates them.
    if (e->d_name[0] != '.') ::sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
  }
  ::closedir(dir);
}

int threadsOf(pid_t pid) { return entriesOf("/proc/" + std::to_string(pid) + "/task"); }

int descriptorsOf(pid_t pid) { return entriesOf("/proc/" + std::to_string(pid) + "/fd"); }

long residentKiBOf(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // atol skips the padding and stops at the unit, so "VmRSS:   5120 kB" gives 5120. Without such
    // a line the result stays -1.
    if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
  }
  std::fclose(status);
  return kib;
}

}  // namespace cfgsvr_bench
