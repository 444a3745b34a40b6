// cfgsvr-example-client [INSTANCE]: finds the camera configuration server published
// under INSTANCE (by default vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default) in
// $BINDER_SERVICE_DIR, waiting up to the runtime's $BINDER_SERVICE_WAIT_MS milliseconds
// (default 10000), runs
// the example exchange and prints its transcript. Exits 0 when everything happened as
// expected, 1 when something did not, 3 when nobody serves the name, 5 when its server
// died, 7 when the server's access policy refuses this user (the codes of `cfgsvr`).
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DemoClient.h"

namespace {

using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr;

}  // namespace

int main(int argc, char** argv) {
  std::string instance = std::string(IVxCamCfgSvr::descriptor) + "/default";
  if (argc > 2) {
    std::fprintf(stderr, "usage: cfgsvr-example-client [INSTANCE]\n");
    return 2;
  }
  if (argc == 2) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::printf(
          "usage: cfgsvr-example-client [INSTANCE]\n"
          "Calls every method of the camera configuration server published under INSTANCE\n"
          "(default %s/default) in $BINDER_SERVICE_DIR and prints the transcript.\n"
          "Waits up to $BINDER_SERVICE_WAIT_MS milliseconds (default 10000) for the server.\n",
          IVxCamCfgSvr::descriptor);
      return 0;
    }
    instance = argv[1];
  }

  // The server calls the listeners back after it has answered, from threads of its own:
  // those calls arrive on this process's pool.
  ABinderProcess_setThreadPoolMaxThreadCount(2);
  ABinderProcess_startThreadPool();
  cfgsvr_example::Transcript transcript(stdout);
  transcript.heading("Connecting");
  transcript.note("service directory: " + std::string(ABinderHost_serviceDirectory()));
  transcript.note("instance: " + instance);
  // The runtime's own wait, bounded by $BINDER_SERVICE_WAIT_MS as AServiceManager_waitForService
  // is, through the call that says why a lookup failed.
  int32_t waitMs = 10000;
  if (const char* configured = std::getenv("BINDER_SERVICE_WAIT_MS"); configured != nullptr) {
    waitMs = static_cast<int32_t>(std::strtol(configured, nullptr, 10));
  }
  AIBinder* found = nullptr;
  const binder_status_t looked = ABinderHost_lookupService(instance.c_str(), waitMs, &found);
  ndk::SpAIBinder binder(found);
  if (looked != STATUS_OK) {
    ABinderHost_ServiceInfo info{};
    const bool died = ABinderHost_describeService(instance.c_str(), &info) &&
                      info.state == ABINDERHOST_SERVICE_DIED;
    const int code = looked == STATUS_PERMISSION_DENIED ? 7 : died ? 5
                     : looked == STATUS_NAME_NOT_FOUND  ? 3
                                                        : 1;
    const std::string why = died ? "the server of " + instance + " died (its socket remains in " +
                                       info.directory + ")"
                                 : ABinderHost_lastLookupFailure();
    std::fprintf(stderr, "cfgsvr-example-client: %s\n", why.c_str());
    return code;
  }
  std::shared_ptr<IVxCamCfgSvr> server = IVxCamCfgSvr::fromBinder(binder);
  if (server == nullptr) {
    std::fprintf(stderr, "cfgsvr-example-client: %s is not a camera configuration server\n",
                 instance.c_str());
    return 1;
  }
  transcript.note(std::string("connected: ") + (server->isRemote() ? "a server in another process"
                                                                   : "a server in this process"));
  return cfgsvr_example::runDemo(server, transcript) ? 0 : 1;
}
