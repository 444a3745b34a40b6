// Processes of this binary started in one of its modes, and what the benchmark reads of
// a process from outside through /proc.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cfgsvr_bench {

// A process of this binary in one of its modes. Its standard input is a pipe that this
// process holds open for as long as the child is to live: every mode leaves when it
// reaches the end, so nothing outlives the run, not even when this process dies.
class Child {
 public:
  explicit Child(const char* mode) : Child(std::vector<std::string>{mode}) {}
  // args[0] is the mode's switch. An output >= 0 becomes the child's standard output;
  // environment entries ("NAME=value") are given to it before this process's own, so
  // that they win over a variable of the same name.
  explicit Child(std::vector<std::string> args, int output = -1,
                 const std::vector<std::string>& environment = {});
  // Another program, run the same way: args are its arguments after its path.
  struct Program {
    std::string path;
  };
  Child(const Program& program, std::vector<std::string> args, int output = -1,
        const std::vector<std::string>& environment = {});
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Closes its standard input and reaps it; one still running after kStopWaitMs is
  // killed, so a child that hangs cannot hang the benchmark.
  void stop();

  static constexpr int kStopWaitMs = 10000;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// For the modes that serve or idle: a thread that ends the process once standard input
// reaches its end (the parent closed it or died).
void exitWhenStdinCloses();

// Blocks until standard input reaches its end, for modes that have nothing else to do.
void waitForStdinToClose();

// Raises this process's soft limit of open descriptors to the hard limit: a server of a
// thousand connections needs more than the usual 1,024.
void raiseDescriptorLimit();

// Binds every thread of process pid to one CPU, or with cpu < 0 lets them run on any CPU
// this process may use. The rows timed against the spin floor put the caller on one CPU
// and the callee and the floor's peer on another, so that a call and a floor round trip
// cross between the same two CPUs: on this machine a round trip between two CPUs that
// share a cache costs a quarter of one between two that do not. CFGSVR_BENCH_PIN=0 leaves
// the scheduler to place them.
struct CpuPair {
  int caller = -1;
  int callee = -1;
};
CpuPair pickCpuPair();
void pinProcess(pid_t pid, int cpu);

// What /proc says of a process: its threads, its open descriptors and its resident
// memory in KiB; -1 when the process is gone.
int threadsOf(pid_t pid);
int descriptorsOf(pid_t pid);
long residentKiBOf(pid_t pid);

}  // namespace cfgsvr_bench
