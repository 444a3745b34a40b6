// The spin ping-pong floor: the peer process and the client side of one round trip.
#include "SpinPingPong.h"

#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "Measure.h"
#include "PingPong.h"

extern char** environ;

namespace cfgsvr_bench {

namespace {

// The mapping arrives in the peer at this descriptor number.
constexpr int kRegionFd = 100;

// The words of the mapping, each on a cache line of its own, then the request and the
// reply, each on a page of its own.
struct SpinControl {
  alignas(64) std::atomic<uint32_t> request;  // sequence of the last request written
  alignas(64) std::atomic<uint32_t> reply;    // sequence of the last reply written
  alignas(64) std::atomic<uint32_t> stop;
  alignas(64) std::atomic<uint32_t> parked;  // the peer sleeps on it (a futex) while set
};
constexpr size_t kRequestOffset = 4096;

size_t pageRound(size_t n) { return (n + 4095) & ~size_t{4095}; }
size_t replyOffset(size_t requestBytes) { return kRequestOffset + pageRound(requestBytes); }
size_t regionSize(size_t requestBytes, size_t replyBytes) {
  return replyOffset(requestBytes) + pageRound(replyBytes);
}

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// After this long without a request the peer stops spinning flat out and looks only every
// 50 µs, so that a peer left between rows does not hold a CPU; the first round trip of a
// block may then wait that long, which the median of a block does not see.
constexpr uint64_t kIdleSpinNs = 20 * 1000 * 1000;

void futexWait(std::atomic<uint32_t>* word, uint32_t value, int timeoutMs) {
  timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000 * 1000};
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, value, &timeout, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr,
            0);
}

}  // namespace

int runSpinPeer(int argc, char** argv) {
  if (argc != 4) return 2;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const size_t requestBytes = std::strtoul(argv[2], nullptr, 10);
  const size_t replyBytes = std::strtoul(argv[3], nullptr, 10);
  const size_t size = regionSize(requestBytes, replyBytes);
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kRegionFd, 0);
  if (base == MAP_FAILED) return 1;
  ::close(kRegionFd);
  auto* region = static_cast<uint8_t*>(base);
  auto* control = reinterpret_cast<SpinControl*>(region);
  std::vector<uint8_t> request(requestBytes);
  std::vector<uint8_t> reply(replyBytes, 'r');
  uint32_t seen = 0;
  uint32_t spins = 0;
  uint64_t lastNs = nowNs();
  while (control->stop.load(std::memory_order_acquire) == 0) {
    const uint32_t s = control->request.load(std::memory_order_acquire);
    if (s == seen && control->parked.load(std::memory_order_acquire) != 0) {
      futexWait(&control->parked, 1, 100);
      lastNs = nowNs();
      continue;
    }
    if (s == seen) {
      // One pause between looks, as the runtime spins; the clock only now and then.
      if ((++spins & 1023) != 0 || nowNs() - lastNs < kIdleSpinNs) {
        pause();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      continue;
    }
    seen = s;
    std::memcpy(request.data(), region + kRequestOffset, requestBytes);
    std::memcpy(region + replyOffset(requestBytes), reply.data(), replyBytes);
    control->reply.store(s, std::memory_order_release);
    lastNs = nowNs();
  }
  return 0;
}

SpinPeer::SpinPeer(size_t requestBytes, size_t replyBytes)
    : requestBytes_(requestBytes),
      replyBytes_(replyBytes),
      request_(requestBytes, 'q'),
      reply_(replyBytes) {
  regionBytes_ = regionSize(requestBytes, replyBytes);
  const int fd = ::memfd_create("cfgsvr-bench-spin", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(regionBytes_)) != 0) {
    std::perror("spin peer region");
    std::abort();
  }
  void* base = ::mmap(nullptr, regionBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) std::abort();
  region_ = static_cast<uint8_t*>(base);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, kRegionFd);  // without close-on-exec
  const std::string request = std::to_string(requestBytes);
  const std::string reply = std::to_string(replyBytes);
  char* self = const_cast<char*>(selfExecutable());
  char* args[] = {self, const_cast<char*>(kSpinPeerSwitch), const_cast<char*>(request.c_str()),
                  const_cast<char*>(reply.c_str()), nullptr};
  if (::posix_spawn(&pid_, self, &actions, nullptr, args, environ) != 0) {
    std::perror("posix_spawn");
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
}

void SpinPeer::park() {
  reinterpret_cast<SpinControl*>(region_)->parked.store(1, std::memory_order_release);
}

void SpinPeer::unpark() {
  auto* control = reinterpret_cast<SpinControl*>(region_);
  control->parked.store(0, std::memory_order_release);
  futexWake(&control->parked);
}

SpinPeer::~SpinPeer() {
  reinterpret_cast<SpinControl*>(region_)->stop.store(1, std::memory_order_release);
  unpark();
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::munmap(region_, regionBytes_);
}

bool SpinPeer::roundTrip() {
  auto* control = reinterpret_cast<SpinControl*>(region_);
  std::memcpy(region_ + kRequestOffset, request_.data(), requestBytes_);
  const uint32_t s = ++sequence_;
  control->request.store(s, std::memory_order_release);
  for (uint32_t i = 1; control->reply.load(std::memory_order_acquire) != s; ++i) {
    pause();
    // A peer that died leaves the word as it was: look now and then whether it lives.
    if (i % (1u << 20) == 0 && ::waitpid(pid_, nullptr, WNOHANG) != 0) return false;
  }
  std::memcpy(reply_.data(), region_ + replyOffset(requestBytes_), replyBytes_);
  return true;
}

}  // namespace cfgsvr_bench
