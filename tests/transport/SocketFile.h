// Where a service's socket lies: a file in the service directory named after the instance,
// with each '/' of the name written %2F. For the test peers written by hand, which listen
// there or connect there without the runtime.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace cfgsvr_transport_test {

inline std::string socketFileOf(const std::string& directory, const std::string& instance) {
  std::string file = directory + "/";
  for (char c : instance) file += c == '/' ? std::string("%2F") : std::string(1, c);
  return file;
}

// The address of the socket file at path; one too long for it has an empty path, which
// neither binds nor connects.
inline sockaddr_un socketAddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() < sizeof(address.sun_path)) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  }
  return address;
}

// A socket listening at path, or -1.
inline int listenAt(const std::string& path, int backlog) {
  const sockaddr_un address = socketAddressOf(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace cfgsvr_transport_test
