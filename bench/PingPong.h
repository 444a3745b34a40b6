// The limit every call is measured against: a two-process ping-pong over a Unix stream
// socketpair, with the request and reply sizes of a call and, where the call carries one,
// a descriptor by SCM_RIGHTS. The echo peer is this binary again, started in a mode of
// its own, so that it is a fresh single-threaded process like a server.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace cfgsvr_bench {

// This binary, for starting it again in another mode. A path rather than /proc/self/exe,
// which under valgrind would name valgrind itself.
const char* selfExecutable();

// The command-line switch of the echo peer; main hands over when argv[1] is it.
inline constexpr const char* kEchoPeerSwitch = "--echo-peer";
int runEchoPeer(int argc, char** argv);

// An echo peer serving `connections` socketpairs, one thread each: it reads requestBytes
// (closing any descriptor that comes with them) and answers replyBytes, until the pair
// closes.
class EchoPeer {
 public:
  EchoPeer(size_t requestBytes, size_t replyBytes, int connections);
  ~EchoPeer();
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;

  // One round trip on connection i; with fd >= 0 the request carries it.
  bool roundTrip(int i, int fd = -1);

 private:
  size_t requestBytes_;
  size_t replyBytes_;
  std::vector<int> sockets_;
  std::vector<std::vector<char>> requests_;
  std::vector<std::vector<char>> replies_;
  pid_t pid_ = -1;
};

}  // namespace cfgsvr_bench
