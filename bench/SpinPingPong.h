// The floor of a call on shared memory: a two-process ping-pong through one shared mapping,
// the request and reply bytes copied in by their sender and out by their receiver, each
// side spinning (with the pause instruction) for the other. No system call and no sleep on
// either side: what is left is the copies and the cache lines moving between two CPUs.
// The peer is this binary again, started in a mode of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cfgsvr_bench {

inline constexpr const char* kSpinPeerSwitch = "--spin-peer";
int runSpinPeer(int argc, char** argv);

class SpinPeer {
 public:
  SpinPeer(size_t requestBytes, size_t replyBytes);
  ~SpinPeer();
  SpinPeer(const SpinPeer&) = delete;
  SpinPeer& operator=(const SpinPeer&) = delete;

  // One round trip: requestBytes copied in, the peer copies them out and replyBytes in,
  // and they are copied out here. False when the peer is gone.
  bool roundTrip();
  // While parked the peer sleeps rather than spins, so that it takes no CPU from what is
  // timed between its blocks (it may share that CPU); the first round trip after unpark
  // pays its wake-up.
  void park();
  void unpark();
  pid_t pid() const { return pid_; }

 private:
  size_t requestBytes_;
  size_t replyBytes_;
  uint8_t* region_ = nullptr;
  size_t regionBytes_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> reply_;
  pid_t pid_ = -1;
};

}  // namespace cfgsvr_bench
