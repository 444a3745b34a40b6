// cfgsvr-example-client [INSTANCE]: finds the camera configuration server published
// under INSTANCE (by default vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default) in
// $BINDER_SERVICE_DIR, waiting up to the runtime's $BINDER_SERVICE_WAIT_MS milliseconds
// (default 10000), runs
// the example exchange and prints its transcript. Exits 0 when everything happened as
// expected, 1 when something did not, 3 when the server cannot be found.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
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
  // The runtime's own wait, bounded by $BINDER_SERVICE_WAIT_MS: one setting for every
  // program that looks a service up.
  ndk::SpAIBinder binder(AServiceManager_waitForService(instance.c_str()));
  if (binder.get() == nullptr) {
    std::fprintf(stderr, "cfgsvr-example-client: no server publishes %s in %s\n", instance.c_str(),
                 ABinderHost_serviceDirectory());
    return 3;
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
