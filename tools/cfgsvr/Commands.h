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
  kTimedOut = 6,      // no answer within --timeout
  kPermissionDenied = 7,  // the server's access policy does not admit this user
};

// The default of --timeout, in milliseconds.
constexpr int32_t kDefaultTimeoutMs = 10000;
// The most that --wait and --timeout take.
constexpr int32_t kMaxWaitMs = 600000;

struct Options {
  bool json = false;
  int32_t waitMs = 0;                     // how long to wait for the service to appear
  int32_t timeoutMs = kDefaultTimeoutMs;  // how long the command may take past that wait
};

// The default of --wait: $BINDER_SERVICE_WAIT_MS, the runtime's own setting, when it is
// set to a number of milliseconds; else 0, no wait.
int32_t defaultWaitMs();

// Bounds what the commands of this thread wait for a server by options.timeoutMs, with the
// runtime's deadlines: each call of this thread ends with STATUS_TIMED_OUT (the command
// with kTimedOut) once it has waited that long, and so does connecting to a server that
// does not answer. Before the first lookup.
void useTimeout(const Options& options);

// The instance a NAME given on the command line stands for. With a '/' it is the name
// itself. Without one it is the server's descriptor, a '/' and NAME ("default" names
// vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default), unless only NAME itself is
// published: a server may publish any name, and `list` shows it as it is.
std::string resolveInstance(const std::string& name);

// NAME as given, or, without a '/', the server's descriptor, a '/' and NAME:
// "default" names vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default.
std::string instanceName(const std::string& name);

int listCommand(const Options& options);
int versionCommand(const Options& options, const std::string& name);
int dumpCommand(const Options& options, const std::string& name,
                const std::vector<std::string>& args);
int callCommand(const Options& options, const std::string& name, const std::string& method,
                const std::vector<std::string>& args);
// Until SIGINT or SIGTERM (exit 0), the server's death (exit kDeadPeer) or its withdrawal
// of the name (exit kNoService). options.timeoutMs bounds the registration and the
// unregistration, not the watching.
int watchCommand(const Options& options, const std::string& name, int32_t value);

}  // namespace cfgsvr_tool
