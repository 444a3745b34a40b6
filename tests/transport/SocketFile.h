// Where a service's socket lies: a file in the service directory named after the instance,
// with each '/' of the name written %2F. For the test peers written by hand, which listen
// there or connect there without the runtime.
#pragma once

#include <string>

namespace cfgsvr_transport_test {

inline std::string socketFileOf(const std::string& directory, const std::string& instance) {
  std::string file = directory + "/";
  for (char c : instance) file += c == '/' ? std::string("%2F") : std::string(1, c);
  return file;
}

}  // namespace cfgsvr_transport_test
