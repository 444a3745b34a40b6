// A private service directory for the test process and the peers it starts, made before
// the runtime first looks for one, and instance names that no other test uses.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace cfgsvr_transport_test {

inline const std::string& serviceDirectory() {
  static const std::string dir = [] {
    char path[] = "/tmp/cfgsvr-transport-XXXXXX";
    const char* made = ::mkdtemp(path);
    std::string d = made != nullptr ? made : "/tmp";
    ::setenv("BINDER_SERVICE_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// Before main: the runtime reads $BINDER_SERVICE_DIR once.
inline const bool kServiceDirectorySet = !serviceDirectory().empty();

inline std::string uniqueInstance() {
  static std::atomic<int> counter{0};
  return "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/t" + std::to_string(::getpid()) +
         "-" + std::to_string(++counter);
}

}  // namespace cfgsvr_transport_test
