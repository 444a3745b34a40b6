// Descriptors whose state a test can read: anonymous files that a test tells apart by
// their inodes, and checks on whether a descriptor number is open, which file it refers
// to and how many descriptors the process holds. On the system alone, so that the
// runtime's tests can use them as well as the tests above it.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace cfgsvr_test {

// A new anonymous file, close-on-exec; the caller owns the descriptor. Fails the test
// when none can be made.
int newMemfd(const char* name = "cfgsvr-test");

// The inode of the file behind fd, or 0 when fd is not open.
ino_t inodeOf(int fd);

// True when fd is not an open descriptor of this process; errno is the one fcntl set.
bool isClosed(int fd);
// The contrary of isClosed.
bool isOpen(int fd);

// True when both descriptors are open and refer to the same file.
bool sameFile(int a, int b);

// The number of entries of /proc/self/fd. The listing's own descriptor is counted every
// time alike, so only differences between two counts mean anything.
size_t openDescriptorCount();

}  // namespace cfgsvr_test
