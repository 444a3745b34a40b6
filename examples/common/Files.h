// Small files behind descriptors, for the example server and client: anonymous memory
// files they fill and send, and a look at what a received descriptor holds.
#pragma once

#include <android/binder_auto_utils.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace cfgsvr_example {

// A new anonymous file holding content, close-on-exec; empty (-1) when none can be made.
inline ndk::ScopedFileDescriptor memoryFile(const char* name, const std::string& content) {
  ndk::ScopedFileDescriptor fd(::memfd_create(name, MFD_CLOEXEC));
  if (fd.get() < 0) return fd;
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::pwrite(fd.get(), content.data() + written, content.size() - written,
                         static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ndk::ScopedFileDescriptor();
    written += static_cast<size_t>(n);
  }
  return fd;
}

// The size of the file behind fd, or -1.
inline int64_t fileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Up to max bytes from the start of the file behind fd, without moving its offset.
inline std::string fileStart(int fd, size_t max = 64) {
  std::string text(max, '\0');
  ssize_t n;
  do n = ::pread(fd, text.data(), max, 0);
  while (n < 0 && errno == EINTR);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

}  // namespace cfgsvr_example
