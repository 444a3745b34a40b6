// The commands of the cfgsvr tool. Each returns the process's exit code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfgsvr_tool {

// Exit codes, one per kind of failure, so that scripts can tell them apart.
enum ExitCode : int {
  kOk = 0,
  kFailure = 1,       // anything else: the output cannot be written, the peer is not a server
  kBadUsage = 2,      // a bad command line: option, method name, argument count or value
  kNoService = 3,     // nobody serves the name
  kFailedStatus = 4,  // the call was answered with a status that is not OK
  kDeadPeer = 5,      // the server died, before or during the call
};

struct Options {
  bool json = false;
  int32_t waitMs = 0;  // how long to wait for the service to appear
};

// NAME as given, or, without a '/', the server's descriptor, a '/' and NAME:
// "default" names vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default.
std::string instanceName(const std::string& name);

int listCommand(const Options& options);
int versionCommand(const Options& options, const std::string& name);
int dumpCommand(const Options& options, const std::string& name,
                const std::vector<std::string>& args);
int callCommand(const Options& options, const std::string& name, const std::string& method,
                const std::vector<std::string>& args);
// Until SIGINT or SIGTERM (exit 0) or the server's death (exit kDeadPeer).
int watchCommand(const Options& options, const std::string& name, int32_t value);

}  // namespace cfgsvr_tool
