// The number of descriptors the process has open, for the fuzz targets' leak checks: the
// listing's own descriptor included, in every snapshot alike; -1 when /proc cannot be read.
#pragma once

#include <dirent.h>

namespace cfgsvr_fuzz {

inline int openDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

}  // namespace cfgsvr_fuzz
