// The raw ping-pong: the echo peer and the client side of one round trip.
#include "PingPong.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// Handed to posix_spawn so that the echo peer runs with this process's environment. The
// constructor makes the socketpairs and starts this binary again with the sizes and the connection
// count as arguments; runEchoPeer there serves one pair per thread. Both sides move their bytes
// through sendAll and receiveAll, and closing the client's ends is what stops the peer.
extern char** environ;

namespace cfgsvr_bench {

namespace {

// The peer's ends of the socketpairs arrive at these descriptor numbers.
constexpr int kFirstPeerFd = 100;

// Sends all size bytes, going on after partial writes, with fd attached unless it is negative.
// False means that the socket failed; part of the data may have gone out by then.
bool sendAll(int socket, const char* data, size_t size, int fd) {
  size_t sent = 0;
  while (sent < size) {
    iovec iov{const_cast<char*>(data + sent), size - sent};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // Only the first piece carries the descriptor; attaching it again after a partial write would
    // deliver duplicates.
    if (fd >= 0 && sent == 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    ssize_t n;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    do n = ::sendmsg(socket, &msg, MSG_NOSIGNAL); while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly size bytes, closing every descriptor that comes along.
bool receiveAll(int socket, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    iovec iov{data + got, size - got};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC); while (n < 0 && errno == EINTR);
    // Zero is the other side's orderly close, which ends the read just as an error does.
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // cmsg_len counts the header as well as the payload: two descriptors leave 8 bytes after the
      // subtraction, so count is 2.
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        ::close(fd);
      }
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* selfExecutable() {
  static const std::string path = [] {
    char buffer[4096];
    // readlink does not terminate the string, so its length comes from n. The path is resolved
    // once and kept in a static, which keeps the returned pointer valid for later callers.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("/proc/self/exe");
  }();
  return path.c_str();
}

// Expects the switch, both sizes and the connection count, in the order in which the EchoPeer
// constructor passes them; another argument count exits with 2.
int runEchoPeer(int argc, char** argv) {
  if (argc != 5) return 2;
  const size_t requestBytes = std::strtoul(argv[2], nullptr, 10);
  const size_t replyBytes = std::strtoul(argv[3], nullptr, 10);
  const int connections = std::atoi(argv[4]);
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([=] {
      std::vector<char> request(requestBytes);
      std::vector<char> reply(replyBytes, 'r');
      const int socket = kFirstPeerFd + i;
      while (receiveAll(socket, request.data(), requestBytes) &&
             sendAll(socket, reply.data(), replyBytes, -1)) {
      }
      ::close(socket);
    });
  }
  // Each thread leaves once its own socket closes or fails, so the process lives until the last
  // connection is gone.
  for (std::thread& t : threads) t.join();
  return 0;
}

// Buffers are allocated here, one pair per connection, so a round trip allocates nothing and
// different connections can be used from different threads. A failed socketpair or spawn aborts
// the run.
EchoPeer::EchoPeer(size_t requestBytes, size_t replyBytes, int connections)
    : requestBytes_(requestBytes), replyBytes_(replyBytes) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> peerEnds;
  for (int i = 0; i < connections; ++i) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      std::perror("socketpair");
      std::abort();
    }
    sockets_.push_back(pair[0]);
    peerEnds.push_back(pair[1]);
    // dup2 clears close-on-exec on the copy: only these reach the peer.
    posix_spawn_file_actions_adddup2(&actions, pair[1], kFirstPeerFd + i);
    requests_.emplace_back(requestBytes, 'q');
    replies_.emplace_back(replyBytes);
  }
  const std::string request = std::to_string(requestBytes);
  const std::string reply = std::to_string(replyBytes);
  const std::string count = std::to_string(connections);
  char* self = const_cast<char*>(selfExecutable());
  char* args[] = {self, const_cast<char*>(kEchoPeerSwitch), const_cast<char*>(request.c_str()),
                  const_cast<char*>(reply.c_str()), const_cast<char*>(count.c_str()), nullptr};
  if (::posix_spawn(&pid_, self, &actions, nullptr, args, environ) != 0) {
    std::perror("posix_spawn");
    std::abort();
  }
  posix_spawn_file_actions_destroy(&actions);
  // The peer has its own copies by now. Keeping these open would hide its exit: a read on sockets_
  // would block instead of seeing the end of the stream.
  for (int fd : peerEnds) ::close(fd);
}

EchoPeer::~EchoPeer() {
  for (int fd : sockets_) ::close(fd);  // the peer's threads see the end and leave
  // Reaps the child so that no zombie stays behind. This has to follow the closes, since the
  // peer's threads block in recvmsg until then.
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// Uses the buffers and socket of connection i alone, so one connection must not be shared by two
// threads at once. The caller keeps ownership of fd; the peer closes only the duplicate it
// receives.
bool EchoPeer::roundTrip(int i, int fd) {
  const size_t index = static_cast<size_t>(i);
  return sendAll(sockets_[index], requests_[index].data(), requestBytes_, fd) &&
         receiveAll(sockets_[index], replies_[index].data(), replyBytes_);
}

}  // namespace cfgsvr_bench
